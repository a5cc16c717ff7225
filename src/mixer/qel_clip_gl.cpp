// The clip's rendering and the editor's drawing of it. Main thread, inside
// the frame's render pass or a widget draw.
#include "mixer/qel_clip.h"

#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "media/qel_cached_media.h"

#include <GL/glew.h>

#include <algorithm>

void qel_clip::render()
{
    if (qel_frame_count == last_rendered_frame_)
        return;
    last_rendered_frame_ = qel_frame_count;

    // Effect passes draw whole targets: no scissor box and their own
    // viewport and matrices, all given back afterwards. The viewport is
    // also set back by hand: after the passes' framebuffer changes, Mesa's
    // attribute pop leaves the last pass's viewport in place, and the
    // interface drawn next would shrink into it.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glPushAttrib(GL_VIEWPORT_BIT | GL_SCISSOR_BIT);
    glDisable(GL_SCISSOR_TEST);
    advance();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();

    take_back_unmade_effects();
    run_effect_passes();

    if (glBindFramebuffer)
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    ++render_count_;
    publish_sync_state();
}

void qel_clip::update_preview()
{
    render();
    render_preview(output_texture_, 128, 128);
}

void qel_clip::draw_texture()
{
    if (!glIsTexture(output_texture_))
        render();
    draw_textured_quad(output_texture_, get_width(), 0.75f * get_width());
}

void qel_clip::draw_preview()
{
    if (!glIsTexture(get_preview_texture()))
        update_preview();
    if (!glIsTexture(get_preview_texture()))
        return;
    draw_textured_quad(get_preview_texture(), get_width(), 0.35f * get_width());
}

void qel_clip::draw_textured_quad(unsigned texture, float width, float height)
{
    if (!media_ || !glIsTexture(texture) || media_->width == 0)
        return;
    // Fitted into the box with the picture's aspect ratio: a tall picture
    // is limited by the box height, a wide one by its width.
    const float a = static_cast<float>(media_->height) / static_cast<float>(media_->width);
    const float bw = get_width() / 2.0f;
    const float bh = get_height() / 2.0f;
    const float hw = a > 1.0f ? std::min(width / 2.0f, bh / a) : std::min(width / 2.0f, bw);
    const float hh = a > 1.0f ? std::min(height / 2.0f, bh) : std::min(height / 2.0f, a * bw);
    const float cx = (bboxx1 + bboxx2) / 2.0f;
    const float cy = (bboxy1 + bboxy2) / 2.0f;
    const float u = media_->u_scale;
    const float v = media_->v_scale;

    glPushMatrix();
    glTranslatef(x_, y_, 0.0f);
    glScalef(zoom_, zoom_, 1.0f);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    qel_set_color(qel_col_white);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(cx - hw, cy - hh);
    glTexCoord2f(u, 0.0f);
    glVertex2f(cx + hw, cy - hh);
    glTexCoord2f(u, v);
    glVertex2f(cx + hw, cy + hh);
    glTexCoord2f(0.0f, v);
    glVertex2f(cx - hw, cy + hh);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
}
