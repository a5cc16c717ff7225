/*
 * Turns image files into GL textures by two routes. The atlas is decoded with FreeImage and
 * uploaded here, and draw_rect() later cuts pixel rectangles out of it. Pictures from the skin
 * folder go through the media manager, which may still be opening them when asked:
 * image_texture_if_ready() answers at once and expects to be called again, while
 * load_image_texture() sleeps until a width arrives. Both routes need g_mediamanager to exist
 * first, and the atlas upload also needs a current GL context.
 */
#include "widgets/qel_skin.h"

#include "core/qel_error.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "core/qel_helpers.h"
#include "media/qel_cached_media.h"
#include "media/qel_mediamanager.h"
#include "media/qel_media_globals.h"
#include "media/qel_picture.h"

#include <GL/glew.h>
#include <chrono>
#include <thread>

// FreeImage.h defines _WINDOWS_: after every wx header.
#include <FreeImage.h>

namespace {
// A picture still opening reports a width of 1. The wait blocks the main
// thread, so it stays short; a picture not ready by then is reported.
constexpr int image_wait_steps = 100;
// 100 steps of 10 ms: about one second of waiting at most.
constexpr int image_wait_step_ms = 10;
}

qel_skin::qel_skin()
{
    load();
}

void qel_skin::load()
{
    load(qel_app_path("./skin/default.bmp"));
}

void qel_skin::load(const std::string& path)
{
    FIBITMAP* picture = nullptr;
    const auto format =
        static_cast<FREE_IMAGE_FORMAT>(qel_picture::format_of(path, qel_picture::detect::contents_then_name));
    // An unknown format leaves picture null, which leads to the error report below.
    if (format != FIF_UNKNOWN)
        picture = FreeImage_Load(format, path.c_str(), 0);
    FIBITMAP* converted = picture ? FreeImage_ConvertTo32Bits(picture) : nullptr;
    // When this test fails, texture_, width_ and loaded_ keep the values they had before the call.
    if (converted && FreeImage_GetBits(converted) && g_mediamanager) {
        const int w = static_cast<int>(FreeImage_GetWidth(converted));
        const int h = static_cast<int>(FreeImage_GetHeight(converted));
        width_ = static_cast<float>(w);
        texture_ = g_mediamanager->get_texture(w, h, qel_usage::held, qel_texture_type::raw, GL_RGBA);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // FreeImage keeps the bottom row first, as GL expects, so no flip is needed and atlas y
        // counts from the bottom. Its 32-bit pixels lie in memory as blue, green, red, alpha on
        // little-endian machines, hence GL_BGRA.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, FreeImage_GetBits(converted));
        glBindTexture(GL_TEXTURE_2D, 0);
        loaded_ = true;
    } else {
        qel_report_error("cannot load skin texture");
    }
    // The conversion returns a separate bitmap, so both it and the loaded picture have to be
    // unloaded.
    if (converted)
        FreeImage_Unload(converted);
    if (picture)
        FreeImage_Unload(picture);
}

void qel_skin::texture_coords(unsigned x1, unsigned x2, unsigned y1, unsigned y2, float width, float out[4])
{
    // The width is 0 until an atlas has loaded; dividing by 1 then avoids a division by zero. Both
    // axes use the width because the atlas is square: pixel 240 of 512 becomes 0.46875.
    const float w = width > 0.0f ? width : 1.0f;
    out[0] = static_cast<float>(x1) / w;
    out[1] = static_cast<float>(y1) / w;
    out[2] = static_cast<float>(x2) / w;
    out[3] = static_cast<float>(y2) / w;
}

void qel_skin::draw_rect(unsigned x1, unsigned x2, unsigned y1, unsigned y2)
{
    float t[4];
    texture_coords(x1, x2, y1, y2, width_, t);
    // Brings back the caller's texture binding, enables and colour at the pop. The shader program
    // is not part of the attribute stack, so it stays 0 after this call.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glEnable(GL_TEXTURE_2D);
    glUseProgram(0);
    qel_set_color(qel_col_white);
    glBegin(GL_QUADS);
    glTexCoord2f(t[0], t[1]);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(t[2], t[1]);
    glVertex2f(1.0f, 0.0f);
    glTexCoord2f(t[2], t[3]);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(t[0], t[3]);
    glVertex2f(0.0f, 1.0f);
    glEnd();
    glPopAttrib();
}

std::string qel_skin::image_path(std::initializer_list<const char*> parts)
{
    std::string path = "./skin";
    // The parts "a", null and "b" give "./skin/a/b.png".
    for (const char* p : parts) {
        if (p) {
            path += "/";
            path += p;
        }
    }
    return path + ".png";
}

double qel_skin::used_extent(double pixels)
{
    const unsigned n = static_cast<unsigned>(pixels);
    const unsigned pot = qel_next_power_of_two(n);
    // A side of 100 pixels in a texture of 128 uses 0.78125 of it. A power of 0 from the helper
    // gives 0 instead of a division by zero.
    return pot ? pixels / pot : 0.0;
}

qel_skin_image qel_skin::image_texture_if_ready(std::initializer_list<const char*> parts)
{
    qel_skin_image image;
    if (!g_mediamanager)
        return image;
    qel_cached_media* media = g_mediamanager->open_media(qel_app_path(image_path(parts)), true, false);
    if (!media)
        return image;
    // The size is copied before the test below, so a caller can tell a picture still opening
    // (width 1) from one that failed (width 0).
    image.width = media->width;
    image.height = media->height;
    if (media->width == 1)
        return image;
    int frame = 0;
    media->getTexture(frame, nullptr, 0);
    // The request that uploads the picture still hands out the black null
    // texture; the picture's own texture comes with a later one.
    if (frame == 0 || static_cast<unsigned>(frame) == qel_null_texture()) {
        // The real width is known by now, but 1 is what tells the caller to ask again.
        image.width = 1.0;
        return image;
    }
    image.u = used_extent(image.width);
    image.v = used_extent(image.height);
    image.texture = frame;
    return image;
}

qel_skin_image qel_skin::load_image_texture(std::initializer_list<const char*> parts)
{
    qel_skin_image image;
    if (!g_mediamanager)
        return image;
    const std::string path = qel_app_path(image_path(parts));
    qel_cached_media* media = g_mediamanager->open_media(path, true, false);
    if (!media)
        return image;
    // A picture that already has its size passes without any sleep.
    for (int i = 0; i < image_wait_steps && media->width == 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(image_wait_step_ms));
    // The report does not end the call: the result is still filled in, with a width of 1.
    if (media->width == 1)
        qel_report_error("skin picture not ready: " + path);
    image.width = media->width;
    image.height = media->height;
    image.u = used_extent(image.width);
    image.v = used_extent(image.height);
    int frame = 0;
    media->getTexture(frame, nullptr, 0);
    image.texture = frame;
    return image;
}
