// The grabber's read-back (GL, main thread).
#include "keystone/qel_framebuffer_grabber.h"

#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_gl_program_check.h"
#include "platform/qel_framebuffer.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <vector>

namespace {
// The target is read as plain RGBA, the order a driver reads without
// converting. Four-byte mode hands the texel on. Three-byte mode packs the
// region's R, G, B bytes tightly: target pixel k holds stream bytes
// 4k .. 4k + 3, each taken from the source pixel and channel it belongs to,
// sampled at that pixel's centre exactly as the client path's quad samples
// it.
const char* const packing_shader = R"(#version 120
uniform sampler2D TSAMP0;
uniform ivec3 info;
uniform vec4 texture_coords;
uniform vec2 texture_size;

float stream_byte(float index, float w, float h)
{
    float q = floor((index + 0.5) / 3.0);
    float channel = index - q * 3.0;
    float row = floor((q + 0.5) / w);
    float col = q - row * w;
    if (row >= h)
        return 1.0;
    vec2 at = vec2(texture_coords.x + (col + 0.5) / w * (texture_coords.z - texture_coords.x),
                   texture_coords.y + (row + 0.5) / h * (texture_coords.w - texture_coords.y));
    vec4 s = texture2D(TSAMP0, at);
    if (channel < 0.5)
        return s.r;
    if (channel < 1.5)
        return s.g;
    return s.b;
}

void main()
{
    if (info.z == 1) {
        gl_FragColor = texture2D(TSAMP0, gl_TexCoord[0].st);
        return;
    }
    float w = float(info.x);
    float h = float(info.y);
    float k = (floor(gl_FragCoord.y) * w + floor(gl_FragCoord.x)) * 4.0;
    float b0 = stream_byte(k, w, h);
    float b1 = stream_byte(k + 1.0, w, h);
    float b2 = stream_byte(k + 2.0, w, h);
    float b3 = stream_byte(k + 3.0, w, h);
    gl_FragColor = vec4(b0, b1, b2, b3);
}
)";

// R, G, B of each R, G, B, A pixel, tightly. Where the processor has a
// byte shuffle, four pixels go at a time (a plain byte loop runs at a tenth
// of the speed of the read before it).
void pack_rgb_bytes(const unsigned char* __restrict in, unsigned char* __restrict out, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i, in += 4, out += 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
    }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) void pack_rgb_shuffled(const unsigned char* __restrict in,
                                                        unsigned char* __restrict out, size_t pixels)
{
    const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    size_t i = 0;
    // Each store writes 16 bytes of which 12 count: it stays inside the
    // output while 6 pixels are left.
    for (; i + 6 <= pixels; i += 4, in += 16, out += 12)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), order));
    pack_rgb_bytes(in, out, pixels - i);
}
#endif

void pack_rgb(const unsigned char* in, unsigned char* out, size_t pixels)
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (shuffle) {
        pack_rgb_shuffled(in, out, pixels);
        return;
    }
#endif
    pack_rgb_bytes(in, out, pixels);
}

size_t byte_count(int width, int height)
{
    return static_cast<size_t>(width) * static_cast<size_t>(height) * 4u;
}
}  // namespace

bool qel_framebuffer_grabber::uses_pack_buffer(int width, int height)
{
    return width > 0 && height > 0 && byte_count(width, height) > client_read_limit;
}

qel_framebuffer_grabber::qel_framebuffer_grabber() = default;

void qel_framebuffer_grabber::make_gl_objects()
{
    if (framebuffer_)
        return;
    framebuffer_ = std::make_unique<qel_framebuffer>();
    GLuint b = 0;
    glGenBuffers(1, &b);
    pack_buffer_ = b;
    program_ = make_gl_program_with_fragment_shader(packing_shader);
}

qel_framebuffer_grabber::~qel_framebuffer_grabber()
{
    set_size(0, 0);
    if (!framebuffer_)
        return;
    if (pack_buffer_) {
        GLuint b = pack_buffer_;
        glDeleteBuffers(1, &b);
    }
    if (program_)
        glDeleteProgram(program_);
    release_own_texture();
    framebuffer_.reset();
}

void qel_framebuffer_grabber::release_own_texture()
{
    if (own_texture_) {
        GLuint t = own_texture_;
        glDeleteTextures(1, &t);
    }
    own_texture_ = 0;
    own_texture_w_ = own_texture_h_ = 0;
}

void qel_framebuffer_grabber::set_size(int width, int height)
{
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
    const size_t n = byte_count(width_, height_);
    // The pack buffer gets its storage at the next grab, with the GL
    // context that grab needs anyway.
    if (n > client_read_limit && framebuffer_)
        size_pack_buffer();
    std::vector<unsigned char>().swap(client_);
    if (n > 0)
        client_.resize(n);
}

