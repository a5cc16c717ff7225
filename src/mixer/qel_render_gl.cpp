// The render output's frame pass, wipe program and panel drawing. Main
// thread, GL current, inside the widget pass.
#include "mixer/qel_render.h"

#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_effectregistry.h"
#include "mixer/qel_gl_program_check.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_track.h"
#include "mixer/qel_trackmanager.h"
#include "mixer/qel_mixer_globals.h"
#include "platform/qel_framebuffer.h"
#include "mixer/qel_lumitrex_settings.h"
#include "widgets/qel_overlay.h"

#include <GL/glew.h>
#include <algorithm>
#include <string>
#include <wx/datetime.h>
#include <wx/intl.h>

namespace lumitrex_settings = qel_lumitrex_settings;

namespace {
// The part of a pooled render-size texture that holds the picture.
float used_part(int size)
{
    // For example, a width of 1920 in a texture 2048 wide gives 0.9375, so texture coordinates
    // stop at the picture's edge and not in the unused rest of the texture.
    return static_cast<float>(size) / qel_next_power_of_two_float(static_cast<unsigned>(size));
}

// Each part of the panel lies this much nearer than the one before.
constexpr float panel_step = 0.01f;

// The program must be current when this is called: the location is looked up in the program given,
// but glUniform1f writes to whichever program is in use.
void set_uniform(GLuint program, const std::string& name, float value)
{
    const GLint location = glGetUniformLocation(program, name.c_str());
    if (location != -1)  // the driver drops what the program never reads
        glUniform1f(location, value);
}

// Needs the program current, as set_uniform does. unit is the plain index, 0 for GL_TEXTURE0, not
// the GL enum.
void set_sampler(GLuint program, const std::string& name, int unit)
{
    const GLint location = glGetUniformLocation(program, name.c_str());
    if (location != -1)
        glUniform1i(location, unit);
}
}

// The caller sets the 0..1 projection, binds the texture and enables texturing. The white colour
// matters under GL_MODULATE, where any other colour left current would tint the output.
void qel_draw_output_unwarped(float s, float t)
{
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(s, 0.0f);
    glVertex2f(1.0f, 0.0f);
    glTexCoord2f(s, t);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, t);
    glVertex2f(0.0f, 1.0f);
    glEnd();
}

// Goes through get_output_texture, so it waits for the frame's passes before binding. The
// glIsTexture test catches a name that is set but no longer stands for a live texture.
bool qel_render::bind_output_texture(bool before_keystone)
{
    const unsigned texture = get_output_texture(before_keystone);
    if (!texture || !glIsTexture(texture))
        return false;
    glBindTexture(GL_TEXTURE_2D, texture);
    return true;
}

void qel_render::update_preview()
{
    render_preview(output_texture_, 128, 128);
}

// --- The frame pass -------------------------------------------------------------

