// The layer's GL side: binding the clip texture with the layer's matrix and
// drawing its preview. Main thread, GL current.
#include "mixer/qel_layer.h"

#include "core/qel_gl.h"
#include "core/qel_rect.h"
#include "media/qel_cached_media.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_clip.h"
#include "mixer/qel_layermanager.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_track.h"

#include <GL/glew.h>

namespace {
const qel_color grey{0.35f, 0.35f, 0.35f, 1.0f};

// The layer's texture matrix must not stay loaded for the interface drawn
// after the panel (text and icons are textured too).
// (nor the layer's sampler: skin pictures are filtered their own way).
void reset_texture_matrix()
{
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    qel_unbind_unit_sampler();
}

// On the active unit only: another layer may show the same texture on
// another unit with another repeat mode in the same pass.
void set_wrap_modes(int repeat_mode)
{
    GLenum s = 0, t = 0;
    switch (repeat_mode) {
    case 0: s = GL_CLAMP_TO_BORDER; t = GL_CLAMP_TO_BORDER; break;
    case 1: s = GL_REPEAT; t = GL_CLAMP_TO_BORDER; break;
    case 2: s = GL_CLAMP_TO_BORDER; t = GL_REPEAT; break;
    case 3: s = GL_REPEAT; t = GL_REPEAT; break;
    default:  // the texture keeps its own
        qel_unbind_unit_sampler();
        return;
    }
    qel_bind_unit_sampler(s, t);
}

void apply(const qel_texture_plan& plan)
{
    for (int i = 0; i < plan.count; ++i) {
        const qel_texture_step& s = plan.steps[i];
        switch (s.kind) {
        case qel_texture_step::scale: glScaled(s.x, s.y, s.z); break;
        case qel_texture_step::translate: glTranslated(s.x, s.y, s.z); break;
        case qel_texture_step::rotate: glRotated(s.x, 0.0, 0.0, 1.0); break;
        }
    }
}
}

bool qel_layer::bind_clip_texture()
{
    qel_clip* clip = clip_.raw();
    if (!clip || !clip->get_media())
        return false;
    const GLuint texture = clip->get_output_texture();
    if (!glIsTexture(texture))
        return false;
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint tw = 0, th = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    // A name without storage has nothing to place.
    if (tw <= 0 || th <= 0)
        return false;
    // The handles place the picture by the same matrix, off the GL thread's
    // state: they need its size.
    if (tw != bound_texture_w_ || th != bound_texture_h_) {
        bound_texture_w_ = tw;
        bound_texture_h_ = th;
        place_handles();
    }
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    set_wrap_modes(repeat_mode_choice.get_selection());
    apply(plan_texture_matrix(tw, th));
    glMatrixMode(GL_MODELVIEW);
    return true;
}

void qel_layer::update_preview()
{
    bind_clip_texture();
    if (clip_)
        render_preview(clip_->get_output_texture(), 128, 128);
    qel_unbind_unit_sampler();
}

// --- The panel ---------------------------------------------------------------------

