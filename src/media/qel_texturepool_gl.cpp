/*
 * Textures live in all_, and two further maps index the same records as taken or free. A request
 * first looks for a free record of equal shape and format, and creates a GL texture when there is
 * none. Giving a texture back moves its record between the two indexes, while GL memory is freed
 * by purging or by emptying the pool. The byte total therefore covers free textures as well as
 * taken ones. The null texture must be made before a failed request can fall back on it; until
 * then such a request returns 0.
 */
#include "media/qel_texturepool.h"

#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_gl.h"
#include "media/qel_cached_media.h"

#include <GL/glew.h>

#include <cstdlib>
#include <vector>

namespace {
constexpr unsigned lossless_format = 0xFFFF;
}

int64_t qel_texturepool::byte_size(const qel_pooled_texture& t)
{
    // Widened before multiplying, so a large width times height cannot overflow int.
    const int64_t pixels = static_cast<int64_t>(t.pot_width) * t.pot_height;
    switch (t.type) {
    case qel_texture_type::dxt1:
        return qel_cached_media::qel_dxt_size(t.pot_width, t.pot_height, 1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    case qel_texture_type::dxt5:
        return qel_cached_media::qel_dxt_size(t.pot_width, t.pot_height, 1, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    case qel_texture_type::raw:
        if (t.gl_format == GL_RGB || t.gl_format == GL_BGR)
            return pixels * 3;
        if (t.gl_format == GL_RGBA || t.gl_format == GL_RGBA8 || t.gl_format == GL_BGRA)
            return pixels * 4;
        if (t.gl_format == GL_RED)
            return pixels;
        // A raw texture of another format adds nothing to the byte total.
        return 0;
    default:
        return 0;
    }
}

unsigned maketexture(int width, int height, int type, unsigned gl_format)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    int nearest = 0;
    {
        qel_configref config;
        nearest = config->get_int("/performance/", "perf_render_nearest_or_linear", 0);
    }
    // A single-channel texture holds a YUV stream's bytes, which are read
    // texel by texel and never filtered.
    const GLint filter = nearest == 0 && gl_format != GL_RED ? GL_LINEAR : GL_NEAREST;
    // Only level 0 is ever specified. The GL default minifying filter expects mipmaps and would
    // leave the texture incomplete, so a filter without mipmaps has to be set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const GLfloat border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

    void* zeros = std::calloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 1);
    if (!zeros) {
        qel_report_error("maketexture: memory allocation error");
        glDeleteTextures(1, &name);
        return 0;
    }
    // Forget errors of earlier calls, so only this image's are seen below.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    bool specified = true;
    switch (type) {
    case qel_texture_type::dxt5:
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, width, height, 0,
                               static_cast<GLsizei>(qel_cached_media::qel_dxt_size(
                                   width, height, 1, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT)),
                               zeros);
        break;
    case qel_texture_type::raw:
        // The source pixels are declared as GL_BGRA even when the stored format is GL_RGB8, so the
        // upload reads four bytes per texel from the zero block. The single-channel case reads
        // one.
        if (gl_format == GL_RED)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, zeros);
        else
            glTexImage2D(GL_TEXTURE_2D, 0, (gl_format == GL_RGB || gl_format == GL_BGR) ? GL_RGB8 : GL_RGBA8, width,
                         height, 0, GL_BGRA, GL_UNSIGNED_BYTE, zeros);
        break;
    case qel_texture_type::dxt1:
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, width, height, 0,
                               static_cast<GLsizei>(qel_cached_media::qel_dxt_size(
                                   width, height, 1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT)),
                               zeros);
        break;
    default:
        specified = false;
        break;
    }
    // GL has read the zeros by the time the upload call returns, so the block can go on success
    // and failure alike.
    std::free(zeros);
    if (specified && glGetError() != GL_NO_ERROR)
        specified = false;
    if (!specified || !glIsTexture(name)) {
        qel_report_error("Could not create texture - probably texture memory too low");
        glDeleteTextures(1, &name);
        return 0;
    }
    return name;
}

qel_texturepool::~qel_texturepool()
{
    free_all_textures();
}

const qel_pooled_texture* qel_texturepool::find(unsigned name) const
{
    auto it = all_.find(name);
    return it == all_.end() ? nullptr : &it->second;
}