void qel_render::draw()
{
    // Drawn before the media manager is checked, so the panel and its controls still appear when
    // there is no picture to make.
    draw_panel();
    if (!g_mediamanager)
        return;
    qel_configref config;  // one acquisition for the whole pass
    int w = 0, h = 0;
    qel_mixer_render_size(w, h);
    const float s = used_part(w), t = used_part(h);
    if (!framebuffer_)
        framebuffer_ = std::make_unique<qel_framebuffer>();

    // Taken first: a texture the pool makes is bound on the active unit,
    // which would take the first track's place.
    output_texture_ = next_target_texture(w, h);
    // Remembers the picture as it is before the final effect. This is what the preview shows
    // unless the preview switch further down replaces it with the effect's result.
    preview_texture_ = output_texture_;
    // When the keystone stage would only lay the output over black (or
    // there is no stage), the output itself is the keystone output: the
    // wipe program writes what the stage would have, and the stage's passes
    // are left out.
    const qel_mixer_hooks& hooks = qel_mixer_room_hooks();
    const bool stage = static_cast<bool>(hooks.render_through_keystone);
    // A final effect rules this out, because it runs after the wipe program and the keystone blend
    // would then be applied too early. A stage without the "unchanged" hook also counts as
    // changing the picture, so its pass runs.
    const bool output_is_final = final_effect_ == no_effect &&
                                 (!stage || (hooks.keystone_passes_picture_unchanged &&
                                             hooks.keystone_passes_picture_unchanged()));
    // Must come before prepare_tracks: a change here raises needs_compile_, and the rebuild then
    // happens in this same frame. Without a stage the flag stays off, since there is no blending
    // to reproduce.
    set_wipe_as_keystone_output(output_is_final && stage);
    qel_saved_gl_buffers saved;
    qel_push_gl_state(saved);
    // Leaves the wipe program current and the track pictures on their units, which transforms_pass
    // draws with. Nothing that changes the program or the texture bindings may come between the
    // two calls.
    prepare_tracks();
    transforms_pass(w, h, s, t, static_cast<int>(inputs_.size()));
    glUseProgram(0);
    qel_reset_texture_units();

    if (final_effect_ != no_effect)
        output_texture_ = apply_effect(final_effect_, output_texture_, w, h);
    // Kept after the final effect and before the keystone pass, so pictures read back from the
    // history include the effect but no warping.
    store_history_frame(w, h);
    if (preview_finalfx_.get_value() > 0.5f)
        preview_texture_ = output_texture_;

    // Both members then name the same texture; nothing is copied.
    if (output_is_final)
        keystone_texture_ = output_texture_;
    else
        keystone_pass(w, h, s, t);
    const bool partner_correction =
        config->get_bool(lumitrex_settings::path, lumitrex_settings::active_key, lumitrex_settings::active_default);
    // Switched on: a pack the wizard wrote since the effects were scanned is
    // read now, without "Reload Effects".
    if (partner_correction && !partner_correction_on_ && g_effectregistry)
        g_effectregistry->pick_up(lumitrex_settings::effect_name);
    // Updated each frame so that the registry is asked to pick up the effect only on the frame
    // where the switch goes from off to on.
    partner_correction_on_ = partner_correction;
    // Replaces only the keystone output. output_texture_ and the stored history keep the picture
    // without the correction, even when both members named one texture until here.
    if (partner_correction)
        keystone_texture_ = apply_effect(lumitrex_settings::effect_name, keystone_texture_, w, h);
    passes_done_.place();
    serve_frame_requests(w, h);
    qel_framebuffer::disable();
    // The panel's own target and matrices have to be back before the preview, which is drawn into
    // the panel and not into a render texture.
    qel_pop_gl_state(saved);

    draw_preview(preview_texture_, w, h, s, t);
}

// Works out the render size itself, so it does not depend on draw having run. The inputs are
// collected first because both their modes and their textures feed the wipe program.
void qel_render::prepare_tracks()
{
    collect_track_inputs(inputs_);
    int w = 0, h = 0;
    qel_mixer_render_size(w, h);
    use_wipe_program(inputs_, used_part(w), used_part(h));
}

// Only the modes matter for building, so the textures and faders are left at 0. Without a track
// manager the list is empty and the resulting program gives black.
void qel_render::compile()
{
    std::vector<qel_wipe_input> tracks;
    if (g_trackmanager) {
        for (int i = 0; i < g_trackmanager->get_track_count(); ++i)
            tracks.push_back({0, 0.0f, g_trackmanager->get_track(i)->get_wipe_mode()});
    }
    compile_for(tracks);
}

void qel_render::compile_for(const std::vector<qel_wipe_input>& inputs)
{
    // Cleared before the build, so sources that fail to compile are not built again every frame;
    // the next attempt waits until something raises the flag.
    needs_compile_ = false;
    std::vector<int> modes;
    for (const qel_wipe_input& input : inputs)
        modes.push_back(input.mode);
    // Records which variant this program is. set_wipe_as_keystone_output compares against it and
    // asks for a rebuild only when the wanted variant differs.
    compiled_as_keystone_output_ = as_keystone_output_;
    const qel_wipe_sources sources = wipe_program_sources(wipe_code_, wipe_names_, modes, as_keystone_output_);
    if (!sources.problem.empty() && !wipe_problem_reported_) {
        wipe_problem_reported_ = true;
        qel_report_error(sources.problem);
    }

    delete_gl_program(program_, vertex_shader_, fragment_shader_);
    make_gl_program("qel_render::compile", sources.vertex, sources.fragment, program_, vertex_shader_, fragment_shader_);
}