void qel_layer::draw()
{
    qel_clip* clip = clip_.raw();
    if (!clip)
        return;
    // A blend mode chosen without a report (a loaded show, a remote value)
    // still reaches the track's program.
    if (blend_mode_choice.get_selection() != blend_mode_seen_) {
        blend_mode_seen_ = blend_mode_choice.get_selection();
        mark_track_dirty();
    }

    glPushMatrix();
    // The panel's height in layer units: the box and the fader column.
    const float h = (static_cast<float>(sliders.size()) + 2.0f) * 0.3125f + get_height();
    float room = 0.0f;
    if (preload_layout_) {
        const auto& editor_width = qel_mixer_room_hooks().editor_width;
        room = 0.65f * (editor_width ? editor_width() : 0.0f);
    } else if (g_layermanager) {
        room = g_layermanager->get_height();
    }
    const float k = room / (h + 0.5f);
    glScalef(k, k, 1.0f);

    // Mode row: the region (pixelwise only), repeat and scale modes and,
    // inside the layer manager, its snapshot controls.
    glPushMatrix();
    glScalef(0.25f, 0.25f, 1.0f);
    glTranslatef(0.0f, -(preload_layout_ ? opacity.get_height() : 1.25f), 0.0f);
    glPushMatrix();
    glTranslatef(0.0f, -1.25f, 0.0f);
    for (qel_intcontrol* c : region) {
        if (scale_mode_choice.get_selection() == qel_scale_pixelwise) {
            qel_set_color(grey);
            c->draw();
        }
        glTranslatef(c->get_width(), 0.0f, 0.0f);
    }
    glPopMatrix();
    glPushMatrix();
    repeat_mode_choice.draw();
    glTranslatef(repeat_mode_choice.get_width(), 0.0f, 0.0f);
    scale_mode_choice.draw();
    glTranslatef(scale_mode_choice.get_width() + 0.2f, 0.0f, 0.0f);
    if (!preload_layout_ && g_layermanager)
        g_layermanager->draw_snapshot_controls();
    glPopMatrix();
    glPopMatrix();

    // The box: the clip as the layer places it.
    glTranslatef(0.0f, -(get_height() + 0.0625f) - 0.625f, 0.0f);
    qel_set_color(qel_col_black);
    qel_widget::draw();
    const unsigned texture = clip->get_output_texture();
    const unsigned null_texture = g_mediamanager ? g_mediamanager->null_texture() : 0;
    const float m = texture != 0 && texture != null_texture ? 1.0f : 0.0f;
    qel_set_color(qel_color{m, m, m, get_opacity()});
    glTranslatef(0.0f, 0.0f, 0.01f);
    qel_scoped_attrib_push();
    float u = 1.0f, v = 1.0f;
    qel_track::render_texcoord_scale(u, v);
    int render_w = 1, render_h = 1;
    qel_mixer_render_size(render_w, render_h);
    if (bind_clip_texture()) {
        qel_draw_fitted_preview(texture, 0.0f, u, v, qel_rect(bboxx1, bboxy1, bboxx2, bboxy2), render_w, render_h);
        reset_texture_matrix();
    }
    qel_scoped_attrib_pop();
    glTranslatef(0.0f, 0.0f, 0.01f);

    if (!preload_layout_) {
        glPushMatrix();
        qel_set_color(grey);
        const qel_rect x = delete_button_place();
        glTranslatef(x.x1, x.y1, 0.0f);
        delete_button.draw();
        glPopMatrix();
    }
    glTranslatef(0.0f, 0.0f, 0.01f);
    qel_set_color(grey);
    draw_outline();

    // The scale handles, cut to the box, on the picture as it stands now:
    // whatever moved it since the last frame (a fader, OSC, undo, a load, a
    // new render size or scale mode), they are drawn and picked there.
    glTranslatef(0.0f, 0.0f, 0.01f);
    place_handles();
    qel_saved_scissor scissor;
    qel_save_scissor(scissor);
    scissor_to_screen_rect();
    right_handle.draw_handle(12);
    left_handle.draw_handle(12);
    qel_restore_scissor(scissor);

    // The fader column with Reset and the blend mode on top.
    glPushMatrix();
    glScalef(0.25f, 0.25f, 1.0f);
    glPushMatrix();
    glTranslatef(0.0f, -1.25f, 0.0f);
    glPushMatrix();
    for (qel_slider_ext* s : sliders) {
        glTranslatef(0.0f, -1.25f, 0.0f);
        s->draw();
    }
    glPopMatrix();
    glPushMatrix();
    qel_set_color(grey);
    reset_button.draw_with_outline();
    glTranslatef(reset_button.get_width() + 0.5f, 0.0f, 0.0f);
    blend_mode_choice.draw();
    glPopMatrix();
    glPopMatrix();
    glPopMatrix();

    glPopMatrix();
}

void qel_layer::draw_chain_toggle()
{
    chain_toggle.draw();
    chain_toggle.qel_button::draw_outline();
}
