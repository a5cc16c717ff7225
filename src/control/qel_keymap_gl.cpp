// The keymap's picture as a GL texture, and the drawing of its facets.
#include "control/qel_keymap.h"

#include "control/qel_mapfacet.h"
#include "core/qel_gl.h"
#include "media/qel_picture.h"

#include <GL/glew.h>

// Uploads a picture into a GL texture with padded sides, releases it again, and draws the facets,
// running a requested reload first. The members keep both the picture's size and the texture's. A
// picture that fails to load leaves them untouched. Loading overwrites texture_ without deleting
// it, so an earlier texture must go through free_texture first.
bool qel_keymap::load_picture(const std::string& file)
{
    qel_picture picture;
    if (picture.load(file) != qel_picture::status::ok)
        return false;
    width_ = static_cast<unsigned>(picture.width());
    height_ = static_cast<unsigned>(picture.height());
    texture_width_ = qel_next_power_of_two(width_);
    texture_height_ = qel_next_power_of_two(height_);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // A null pointer only reserves storage. For example, a 600 x 300 picture in a 1024 x 512
    // texture ends at s = 600/1024, about 0.586; texels beyond stay undefined.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(texture_width_),
                 static_cast<GLsizei>(texture_height_), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // The picture's rows are bottom-up, as GL's, and packed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_BGRA,
                    GL_UNSIGNED_BYTE, picture.pixels());
    glBindTexture(GL_TEXTURE_2D, 0);
    // GL never generates the name 0, so it can stand for no texture.
    if (texture_ == 0)
        width_ = height_ = texture_width_ = texture_height_ = 0;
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
    // Before the loop, so that a change to facets_ cannot invalidate its iterators.
    if (reload_requested_)
        reload();
    for (const auto& facet : facets_) {
        // The current colour is GL state that a facet's drawing may change, so it is set anew each
        // time.
        glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
        facet->draw();
    }
}