// Track k is tied to the program by its index alone: unit k, sampler TSAMPk and fader TSTATk. The
// order of inputs must therefore match the order of modes the program was built from.
void qel_render::use_wipe_program(const std::vector<qel_wipe_input>& inputs, float s, float t)
{
    if (needs_compile_)
        compile_for(inputs);
    glUseProgram(program_);
    for (size_t k = 0; k < inputs.size(); ++k) {
        const std::string n = std::to_string(k);
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(k));
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, inputs[k].texture);
        set_sampler(program_, "TSAMP" + n, static_cast<int>(k));
        set_uniform(program_, "TSTAT" + n, inputs[k].fader);
    }
    const GLint scale = glGetUniformLocation(program_, "TCSCALE");
    if (scale != -1)
        glUniform2f(scale, s, t);
    // Later code binds to the active unit, so it is put back to 0 after the loop has left it on
    // the last track's.
    glActiveTexture(GL_TEXTURE0);
}

void qel_render::transforms_pass(int w, int h, float s, float t, int units)
{
    framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0, output_texture_);
    framebuffer_->bind();
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, w, h);
    // The program's colour has to replace the cleared black exactly as written; blending here
    // would mix the two a second time.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The visible frame is one unit wide and high around the origin, so the quad with corners at
    // 0.5 fills the target exactly when no transform is applied.
    glOrtho(-0.5, 0.5, -0.5, 0.5, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    const float o = opacity_.get_value();
    // The fader's 0..1 covers 0 to 5 times the size; 0.2 is the original size.
    const float scale = 5.0f * scale_.get_value();
    // A ratio of 0 would stretch without end; the fader's lowest step stands in.
    const float k = std::max(scale_xy_.get_value(), 0.001f);
    // 0.5 means no shift. 0 gives -1 and 1 gives +1, which moves the picture a whole output width
    // and so just out of view at original size.
    const float tx = 2.0f * translation_x_.get_value() - 1.0f;
    const float ty = 2.0f * translation_y_.get_value() - 1.0f;
    const float degrees = 360.0f * rotation_.get_value();
    const float aspect = static_cast<float>(w) / static_cast<float>(h);
    glColor4f(o, o, o, 1.0f);
    // Read bottom up: ratio, scale, then the rotation in a frame where x and
    // y have the same unit, then the translation in output widths and heights.
    glTranslatef(tx, ty, 0.0f);
    // At 1920 x 1080 the aspect is about 1.78: x is stretched by it before the rotation and shrunk
    // by it afterwards. Without this pair a turned picture would be skewed.
    glScalef(1.0f / aspect, 1.0f, 1.0f);
    glRotatef(degrees, 0.0f, 0.0f, 1.0f);
    glScalef(aspect, 1.0f, 1.0f);
    glScalef(scale, scale, 1.0f);
    // Stretches one axis as much as it shrinks the other, so the area stays the same. k = 0.5
    // changes nothing; k = 0.25 doubles the width and halves the height.
    glScalef(1.0f / (2.0f * k), 2.0f * k, 1.0f);

    static const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    const float coords[4][2] = {{0.0f, 0.0f}, {s, 0.0f}, {s, t}, {0.0f, t}};
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        for (int unit = 0; unit < units; ++unit)
            glMultiTexCoord2f(GL_TEXTURE0 + static_cast<GLenum>(unit), coords[i][0], coords[i][1]);
        // The vertex takes the texture coordinates current at this call, so the coordinates of all
        // units have to be set before it.
        glVertex2f(corners[i][0], corners[i][1]);
    }
    glEnd();
}

// Returns the texture to go on with: the effect's result, or the input unchanged when there is no
// registry or no usable result. Callers can assign it without checking.
unsigned qel_render::apply_effect(const std::string& name, unsigned input, int w, int h)
{
    if (!g_effectregistry)
        return input;
    qel_saved_gl_buffers saved;
    qel_push_gl_state(saved);
    // This object is passed as the owner, the same one draw_effects_panel gives to get_parameter,
    // so the controls shown there belong to this use of the effect.
    const unsigned out = g_effectregistry->apply(nullptr, input, name, qel_ptr<qel_widget>(this), w, h);
    qel_pop_gl_state(saved);
    // An effect that cannot run must not black out the show: its input
    // stays the picture.
    if (out == 0 || out == static_cast<unsigned>(-33) || out == g_mediamanager->null_texture())
        return input;
    return out;
}

void qel_render::keystone_pass(int w, int h, float s, float t)
{
    keystone_texture_ = g_mediamanager->get_texture(w, h, qel_usage::per_frame, qel_texture_type::raw, GL_BGRA);
    framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0, keystone_texture_);
    framebuffer_->bind();
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    // Bound only after get_texture above, since a texture the pool makes is itself bound on the
    // active unit and would displace the output.
    glBindTexture(GL_TEXTURE_2D, output_texture_);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The hook's result tells whether it drew the picture. With no hook, or when it returns false,
    // the output is drawn flat so the target does not stay black.
    const auto& keystone = qel_mixer_room_hooks().render_through_keystone;
    if (!keystone || !keystone(keystone_texture_))
        qel_draw_output_unwarped(s, t);
    glDisable(GL_TEXTURE_2D);
}