void qel_framebuffer_grabber::size_pack_buffer()
{
    const size_t n = byte_count(width_, height_);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pack_buffer_);
    glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(n), nullptr, GL_STREAM_READ);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    pack_bytes_ = n;
}

size_t qel_framebuffer_grabber::copy_size() const
{
    return static_cast<size_t>(width_) * static_cast<size_t>(height_) * (four_byte_mode ? 4u : 3u);
}

void qel_framebuffer_grabber::grab(float x0, float y0, float x1, float y1)
{
    if (width_ == 0 || height_ == 0)
        return;
    make_gl_objects();
    const bool packed = uses_pack_buffer();
    if (packed && pack_bytes_ != byte_count(width_, height_))
        size_pack_buffer();
    // The texture the region is read from, bound by the caller.
    GLint source = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &source);

    if (read_unscaled(static_cast<unsigned>(source), x0, y0, x1, y1, nullptr))
        return;

    // The pack buffer takes the bytes in their final order, written by the
    // program for a plain RGBA read (a BGRA read is converted pixel by
    // pixel); without the program the drawn R, G, B, A are packed at the
    // copy-out.
    draw_region(static_cast<unsigned>(source), x0, y0, x1, y1, packed && program_);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (packed) {
        pack_holds_rgba_ = !program_;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, pack_buffer_);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    } else {
        glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, client_.data());
    }
    qel_framebuffer::disable();
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_FRONT);
}

void qel_framebuffer_grabber::grab_into(float x0, float y0, float x1, float y1, unsigned char* destination)
{
    if (width_ == 0 || height_ == 0 || !destination)
        return;
    make_gl_objects();
    GLint source = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &source);
    if (read_unscaled(static_cast<unsigned>(source), x0, y0, x1, y1, destination))
        return;
    draw_region(static_cast<unsigned>(source), x0, y0, x1, y1, false);
    read_straight(0, 0, destination);
    qel_framebuffer::disable();
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_FRONT);
}

void qel_framebuffer_grabber::read_straight(int x, int y, unsigned char* destination)
{
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (four_byte_mode) {
        // R, G, B, A is what the driver reads without converting.
        glReadPixels(x, y, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, destination);
        return;
    }
    // A driver converts to R, G, B slowly, pixel by pixel: RGBA bands small
    // enough to stay in the cache are read and packed here instead.
    constexpr size_t band_bytes = 1024u * 1024u;
    const size_t row_bytes = static_cast<size_t>(width_) * 4u;
    const int band_rows = static_cast<int>(std::max<size_t>(1, band_bytes / row_bytes));
    band_.resize(static_cast<size_t>(std::min(band_rows, height_)) * row_bytes);
    for (int r = 0; r < height_; r += band_rows) {
        const int rows = std::min(band_rows, height_ - r);
        glReadPixels(x, y + r, width_, rows, GL_RGBA, GL_UNSIGNED_BYTE, band_.data());
        const size_t pixels = static_cast<size_t>(rows) * static_cast<size_t>(width_);
        pack_rgb(band_.data(), destination, pixels);
        destination += pixels * 3;
    }
}

void qel_framebuffer_grabber::draw_region(unsigned source, float x0, float y0, float x1, float y1, bool shaded)
{
    unsigned target = 0;
    if (g_mediamanager) {
        target = g_mediamanager->get_texture(width_, height_, 1, 2, GL_RGBA);
    } else {
        if (!own_texture_ || own_texture_w_ < width_ || own_texture_h_ < height_) {
            release_own_texture();
            GLuint t = 0;
            glGenTextures(1, &t);
            glBindTexture(GL_TEXTURE_2D, t);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(source));
            own_texture_ = t;
            own_texture_w_ = width_;
            own_texture_h_ = height_;
        }
        target = own_texture_;
    }

    framebuffer_->bind();
    qel_framebuffer::attach_to_bound(GL_COLOR_ATTACHMENT0, target);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Taking a pool texture may have bound it.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(source));
    const unsigned status = framebuffer_->status();
    if (status != GL_FRAMEBUFFER_COMPLETE)
        std::fprintf(stderr, "qel_framebuffer_grabber::grab: framebuffer incomplete (0x%x)\n", status);

    glPushAttrib(GL_VIEWPORT_BIT);
    glViewport(0, 0, width_, height_);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_BLEND);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

    if (shaded) {
        GLint level_w = 0, level_h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &level_w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &level_h);
        glUseProgram(program_);
        glUniform1i(glGetUniformLocation(program_, "TSAMP0"), 0);
        glUniform3i(glGetUniformLocation(program_, "info"), width_, height_, four_byte_mode ? 1 : 0);
        glUniform4f(glGetUniformLocation(program_, "texture_coords"), x0, y0, x1, y1);
        glUniform2f(glGetUniformLocation(program_, "texture_size"), static_cast<float>(level_w),
                    static_cast<float>(level_h));
    }
    glBegin(GL_POLYGON);
    glTexCoord2f(x0, y0);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(x0, y1);
    glVertex2f(0.0f, 1.0f);
    glTexCoord2f(x1, y1);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(x1, y0);
    glVertex2f(1.0f, 0.0f);
    glEnd();
    if (shaded)
        glUseProgram(0);
    glPopAttrib();
    glEnable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

