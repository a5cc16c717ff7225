// The previews' drawing: one framebuffer object shared by every previewable,
// each drawing into its own held pool texture. Main thread, GL current.
#include "mixer/qel_previewable.h"

#include "core/qel_error.h"
#include "core/qel_gl.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"

#include <GL/glew.h>
#include <algorithm>

namespace {
GLuint shared_framebuffer = 0;

bool have_framebuffers()
{
    return glGenFramebuffers && glBindFramebuffer && glFramebufferTexture2D && glIsFramebuffer &&
           glDeleteFramebuffers;
}

// The shared framebuffer, made anew when the name is not one of the current
// context's (a context made after the last previewable went).
GLuint framebuffer()
{
    if (shared_framebuffer && glIsFramebuffer(shared_framebuffer))
        return shared_framebuffer;
    glGenFramebuffers(1, &shared_framebuffer);
    return shared_framebuffer;
}
}

void qel_previewable::render_preview(unsigned texture, int width, int height)
{
    if (!g_mediamanager || width <= 0 || height <= 0 || texture == 0 || texture == g_mediamanager->null_texture())
        return;
    if (!have_framebuffers()) {
        static bool reported = false;
        if (!reported)
            qel_report_error("qel_previewable::render_preview: no framebuffer objects, previews stay empty");
        reported = true;
        return;
    }
    if (preview_texture_ && (width != preview_width_ || height != preview_height_))
        release_preview_texture();
    if (!preview_texture_) {
        preview_texture_ = g_mediamanager->get_texture(width, height, qel_usage::held, qel_texture_type::raw, GL_RGBA);
        // The pool hands out its shared null texture when it could not make
        // one: never draw into that.
        if (preview_texture_ == g_mediamanager->null_texture()) {
            preview_texture_ = 0;
            return;
        }
        preview_width_ = width;
        preview_height_ = height;
    }

    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    qel_saved_gl_buffers saved;
    qel_push_gl_state(saved);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, preview_texture_, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        glViewport(0, 0, width, height);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_LIGHTING);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        qel_draw_fullscreen_quad(1, 1.0f, 1.0f);
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    qel_pop_gl_state(saved);
    glMatrixMode(GL_MODELVIEW);
}

bool qel_previewable::has_preview_texture() const
{
    return preview_texture_ && glIsTexture(preview_texture_);
}

bool qel_previewable::read_preview(std::vector<uint8_t>& bgr)
{
    if (!has_preview_texture() || preview_width_ <= 0 || preview_height_ <= 0)
        return false;
    // The pool's texture may be larger (powers of two): read it whole, keep
    // the preview's corner.
    const int tw = static_cast<int>(qel_next_power_of_two(static_cast<unsigned>(preview_width_)));
    const int th = static_cast<int>(qel_next_power_of_two(static_cast<unsigned>(preview_height_)));
    std::vector<uint8_t> whole(static_cast<size_t>(tw) * th * 3);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, preview_texture_);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR, GL_UNSIGNED_BYTE, whole.data());
    glPopClientAttrib();
    const size_t row = static_cast<size_t>(preview_width_) * 3;
    bgr.resize(row * preview_height_);
    for (int y = 0; y < preview_height_; ++y)
        std::copy_n(&whole[static_cast<size_t>(y) * tw * 3], row, &bgr[y * row]);
    return true;
}

void qel_previewable::release_preview_texture()
{
    if (preview_texture_ && g_mediamanager)
        g_mediamanager->release_texture(preview_texture_);
    preview_texture_ = 0;
    preview_width_ = 0;
    preview_height_ = 0;
}

void qel_previewable::delete_shared_framebuffer()
{
    if (!shared_framebuffer)
        return;
    // The context that made it may be gone; only a name the current
    // context knows is deleted.
    if (have_framebuffers() && glIsFramebuffer(shared_framebuffer))
        glDeleteFramebuffers(1, &shared_framebuffer);
    shared_framebuffer = 0;
}