// --- The panel -----------------------------------------------------------------

void qel_render::draw_panel()
{
    draw_panel_box();
    draw_outline();
    // The texts are formatted only on every 25th frame; in between, the clocks are drawn with the
    // text they already have.
    if (qel_frame_count % 25 == 0) {
        wall_clock_text_ = wxDateTime::Now().Format("%H:%M:%S").utf8_string();
        wall_clock_.set_text(wall_clock_text_);
        program_clock_.set_text(wxTimeSpan::Milliseconds(qel_clock_ms.load()).Format().utf8_string());
    }
    // The row at the bottom, at a quarter scale: the fold-out switches on
    // the left, then the clocks and the preview switch, the zoom at the right.
    const float width = (bboxx2 - bboxx1) * 4.0f;
    // The 5.5 is the 1.0 left for the fold-out switches plus the 4.5 for the zoom control. With a
    // width of 40 each button is 11.5 wide and the third ends at 35.5, where the zoom control
    // begins.
    const float button = (width - 5.5f) / 3.0f;
    glPushMatrix();
    glTranslatef(bboxx1, bboxy1, panel_step);
    glScalef(0.25f, 0.25f, 1.0f);
    float x = 1.0f;  // after a gap as wide as a fold-out switch
    for (qel_textbutton* b : {&wall_clock_, &program_clock_, static_cast<qel_textbutton*>(&keystone_switch_)}) {
        b->set_bbox(x, 0.0f, x + button, 1.0f);
        b->draw();
        x += button;
    }
    glPushMatrix();
    glTranslatef(width - 4.5f, 0.0f, 0.0f);
    zoompan_.draw();
    glPopMatrix();
    open_transforms_.set_bbox(0.0f, 0.0f, 1.0f, 1.0f);
    open_effects_.set_bbox(0.0f, 1.0f, 1.0f, 2.0f);
    open_transforms_.draw();
    open_effects_.draw();
    const char* hovered = open_transforms_.is_mouse_over() ? "Final Transforms"
                          : open_effects_.is_mouse_over()  ? "Final Effects"
                                                           : nullptr;
    if (hovered) {
        // The caption sits in the second row, beside the upper fold-out switch, and only while one
        // of the two switches is hovered.
        caption_.set_text(wxGetTranslation(hovered).utf8_string());
        caption_.set_bbox(1.0f, 1.0f, 1.0f + 2.0f * button, 2.0f);
        caption_.draw();
    }
    glPopMatrix();

    // The fold-out panels hang over the track row and the layer panel below
    // the output: they are drawn over them and take the clicks there.
    if (open_transforms_.get_value() > 0.5f)
        qel_overlay_draw(*this, [this] { draw_transforms_panel(); });
    else if (open_effects_.get_value() > 0.5f)
        qel_overlay_draw(*this, [this] { draw_effects_panel(); });
}

void qel_render::draw_transforms_panel()
{
    // The panel is as tall as the output panel and hangs directly below it, its top edge on this
    // widget's bottom edge.
    const float height = bboxy2 - bboxy1;
    transforms_panel_.set_bbox(bboxx1 + 0.25f, bboxy1 - height, bboxx2 - 0.25f, bboxy1);
    transforms_panel_.store_default_size();
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 2.0f * panel_step);
    transforms_panel_.draw();
    if (transforms_panel_.begin_clip()) {
        const float inner = (transforms_panel_.get_width() - transforms_panel_.strip_width()) * 4.0f;
        glPushMatrix();
        glTranslatef(transforms_panel_.bboxx1, transforms_panel_.bboxy2, qel_panel::contents_lift);
        glScalef(0.25f, 0.25f, 1.0f);
        // The contents are at a quarter scale, so a scroll offset of 1 moves them 8 local units,
        // which is 2 units of the panel. The -1.3 puts the first row below the top edge.
        glTranslatef(0.25f, transforms_panel_.get_scroll_offset() * 8.0f - 1.3f, 0.0f);
        for (qel_slider_ext* fader : sliders_) {
            // Set on each draw so the faders follow the panel's width. With the 0.25 shift on the
            // left, 0.5 less leaves 0.25 free before the strip.
            fader->set_bboxx2(inner - 0.5f);
            fader->draw();
            glTranslatef(0.0f, -1.3f, 0.0f);
        }
        reset_.draw();
        glPopMatrix();
        transforms_panel_.end_clip();
    }
    glPopMatrix();
}