bool qel_framebuffer_grabber::read_unscaled(unsigned source, float x0, float y0, float x1, float y1,
                                            unsigned char* destination)
{
    // A region that covers exactly width x height whole texels needs no
    // drawing: the texels are read as they are, which is what the drawn
    // quad would sample at every pixel centre.
    if (!source || !(x0 < x1) || !(y0 < y1))
        return false;
    GLint tw = 0, th = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    GLint internal = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    if (tw <= 0 || th <= 0 || (internal != GL_RGBA8 && internal != GL_RGBA))
        return false;
    auto whole = [](double v, long& out) {
        const double r = std::round(v);
        if (std::fabs(v - r) > 1e-3)
            return false;
        out = static_cast<long>(r);
        return true;
    };
    long ox = 0, oy = 0, ex = 0, ey = 0;
    if (!whole(static_cast<double>(x0) * tw, ox) || !whole(static_cast<double>(y0) * th, oy) ||
        !whole(static_cast<double>(x1) * tw, ex) || !whole(static_cast<double>(y1) * th, ey))
        return false;
    if (ex - ox != width_ || ey - oy != height_ || ox < 0 || oy < 0 || ex > tw || ey > th)
        return false;

    framebuffer_->bind();
    qel_framebuffer::attach_to_bound(GL_COLOR_ATTACHMENT0, source);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    if (framebuffer_->status() != GL_FRAMEBUFFER_COMPLETE) {
        qel_framebuffer::attach_to_bound(GL_COLOR_ATTACHMENT0, 0);
        qel_framebuffer::disable();
        glReadBuffer(GL_FRONT);
        return false;
    }
    const GLint x = static_cast<GLint>(ox), y = static_cast<GLint>(oy);
    if (destination) {
        read_straight(x, y, destination);
    } else if (uses_pack_buffer()) {
        // R, G, B, A as the driver reads it without converting; three bytes
        // a pixel are packed at the copy-out (a driver's own R, G, B read
        // converts pixel by pixel, several times slower).
        glBindBuffer(GL_PIXEL_PACK_BUFFER, pack_buffer_);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(x, y, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        pack_holds_rgba_ = true;
    } else {
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(x, y, width_, height_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, client_.data());
    }
    // The source must not stay attached: it is drawn into elsewhere.
    qel_framebuffer::attach_to_bound(GL_COLOR_ATTACHMENT0, 0);
    qel_framebuffer::disable();
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_FRONT);
    return true;
}

void qel_framebuffer_grabber::copy_pixels(unsigned char* destination)
{
    if (width_ == 0 || height_ == 0 || !destination)
        return;
    const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    if (uses_pack_buffer()) {
        // Nothing was read at this size yet.
        if (pack_bytes_ != byte_count(width_, height_))
            return;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, pack_buffer_);
        const size_t held = pack_holds_rgba_ ? pack_bytes_ : copy_size();
        const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(held), GL_MAP_READ_BIT);
        if (mapped) {
            const auto* in = static_cast<const unsigned char*>(mapped);
            if (pack_holds_rgba_ && !four_byte_mode)
                pack_rgb(in, destination, pixels);
            else
                std::memcpy(destination, in, copy_size());
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        } else if (!pack_holds_rgba_ || four_byte_mode) {
            glGetBufferSubData(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(copy_size()), destination);
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        return;
    }
    const unsigned char* in = client_.data();
    if (four_byte_mode) {
        for (size_t i = 0; i < pixels; ++i, in += 4, destination += 4) {
            destination[0] = in[2];
            destination[1] = in[1];
            destination[2] = in[0];
            destination[3] = in[3];
        }
    } else {
        for (size_t i = 0; i < pixels; ++i, in += 4, destination += 3) {
            destination[0] = in[2];
            destination[1] = in[1];
            destination[2] = in[0];
        }
    }
}