unsigned qel_texturepool::get_texture(int width, int height, int usage_class, int type, unsigned gl_format)
{
    qel_gl_scope gl;
    const int w = qel_next_power_of_two(width);
    const int h = qel_next_power_of_two(height);

    // The shape must match exactly: a 640x360 request looks for 1024x512 and does not take a
    // larger free texture. A reused texture keeps its old pixels; only a new one is zero-filled.
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        qel_pooled_texture* t = it->second;
        if (t->pot_width != w || t->pot_height != h || t->type != type || t->gl_format != gl_format)
            continue;
        free_.erase(it);
        in_use_[t->name] = t;
        GLboolean resident = GL_TRUE;
        GLuint name = t->name;
        // GL fills in the flag only when it reports a texture as not resident. On an error it also
        // returns false but leaves the flag at GL_TRUE, so both are tested.
        if (!glAreTexturesResident(1, &name, &resident) && !resident)
            not_resident_ = true;
        t->usage_class = usage_class;
        return t->name;
    }

    const unsigned name = maketexture(w, h, type, gl_format);
    if (name == 0)
        return null_texture_;
    // Map nodes do not move, so the pointers kept in in_use_ and free_ stay valid until the record
    // is erased from all_.
    qel_pooled_texture& t = all_[name];
    t.type = type;
    t.usage_class = usage_class;
    t.pot_width = w;
    t.pot_height = h;
    t.name = name;
    t.gl_format = gl_format;
    in_use_[name] = &t;
    // delete_texture subtracts the same figure, so type, size and format must not change while the
    // record exists.
    texture_bytes_ += byte_size(t);
    return name;
}

void qel_texturepool::release_texture(unsigned& name)
{
    if (name == 0)
        return;
    auto t = all_.find(name);
    if (t == all_.end())
        return;
    // The null texture is shared by all failed requests, so the caller just loses its name.
    if (name == null_texture_) {
        name = 0;
        return;
    }
    // A texture that is already free is not in this map; a second release then only zeroes the
    // name.
    auto used = in_use_.find(name);
    if (used != in_use_.end()) {
        used->second->usage_class = qel_usage::released;
        free_[name] = used->second;
        in_use_.erase(used);
    }
    name = 0;
}

void qel_texturepool::release_textures_of_class(int usage_class)
{
    for (auto it = in_use_.begin(); it != in_use_.end();) {
        if (it->second->usage_class == usage_class && it->first != null_texture_) {
            // The class is left as it was, unlike in release_texture. A held texture freed this
            // way can be reused, but purge_free_textures skips it.
            free_[it->first] = it->second;
            it = in_use_.erase(it);
        } else {
            ++it;
        }
    }
}

// The caller must already have taken the name out of in_use_ and free_, or a dangling pointer
// stays there.
void qel_texturepool::delete_texture(unsigned name)
{
    auto t = all_.find(name);
    if (t == all_.end())
        return;
    texture_bytes_ -= byte_size(t->second);
    GLuint n = name;
    glDeleteTextures(1, &n);
    all_.erase(t);
}

void qel_texturepool::purge_free_textures()
{
    qel_gl_scope gl;
    for (auto it = free_.begin(); it != free_.end();) {
        if (it->second->usage_class < qel_usage::held) {
            // Copied first, because erasing the entry destroys the key.
            const unsigned name = it->first;
            it = free_.erase(it);
            delete_texture(name);
        } else {
            ++it;
        }
    }
}

void qel_texturepool::free_all_textures()
{
    qel_gl_scope gl;
    for (auto& [name, t] : all_) {
        GLuint n = name;
        glDeleteTextures(1, &n);
    }
    all_.clear();
    in_use_.clear();
    free_.clear();
    texture_bytes_ = 0;
    not_resident_ = false;
    null_texture_ = 0;
}

bool qel_texturepool::texture_matches_format(unsigned name, unsigned gl_format) const
{
    const qel_pooled_texture* t = find(name);
    if (!t)
        return false;
    const unsigned wanted = gl_format == lossless_format ? GL_BGRA : gl_format;
    // Requested formats are compared, not stored ones: a GL_RGBA texture does not match GL_BGRA,
    // although both are stored as GL_RGBA8.
    return t->gl_format == wanted;
}

void qel_texturepool::make_null_texture()
{
    qel_gl_scope gl;
    // Cleared first, so a failed get_texture returns 0 rather than an earlier null texture, and
    // find then rejects it.
    null_texture_ = 0;
    const unsigned name = get_texture(1, 1, qel_usage::held, qel_texture_type::raw, GL_RGB);
    if (!find(name))
        return;
    null_texture_ = name;
    const unsigned char black[4] = {0, 0, 0, 0};
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Needed even though new textures are zeroed, since get_texture may have reused a free 1x1 one
    // with other content.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, black);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
}
