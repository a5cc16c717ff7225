// The track's GL side: building the blend program, the per-frame composite
// of its layers and its panel. Main thread, main context current.
#include "mixer/qel_track.h"

#include "core/qel_gl.h"
#include "media/qel_cached_media.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "media/qel_texturepool.h"
#include "mixer/qel_clip.h"
#include "mixer/qel_gl_program_check.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_patch.h"
#include "mixer/qel_trackmanager.h"
#include "platform/qel_framebuffer.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>
#include <GL/glx.h>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {
// The statement of the first layer mode in the shipped table: at opacity 1
// over an opaque picture it yields the picture itself. A table whose first
// mode says anything else is always drawn.
constexpr const char* qel_layer_mode_copy_code = "BUFCOL = mix(BUFCOL, LAYCOL, OPACITY*LAYCOL.a);";

void set_uniform(unsigned program, const std::string& name, int i)
{
    const GLint at = glGetUniformLocation(program, name.c_str());
    if (at != -1)
        glUniform1i(at, i);
}

// A movie (movies are shown opaque) through its display step alone: every
// pixel of the clip's picture is opaque, whatever the frame.
bool picture_is_opaque(const qel_clip& clip)
{
    qel_cached_media* media = clip.get_media();
    if (!media || media->getKind() != qel_media_kind::movie || media->has_alpha)
        return false;
    const std::vector<std::string>& effects = clip.get_effect_list();
    return std::all_of(effects.begin(), effects.end(),
                       [](const std::string& e) { return e == qel_clip::no_effect; });
}

// Whether the layer places its clip's picture one to one on the render of
// w x h: the picture's texture is as large as the render's, and binding it
// leaves the texture matrix the identity (every placement neutral). Leaves
// unit 0 as it found it.
bool placed_one_to_one(qel_layer& layer, GLuint picture, int w, int h)
{
    glActiveTexture(GL_TEXTURE0);
    GLint bound = 0, tw = 0, th = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, picture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    bool one_to_one = static_cast<unsigned>(tw) == qel_next_power_of_two(static_cast<unsigned>(w)) &&
                      static_cast<unsigned>(th) == qel_next_power_of_two(static_cast<unsigned>(h));
    if (one_to_one && layer.bind_clip_texture()) {
        GLdouble m[16];
        glGetDoublev(GL_TEXTURE_MATRIX, m);
        // To a millionth of a texel of the largest texture.
        constexpr double tolerance = 1e-6 / 16384.0;
        for (int i = 0; i < 16; ++i)
            one_to_one = one_to_one && std::fabs(m[i] - (i % 5 == 0 ? 1.0 : 0.0)) <= tolerance;
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        qel_unbind_unit_sampler();
    } else {
        one_to_one = false;
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    return one_to_one;
}

// The top layer's clip picture when drawing the track would yield it
// unchanged; 0 otherwise.
unsigned picture_as_it_is(qel_track& track, int w, int h)
{
    if (track.used_slot_count() == 0 || !g_trackmanager || !g_mediamanager)
        return 0;
    // The layers are blended bottom up, the highest slot last. In the first
    // mode at full opacity an opaque picture replaces whatever the layers
    // below made of the blend, so only the top layer is seen: with a movie
    // on top, the movies below it (two on a track is the common set-up)
    // cost no pass of their own here.
    qel_layer* top = nullptr;
    for (int slot = qel_track::get_slot_count() - 1; slot >= 0 && !top; --slot)
        top = track.get_layer(slot).raw();
    if (!top || top->get_opacity() < 1.0f || top->get_blend_mode() != 0)
        return 0;
    const std::vector<std::string>& modes = g_trackmanager->layer_mode_code();
    if (modes.empty() || modes.front() != qel_layer_mode_copy_code)
        return 0;
    qel_clip* clip = top->get_clip().raw();
    if (!clip || !clip->has_picture() || !picture_is_opaque(*clip))
        return 0;
    const GLuint picture = clip->get_output_texture();
    if (!picture || picture == g_mediamanager->null_texture() || !glIsTexture(picture) ||
        !placed_one_to_one(*top, picture, w, h))
        return 0;
    return picture;
}
}

