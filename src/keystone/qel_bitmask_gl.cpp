// The mask's texture, its mask element and the operations that rebuild
// them. GL current on the main thread, except where a function says it makes
// the main context current itself.
#include "keystone/qel_bitmask.h"

#include "core/qel_gl.h"

#include <GL/glew.h>
#include <algorithm>

namespace {

// Restores the rectangle-texture binding and the unpack row length.
class texture_binding_scope {
public:
    texture_binding_scope() { glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &bound_); }
    ~texture_binding_scope() { glBindTexture(GL_TEXTURE_RECTANGLE, static_cast<GLuint>(bound_)); }
    texture_binding_scope(const texture_binding_scope&) = delete;
    texture_binding_scope& operator=(const texture_binding_scope&) = delete;

private:
    GLint bound_ = 0;
};

}  // namespace

qel_keystone2element* qel_new_mask_element(int width, int height)
{
    auto* e = new qel_keystone2element(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f, 0.0f, static_cast<float>(width),
                                       static_cast<float>(height), 2, 32, qel_kind_mask, 0.0f);
    // Centred on (0.5, 0.5) the corners span the whole output.
    e->set_origin(0.5f, 0.5f);
    e->show_construction = true;
    e->set_deletable(false);
    e->opacity = 1.0f;
    e->set_element_name("Bitmask");
    return e;
}

qel_bitmask::~qel_bitmask()
{
    forget_states();
    width_ = height_ = 0;
    pixels_.clear();
    replace_element(nullptr);
    if (texture_) {
        qel_gl_scope gl;
        glDeleteTextures(1, &texture_);
        texture_ = 0;
    }
}

void qel_bitmask::replace_element(qel_keystone2element* element)
{
    qel_keystone2element* old = element_.raw();
    element_ = element ? qel_ptr<qel_keystone2element>(element) : qel_ptr<qel_keystone2element>();
    delete old;
}

void qel_bitmask::set_size(int width, int height)
{
    // The kept snapshots hold pictures of the old size.
    forget_states();
    if (width < 1 || height < 1 || width > max_side || height > max_side) {
        width_ = height_ = 0;
        pixels_.clear();
        pixels_.shrink_to_fit();
        rebuild_texture();
        return;
    }
    width_ = width;
    height_ = height;
    pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u, 255);
    replace_element(qel_new_mask_element(width, height));
    rebuild_texture();
}

void qel_bitmask::clear()
{
    // Undo brings back the picture before the clear, redo the clear mask.
    if (element_)
        remember_before_change();
    std::fill(pixels_.begin(), pixels_.end(), uint8_t{255});
    replace_element(pixels_.empty() ? nullptr : qel_new_mask_element(width_, height_));
    rebuild_texture();
    if (element_)
        remember_change();
}

void qel_bitmask::rebuild_texture()
{
    if (texture_ && glIsTexture(texture_))
        glDeleteTextures(1, &texture_);
    texture_ = 0;
    if (pixels_.empty())
        return;
    texture_binding_scope keep;
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_RECTANGLE, texture_);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, width_, height_, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    upload();
}

bool qel_bitmask::is_clear() const
{
    if (!texture_ || pixels_.empty())
        return false;
    if (clear_ < 0)
        clear_ = std::all_of(pixels_.begin(), pixels_.end(), [](uint8_t b) { return b == 255; }) ? 1 : 0;
    return clear_ == 1;
}

void qel_bitmask::upload()
{
    if (!texture_ || pixels_.empty())
        return;
    upload_region(0.0f, 0.0f, static_cast<float>(width_), static_cast<float>(height_), pixels_.data());
}

void qel_bitmask::upload_region(float x, float y, float w, float h, const uint8_t* data)
{
    if (!texture_ || !data)
        return;
    clear_ = -1;
    int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    int x1 = x0 + static_cast<int>(w), y1 = y0 + static_cast<int>(h);
    // data is the part's first pixel; clipping moves it along with the part.
    const int cx0 = std::max(x0, 0), cy0 = std::max(y0, 0);
    x1 = std::min(x1, width_);
    y1 = std::min(y1, height_);
    if (cx0 >= x1 || cy0 >= y1)
        return;
    data += (static_cast<ptrdiff_t>(cy0 - y0) * width_ + (cx0 - x0)) * 4;
    texture_binding_scope keep;
    glBindTexture(GL_TEXTURE_RECTANGLE, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, width_);
    glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, cx0, cy0, x1 - cx0, y1 - cy0, GL_BGRA, GL_UNSIGNED_BYTE, data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void qel_bitmask::set_state(qel_bitmask_snapshot s)
{
    // A snapshot of another size would be read past its end or leave part
    // of the mask undefined.
    if (!s.pixels || s.width != width_ || s.height != height_ || s.pixels->size() != pixels_.size())
        return;
    std::copy(s.pixels->begin(), s.pixels->end(), pixels_.begin());
    qel_gl_scope gl;
    upload();
}
