// The keymap's picture as a GL texture, and the drawing of its facets.
#include "control/qel_keymap.h"

#include "control/qel_mapfacet.h"

#include <FreeImage.h>
#include <GL/glew.h>

namespace {
unsigned power_of_two_at_least(unsigned n)
{
    unsigned p = 1;
    while (p < n)
        p <<= 1;
    return p;
}
}

bool qel_keymap::load_picture(const std::string& file)
{
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(file.c_str(), 0);
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(file.c_str());
    if (format == FIF_UNKNOWN)
        return false;
    FIBITMAP* loaded = FreeImage_Load(format, file.c_str(), 0);
    if (!loaded)
        return false;
    FIBITMAP* picture = FreeImage_ConvertTo32Bits(loaded);
    FreeImage_Unload(loaded);
    if (!picture)
        return false;
    const bool has_pixels = FreeImage_HasPixels(picture) && FreeImage_GetWidth(picture) > 0 &&
                            FreeImage_GetHeight(picture) > 0;
    if (has_pixels) {
        width_ = FreeImage_GetWidth(picture);
        height_ = FreeImage_GetHeight(picture);
        texture_width_ = power_of_two_at_least(width_);
        texture_height_ = power_of_two_at_least(height_);
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(texture_width_),
                     static_cast<GLsizei>(texture_height_), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        // FreeImage rows are bottom-up, as GL's; each 32-bit row is packed.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_),
                        GL_BGRA, GL_UNSIGNED_BYTE, FreeImage_GetBits(picture));
        glBindTexture(GL_TEXTURE_2D, 0);
        if (texture_ == 0)
            width_ = height_ = texture_width_ = texture_height_ = 0;
    }
    FreeImage_Unload(picture);
    return texture_ != 0;
}

void qel_keymap::free_texture()
{
    if (texture_ != 0)
        glDeleteTextures(1, &texture_);
    texture_ = 0;
    width_ = height_ = texture_width_ = texture_height_ = 0;
}

void qel_keymap::draw_facets()
{
    if (reload_requested_)
        reload();
    for (const auto& facet : facets_) {
        glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
        facet->draw();
    }
}
