// The Flash media's render pass. It may run in the middle of an effect pass
// (getTexture is asked for the texture while the effect's framebuffer is
// bound and its program is in use), so everything it changes is given back.
#include "media/qel_cached_swf.h"

#include "core/qel_configstore.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "media/qel_mediamanager.h"
#include "media/qel_media_globals.h"
#include "platform/qel_framebuffer.h"
#include "platform/qel_swf_movie.h"
#include "media/qel_media_settings.h"

#include <GL/glew.h>

namespace media_settings = qel_media_settings;

namespace {

// The bindings the attribute stack does not keep.
struct saved_bindings {
    GLint draw_framebuffer = 0;
    GLint read_framebuffer = 0;
    GLint program = 0;
    GLint matrix_mode = GL_MODELVIEW;

    void save()
    {
        if (glBindFramebuffer) {
            glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_framebuffer);
            glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_framebuffer);
        } else {
            glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &draw_framebuffer);
        }
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_MATRIX_MODE, &matrix_mode);
    }
    void restore_framebuffers() const
    {
        if (glBindFramebuffer) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_framebuffer));
            glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_framebuffer));
        } else {
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(draw_framebuffer));
        }
    }
};

}  // namespace

void qel_cached_swf::loadFrame(int i, int)
{
    qel_configref config;
    const int limit = config->get_int(media_settings::swf_path, media_settings::swf_script_limit_key,
                                      media_settings::swf_script_limit_default);
    const bool follow = frame_count > 1 && static_cast<int>(frame_count) > limit;
    if (!loaded_ || !g_mediamanager)
        return;
    texture_ = g_mediamanager->get_texture(static_cast<int>(width), static_cast<int>(height), qel_usage::per_frame,
                                           qel_texture_type::raw, GL_RGBA);
    // Never draw into the shared null texture, nor without a framebuffer.
    if (texture_ == g_mediamanager->null_texture() || !framebuffer_->id()) {
        texture_ = 0;
        return;
    }

    saved_bindings bindings;
    bindings.save();
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    qel_saved_gl_buffers saved;
    qel_push_gl_state(saved);
    glUseProgram(0);

    framebuffer_->bind();
    framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0_EXT, texture_);
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);

    const int w = static_cast<int>(width), h = static_cast<int>(height);
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, 1, -1, -1, 1);  // y grows downwards, as the movie's
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);

    if (follow)
        movie_->goto_frame(i);
    // The movie's clock starts at its first render, not at the program's.
    if (!clock_started_) {
        clock_started_ = true;
        last_clock_ms_ = qel_clock_ms;
    }
    movie_->advance((qel_clock_ms - last_clock_ms_) / 1000.0);
    if (movie_->has_looped())
        movie_->restart();
    movie_->set_display_viewport(0, 0, w, h);
    movie_->display();
    last_clock_ms_ = qel_clock_ms;

    // The caller's framebuffer first: the attribute stack restores its draw
    // buffers onto whichever framebuffer is bound.
    bindings.restore_framebuffers();
    qel_pop_gl_state(saved);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(static_cast<GLenum>(bindings.matrix_mode));
    glUseProgram(static_cast<GLuint>(bindings.program));
}