// draw_panel comes here only while the transforms switch is off, so the two fold-outs never
// overlap.
void qel_render::draw_effects_panel()
{
    const float height = bboxy2 - bboxy1 + 4.0f;
    effects_panel_.set_bbox(bboxx1 + 0.25f, bboxy1 - height, bboxx2 - 0.25f, bboxy1);
    effects_panel_.store_default_size();
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 2.0f * panel_step);
    effects_panel_.draw();
    if (effects_panel_.begin_clip()) {
        glPushMatrix();
        glTranslatef(effects_panel_.bboxx1, effects_panel_.bboxy2, qel_panel::contents_lift);
        glScalef(0.25f, 0.25f, 1.0f);
        glTranslatef(0.25f, effects_panel_.get_scroll_offset() * 8.0f - 1.25f, 0.0f);
        preview_finalfx_caption_.set_bbox(0.0f, 0.0f, 8.0f, 1.0f);
        preview_finalfx_caption_.draw();
        preview_finalfx_.set_bbox(8.5f, 0.0f, 9.5f, 1.0f);
        preview_finalfx_.draw();
        glTranslatef(0.0f, -1.25f, 0.0f);
        glPushMatrix();
        glTranslatef(0.0f, 0.0f, 4.0f * panel_step);  // an open list lies over the parameters
        effect_list_.draw();
        glPopMatrix();
        // The parameters are left out while the list is open, as it unfolds over their place. The
        // effect has to be loaded before its parameters are asked for.
        if (!effect_list_.get_is_open() && final_effect_ != no_effect && g_effectregistry &&
            g_effectregistry->ensure_loaded(final_effect_)) {
            // The number of parameters is not known here; the first null ends the list.
            for (int i = 0;; ++i) {
                qel_ptr<qel_widget> parameter = g_effectregistry->get_parameter(final_effect_, this, i);
                if (parameter.is_null())
                    break;
                parameter->set_bboxx2(20.0f);
                // Moves down by the control's own height before drawing it, so controls of
                // different heights stack with a gap of 0.25. A control 1.0 high moves the origin
                // by 1.25.
                glTranslatef(0.0f, -(parameter->get_height() + 0.25f), 0.0f);
                parameter->draw();
            }
        }
        glPopMatrix();
        effects_panel_.end_clip();
    }
    glPopMatrix();
}

void qel_render::draw_preview(unsigned texture, int w, int h, float s, float t)
{
    // Taken from the width for both directions, so the margin is equally wide on all four sides.
    const float inset = 0.05f * (bboxx2 - bboxx1);
    const float half_w = (bboxx2 - bboxx1) / 2.0f - inset;
    const float half_h = (bboxy2 - bboxy1) / 2.0f - inset;
    if (half_w <= 0.0f || half_h <= 0.0f)
        return;
    glPushMatrix();
    glTranslatef((bboxx1 + bboxx2) / 2.0f, (bboxy1 + bboxy2) / 2.0f, panel_step);
    // Applied after moving to the panel's centre, so zooming keeps that point as its origin.
    zoompan_.apply();
    qel_saved_scissor scissor;
    const qel_rect rect = get_screen_rect();
    // Keeps a zoomed picture 15 units inside the panel's screen rectangle. The max avoids an
    // inverted rectangle on a tiny panel: from 100 to 120 the left edge becomes 115 and the right
    // stays at 115, not 105.
    qel_save_scissor_intersect(scissor, qel_rect(rect.x1 + 15.0f, rect.y1 + 15.0f, std::max(rect.x1 + 15.0f, rect.x2 - 15.0f),
                                                 std::max(rect.y1 + 15.0f, rect.y2 - 15.0f)));
    // The keystone side shows the picture with the partner correction, when that is on; the other
    // side shows it with or without the final effect, as draw chose.
    const unsigned shown = keystone_switch_.get_value() > 0.5f ? keystone_texture_ : texture;
    if (shown && glIsTexture(shown)) {
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        qel_draw_fitted_preview(shown, 0.0f, s, t, qel_rect(-half_w, -half_h, half_w, half_h), w, h);
    }
    qel_restore_scissor(scissor);
    glPopMatrix();
}