void qel_track::compile()
{
    dirty_ = false;
    fragment_source_ = fragment_text();
    delete_gl_program(program_, vertex_shader_, fragment_shader_);
    ++compile_count_;
    // A failed link is reported; the track keeps drawing with the program
    // (black) until its next change.
    make_gl_program("qel_track::compile", vertex_text(), fragment_source_, program_, vertex_shader_, fragment_shader_);
}

void qel_track::composite()
{
    // Nothing to draw with outside a context (a track made without one).
    if (!glXGetCurrentContext() || !g_mediamanager)
        return;
    if (dirty_)
        compile();
    if (!framebuffer_)
        framebuffer_ = std::make_unique<qel_framebuffer>();
    int w = 0, h = 0;
    qel_mixer_render_size(w, h);
    if (!shows_anything()) {
        // Every layer mode weighs its layer by the layer's opacity, so the
        // picture is the opaque black the blend starts from: no pass.
        texture_ = blank_texture();
        return;
    }

    // A pass that would only copy the top layer's picture is left out: the
    // track shows that picture itself.
    if (const unsigned picture = picture_as_it_is(*this, w, h)) {
        texture_ = picture;
        return;
    }

    // The target first: making a pool texture binds it on the active unit,
    // which must not replace a layer's texture bound below. So is the clear
    // texel of layers without a picture (made once).
    texture_ = g_mediamanager->get_texture(w, h, qel_usage::per_frame, qel_texture_type::raw, GL_RGBA);
    const unsigned clear = clear_texture();

    qel_saved_gl_buffers saved;
    qel_push_gl_state(saved);
    glUseProgram(program_);
    for (int i = 0; i < slot_count; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        glEnable(GL_TEXTURE_2D);
        qel_layer* layer = slots_[i].raw();
        const std::string n = std::to_string(i);
        if (!layer || !layer->get_clip()) {
            glDisable(GL_TEXTURE_2D);
            continue;
        }
        set_uniform(program_, "L" + n, i);
        // A layer with no picture to show (its media missing, a movie before
        // its first picture) adds nothing, whatever its place: it samples a
        // clear texel at opacity 0, which leaves every mode's blend below it
        // as it was. The null texture would be opaque black over everything.
        const bool picture = layer->get_clip()->has_picture() && layer->bind_clip_texture();
        if (!picture)
            glBindTexture(GL_TEXTURE_2D, clear);
        const GLint opacity = glGetUniformLocation(program_, ("opacityL" + n).c_str());
        if (opacity != -1)
            glUniform1f(opacity, picture ? layer->get_opacity() : 0.0f);
    }
    glActiveTexture(GL_TEXTURE0);

    framebuffer_->bind();
    framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0, texture_);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, w, h);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The program writes whole pixels; the interface's blending must not
    // mix them with the cleared black.
    glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glOrtho(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    qel_set_color(qel_col_black);
    float s = 1.0f, t = 1.0f;
    render_texcoord_scale(s, t);
    qel_draw_fullscreen_quad(slot_count, s, t);
    qel_framebuffer::disable();
    qel_pop_gl_state(saved);
    qel_reset_texture_units();
    glUseProgram(0);
}

unsigned qel_track::one_texel_texture(unsigned& texture, float alpha)
{
    if (texture)
        return texture;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    texture = g_mediamanager->get_texture(1, 1, qel_usage::held, qel_texture_type::raw, GL_RGBA);
    const unsigned none = g_mediamanager->null_texture();
    if (texture == none) {
        // The pool could not make one: never draw into the shared null
        // texture; asked again next time.
        texture = 0;
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        return none;
    }
    // The one texel wherever it is sampled, also beyond its edges.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    qel_saved_gl_buffers saved;
    qel_push_gl_state(saved);
    if (!framebuffer_)
        framebuffer_ = std::make_unique<qel_framebuffer>();
    framebuffer_->bind();
    framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0, texture);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, alpha);
    glClear(GL_COLOR_BUFFER_BIT);
    qel_framebuffer::disable();
    qel_pop_gl_state(saved);
    return texture;
}

unsigned qel_track::blank_texture()
{
    return one_texel_texture(blank_texture_, 1.0f);
}

unsigned qel_track::clear_texture()
{
    return one_texel_texture(clear_texture_, 0.0f);
}

bool qel_track::shows_anything()
{
    for (const qel_ptr<qel_layer>& slot : slots_) {
        qel_layer* layer = slot.raw();
        if (layer && layer->get_clip() && layer->get_clip()->has_picture() && layer->get_opacity() > 0.0f)
            return true;
    }
    return false;
}

void qel_track::update_preview()
{
    composite();
    if (texture_)
        render_preview(texture_, 128, 128);
}

void qel_track::draw()
{
    maintain_layer_pool(false);
    const bool active = g_trackmanager && g_trackmanager->is_active_track(this);
    const qel_color background = active ? qel_color{0.3f, 0.0f, 0.0f, 1.0f} : qel_color{0.15f, 0.15f, 0.15f, 1.0f};
    qel_set_color(background);
    qel_widget::draw();

    // Each part a little nearer than the one before.
    qel_gl_lift picture_lift;
    const float fw = fader_.get_width();
    const qel_rect picture(bboxx1 + 2.0f * fw, bboxy1 + 2.0f * fw + 0.11f, bboxx2 - 2.0f * fw, bboxy2 - 2.0f * fw);
    if (texture_) {
        int w = 0, h = 0;
        qel_mixer_render_size(w, h);
        float s = 1.0f, t = 1.0f;
        render_texcoord_scale(s, t);
        qel_set_color(qel_col_white);
        qel_draw_fitted_preview(texture_, 0.0f, s, t, picture, w, h);
    }

    qel_gl_lift controls_lift(1.0f);
    glPushMatrix();
    glTranslatef(picture.x1, picture.y1, 0.0f);
    glScalef(0.085f, 0.1f, 1.0f);
    glTranslatef(0.0f, -1.5f * crossfade_switch_.get_height(), 0.0f);
    qel_set_color(qel_color{0.35f, 0.35f, 0.35f, 1.0f});
    crossfade_switch_.draw_with_outline();
    glTranslatef(1.1f * crossfade_switch_.get_width(), 0.0f, 0.0f);
    if (!wipe_names_.empty())
        mode_choice_.draw();
    glPopMatrix();

    qel_gl_lift text_lift;
    if (active && g_gltext) {
        qel_set_color(qel_color{0.95f, 0.95f, 0.95f, 1.0f});
        glRasterPos2f(bboxx1 + 0.15f, bboxy2 - 0.15f);
        g_gltext->print("Track " + std::to_string(g_trackmanager->index_of_track(this) + 1) + " active", 8);
    }

    qel_gl_lift fader_lift;
    qel_set_color(qel_color{0.35f, 0.35f, 0.35f, 1.0f});
    glPushMatrix();
    glTranslatef(bboxx2 - 1.5f * fw, 0.05f, 0.0f);
    fader_.draw();
    glPopMatrix();
}

void qel_track::paint_patch_preview(int n, int i, qel_patch& patch)
{
    update_preview();
    const unsigned target = patch.preview_texture();
    if (n <= 0 || !target || !get_preview_texture() || !framebuffer_ || !g_mediamanager)
        return;
    GLint W = 0, H = 0;
    glBindTexture(GL_TEXTURE_2D, target);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &W);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &H);
    glBindTexture(GL_TEXTURE_2D, 0);
    const int w = W / n;
    if (w <= 0 || H <= 0)
        return;

    const unsigned strip =
        g_mediamanager->get_texture(W, H, qel_usage::per_frame, qel_texture_type::raw, GL_RGBA);
    qel_saved_gl_buffers saved;
    qel_push_gl_state(saved);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    framebuffer_->bind();
    framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0, strip);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, w, H);
    glMatrixMode(GL_PROJECTION);
    glOrtho(bboxx1, bboxx2, bboxy1, bboxy2, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);

    // The preview holds the render picture in the same part of its texture
    // as the composite does.
    float s = 1.0f, t = 1.0f;
    render_texcoord_scale(s, t);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, get_preview_texture());
    qel_set_color(qel_col_white);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(bboxx1, bboxy1);
    glTexCoord2f(0.0f, t);
    glVertex2f(bboxx1, bboxy2);
    glTexCoord2f(s, t);
    glVertex2f(bboxx2, bboxy2);
    glTexCoord2f(s, 0.0f);
    glVertex2f(bboxx2, bboxy1);
    glEnd();

    glBindTexture(GL_TEXTURE_2D, target);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, i * w, 0, 0, 0, w, H);
    glBindTexture(GL_TEXTURE_2D, 0);
    qel_framebuffer::disable();
    qel_pop_gl_state(saved);
}
