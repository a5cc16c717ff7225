#include "mixer/qel_layer.h"

#include "core/qel_configstore.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "core/qel_number.h"
#include "media/qel_cached_media.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_clip.h"
#include "mixer/qel_layer_settings.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_mixer_text.h"
#include "mixer/qel_track.h"
#include "mixer/qel_trackmanager.h"
#include "core/qel_remote_log.h"
#include "core/qel_xml.h"
#include "widgets/qel_address_resolver.h"
#include "widgets/qel_osc_dispatch.h"
#include "widgets/qel_tween.h"
#include "widgets/qel_undo_history.h"
#include "widgets/qel_widgetreg.h"
#include "widgets/qel_widget_globals.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <utility>
#include <tinyxml.h>

namespace settings = qel_layer_settings;

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

struct shared_entries {
    bool built = false;
    std::vector<std::string> repeat;
    std::vector<std::string> scale;
    std::vector<std::string> blend;
};

shared_entries& entries()
{
    static shared_entries e;
    return e;
}

// The first layer builds the lists every layer's choices point at; later
// changes of the presets or the layer modes reach no layer until restart.
void build_shared_entries()
{
    shared_entries& e = entries();
    if (e.built)
        return;
    e.built = true;
    for (const char* name : {"No rep", "X  rep", "Y  rep", "XY rep"})
        e.repeat.push_back(qel_mixer_translated(name));
    for (const char* name : {"fill", "aspect", "1:1", "pixelwise"})
        e.scale.push_back(qel_mixer_translated(name));
    qel_configref config;
    const std::string presets = config->get_string(settings::path, settings::presets_key, settings::presets_default);
    size_t start = 0;
    for (;;) {
        const size_t end = presets.find('\n', start);
        e.scale.push_back(presets.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (g_trackmanager)
        e.blend = g_trackmanager->layer_mode_names();
}

// A whole token that reads as a base-10 integer.
bool read_integer(const std::string& token, int& out)
{
    if (token.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(token.c_str(), &end, 10);
    if (end == token.c_str() || *end != '\0' || errno == ERANGE || v < -2147483647L - 1 || v > 2147483647L)
        return false;
    out = static_cast<int>(v);
    return true;
}

// "x,y,width,height/label": true with exactly four integers before the "/".
bool parse_preset(std::string text, std::array<int, 4>& region)
{
    const size_t slash = text.find('/');
    if (slash != std::string::npos) {
        text.erase(slash);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.pop_back();
    }
    int count = 0;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        int v = 0;
        if (read_integer(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), v)) {
            if (count < 4)
                region[count] = v;
            ++count;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return count == 4;
}

void set_int_range(qel_intcontrol& c, int lo, int hi)
{
    c.min_value = lo;
    c.max_value = hi;
    c.step = 1;
    c.set_int(c.get_int());
}

// Media size over a pixel region size; a region of no size shows the
// picture at its own size rather than dividing by zero.
double region_factor(double media_size, int region_size)
{
    return region_size > 0 ? media_size / region_size : 1.0;
}
}

const std::vector<std::string>& qel_layer::repeat_mode_entries()
{
    return entries().repeat;
}

const std::vector<std::string>& qel_layer::scale_mode_entries()
{
    return entries().scale;
}

std::string qel_layer::start_blend_mode(const std::vector<std::string>& modes, const char* chosen,
                                        const std::string& older)
{
    if (chosen && std::find(modes.begin(), modes.end(), chosen) != modes.end())
        return chosen;
    return older;
}

const std::vector<std::string>& qel_layer::blend_mode_entries()
{
    return entries().blend;
}

qel_layer::qel_layer()
    : sliders{&opacity, &translation_x, &translation_y, &scale, &scale_xy, &rotation},
      px(false),
      py(false),
      sx(false),
      sy(false),
      region{&px, &py, &sx, &sy},
      right_handle(true),
      left_handle(true)
{
    set_bbox(0.0f, 0.0f, 4.0f, 3.0f);
    set_label("layer - drag to move the picture, double click to reset");

    const qel_ptr<qel_widget> self(this);
    const struct {
        qel_slider_ext* slider;
        int report_id;
        const char* label;
        double lo, hi;
    } faders[] = {
        {&opacity, qel_layer_report_opacity, "Opacity", 0.0, 1.0},
        {&scale, qel_layer_report_scale, "Scale", 0.0, 500.0},
        {&scale_xy, qel_layer_report_scale_xy, "ScaleXY", 0.0, 1.0},
        {&translation_x, qel_layer_report_translation_x, "TranslationX", -1.0, 1.0},
        {&translation_y, qel_layer_report_translation_y, "TranslationY", -1.0, 1.0},
        {&rotation, qel_layer_report_rotation, "Rotation", 0.0, 360.0},
    };
    for (const auto& f : faders) {
        f.slider->set_receiver(self, f.report_id);
        add_child(f.label, f.slider);
        f.slider->set_range(f.lo, f.hi);
    }
    build_shared_entries();
    for (qel_slider_ext* s : sliders) {
        s->set_bboxx2(16.0f);
        s->set_title(s->get_label());
    }
    reset_button.set_bboxx2(6.0f);
    reset_button.set_text(qel_mixer_translated("Reset"));

    const std::vector<std::string>& blend = blend_mode_entries();
    blend_mode_choice.set_elements(&blend);
    blend_mode_choice.set_row_count(4);
    blend_mode_choice.set_bboxx2(9.5f);
    blend_mode_choice.set_receiver(self, qel_layer_report_blend_mode);
    {
        qel_configref config;
        // The chosen mode is looked at without writing a default for it.
        const TiXmlElement misc = config->get_element(settings::path);
        const std::string older =
            config->get_string(settings::path, settings::blend_mode_key, blend.empty() ? "" : blend.front());
        blend_mode_choice.set_selection_by_text(
            start_blend_mode(blend, misc.Attribute(settings::chosen_blend_mode_key), older));
    }
    blend_mode_seen_ = blend_mode_choice.get_selection();
    add_child("Mode", &blend_mode_choice);
    repeat_mode_choice.set_bboxx2(6.0f);
    repeat_mode_choice.set_elements(&repeat_mode_entries());
    repeat_mode_choice.set_row_count(4);
    add_child("RepeatMode", &repeat_mode_choice);
    scale_mode_choice.set_bboxx2(5.0f);
    scale_mode_choice.set_elements(&scale_mode_entries());
    scale_mode_choice.set_row_count(static_cast<int>(scale_mode_entries().size()));
    add_child("ScaleMode", &scale_mode_choice);
    add_child("Chain", &chain_toggle);
    add_child("Reset", &reset_button);
    // The "x" has an address below the track too ("/qel/track/1/layer/1/Remove"),
    // so that dropped onto a controller map's key it is mapped there.
    add_child("Remove", &delete_button);

    reset_button.set_receiver(self, qel_layer_report_reset);
    reset_button.set_undo_snapshot([this] { return snapshot_of_defaults(); });
    chain_toggle.set_receiver(self, qel_layer_report_chain);
    delete_button.set_receiver(self, qel_layer_report_delete);
    delete_button.set_bbox(0.0f, 0.0f, 0.25f, 0.25f);
    // A handle waiting at the box's edge stands for many sizes: a drag of
    // it is undone by the layer, which keeps Scale.
    right_handle.keeps_undo = false;
    left_handle.keeps_undo = false;
    right_handle.set_receiver(self, qel_layer_report_right_handle);
    right_handle.set_bbox(-0.125f, -0.125f, 0.0f, 0.0f);
    left_handle.set_receiver(self, qel_layer_report_left_handle);
    left_handle.set_bbox(0.0f, -0.125f, 0.125f, 0.0f);

    const char* region_names[] = {"PX", "PY", "SX", "SY"};
    for (size_t i = 0; i < region.size(); ++i) {
        region[i]->set_bboxx2(5.25f);
        region[i]->prefix = region_names[i];
        region[i]->shown_prefix = region_names[i];
        add_child(region_names[i], region[i]);
    }
    apply_defaults();
    reset_region();
}

qel_layer::~qel_layer()
{
    if (qel_clip* clip = clip_.raw())
        clip->set_layer(this, false);
    // The preload keeps what was last done with the layer.
    affect_preload();
    if (qel_track* track = track_.raw())
        track->set_chained(this, false);
}

qel_layer_clip_calls qel_layer_clip_members()
{
    qel_layer_clip_calls calls;
    calls.copy_state = [](qel_clip& to, qel_clip& from) { to.copy_from(from); };
    calls.has_same_media = [](qel_clip& clip, const TiXmlElement& element) { return clip.has_same_media(&element); };
    calls.export_parameters = [](qel_clip& clip, const std::string& prefix, std::map<std::string, float>& out) {
        clip.export_parameters(prefix, out);
    };
    calls.on_layer_activated = [](qel_clip& clip) { clip.on_layer_activated(); };
    return calls;
}

qel_layer_clip_calls& qel_layer_clip_side()
{
    static qel_layer_clip_calls calls = qel_layer_clip_members();
    return calls;
}

// --- Placing -------------------------------------------------------------------

void qel_layer::set_clip(qel_clip* clip)
{
    if (qel_clip* old = clip_.raw())
        old->set_layer(this, false);
    if (clip)
        clip->set_layer(this, true);
    clip_ = clip ? qel_ptr<qel_clip>(clip) : qel_ptr<qel_clip>();
    preload_layout_ = clip && clip->get_type() == qel_type_preloadclip;
    if (preload_layout_) {
        // Inside a preload place the panel is as narrow as the place.
        const float w = get_width();
        for (qel_intcontrol* c : region)
            c->set_bboxx2(w);
        repeat_mode_choice.set_bboxx2(2.0f * w);
        blend_mode_choice.set_bboxx2(2.0f * w);
    }
    mark_track_dirty();
}

void qel_layer::set_track(qel_track* track)
{
    track_ = track ? qel_ptr<qel_track>(track) : qel_ptr<qel_track>();
    const qel_ptr<qel_widget> chain(track_);
    for (qel_slider_ext* s : {&scale, &rotation, &translation_y, &translation_x, &opacity, &scale_xy})
        s->set_track(chain);
}

void qel_layer::set_preload(qel_clip* preload)
{
    preload_ = preload ? qel_ptr<qel_clip>(preload) : qel_ptr<qel_clip>();
    on_activated();
}

bool qel_layer::shows_clip(const qel_clip* clip) const
{
    return clip && clip_.raw() == clip;
}

void qel_layer::mark_track_dirty()
{
    if (g_trackmanager)
        g_trackmanager->track_changed(track_.raw());
}

// --- Life cycle ------------------------------------------------------------------

void qel_layer::affect_preload()
{
    qel_clip* preload = preload_.raw();
    if (!preload)
        return;
    bool settings_follow = false, keep_opacity = false, clip_follows = false;
    {
        qel_configref config;
        settings_follow = config->get_bool(settings::path, settings::affect_preload_key, true);
        keep_opacity = config->get_bool(settings::path, settings::affect_preload_no_opacity_key, true);
        clip_follows = config->get_bool(settings::path, settings::clip_affect_preload_key, true);
    }
    const auto& settings_layer_of = qel_mixer_room_hooks().preload_settings_layer;
    qel_layer* kept = settings_follow && settings_layer_of ? settings_layer_of(preload) : nullptr;
    if (kept && kept != this) {
        // A fade of the running layer is not a setting of the preload.
        const float opacity_before = kept->opacity.get_value();
        kept->copy_parameters_from(*this);
        if (keep_opacity)
            kept->opacity.set_value(opacity_before);
    }
    const auto& copy_state = qel_layer_clip_side().copy_state;
    if (clip_follows && clip_ && copy_state)
        copy_state(*preload, *clip_);
}

void qel_layer::on_activated()
{
    if (clip_ && qel_layer_clip_side().on_layer_activated)
        qel_layer_clip_side().on_layer_activated(*clip_);
    const auto& send = qel_mixer_room_hooks().send_to_motor_fader;
    {
        qel_configref config;
        if (!config->get_bool(settings::midi_path, settings::motor_fader_key, settings::motor_fader_default))
            return;
    }
    if (!send)
        return;
    // A controller maps its motor faders to the active layer of the active
    // track, so a one-digit track or slot number stands for "active".
    static const std::regex slot_number("\\/[0-9]\\/");
    qel_ref<qel_address_resolver> resolver;
    for (qel_slider_ext* s : sliders) {
        const std::string address = resolver->address_of(qel_ptr<qel_widget>(s));
        if (address.empty())
            continue;
        send(lower(std::regex_replace(address, slot_number, "/active/")), s->qel_widget::get_value());
    }
}

void qel_layer::raise_clip()
{
    const auto& raise = qel_mixer_room_hooks().raise_clip;
    if (clip_ && raise)
        raise(clip_.raw());
}

void qel_layer::fade_in(int ms)
{
    if (ms == -33) {
        qel_configref config;
        ms = config->get_int(settings::path, settings::fade_ms_key, settings::fade_ms_default);
    }
    if (ms < 101)
        return;
    const float target = get_opacity();
    opacity.set_value(0.0f);
    opacity.get_tween().start(qel_clock_ms, 0.0, 0.0, ms, target, qel_tween_linear);
}

void qel_layer::fade_out_and_leave()
{
    int ms = 0;
    {
        qel_configref config;
        ms = config->get_int(settings::path, settings::fade_ms_key, settings::fade_ms_default);
    }
    if (ms <= 100) {
        release_from_track();
        return;
    }
    opacity.get_tween().start(qel_clock_ms, get_opacity(), 0.0, ms, 0.0, qel_tween_linear);
    char condition[64];
    std::snprintf(condition, sizeof condition, "millis > %ld", static_cast<long>(qel_clock_ms) + ms);
    const qel_ptr<qel_widget> self(this);
    add_conditional_callback(condition, self, qel_layer_report_faded_out, true);
    // Conditions are evaluated only for widgets the pass updates.
    if (g_widgetreg)
        g_widgetreg->add_to_update_set(self);
}

void qel_layer::release_from_track()
{
    if (qel_track* track = track_.raw())
        track->release_layer(this);
}

void qel_layer::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    if (!clip_)
        return;
    switch (e.kind) {
    case qel_mouse_press:
        press_x_ = static_cast<float>(e.x);
        press_y_ = static_cast<float>(e.y);
        press_translation_x_ = translation_x.get_value();
        press_translation_y_ = translation_y.get_value();
        break;
    case qel_mouse_drag: {
        const float w = screen_rect.x2 - screen_rect.x1;
        const float h = screen_rect.y2 - screen_rect.y1;
        if (w == 0.0f || h == 0.0f)
            break;  // not drawn yet: no extent to move by
        // The picture moves with the pointer: across the picture's quad in
        // the box the texture coordinates run 0..u (0..v up), and the
        // mapped translation (twice the fader's value) moves them one for one.
        int rw = 1, rh = 1;
        qel_mixer_render_size(rw, rh);
        rw = std::max(rw, 1);
        rh = std::max(rh, 1);
        const float u = static_cast<float>(rw) / static_cast<float>(qel_next_power_of_two(static_cast<unsigned>(rw)));
        const float v = static_cast<float>(rh) / static_cast<float>(qel_next_power_of_two(static_cast<unsigned>(rh)));
        const qel_rect quad = qel_fitted_preview_rect(qel_rect(bboxx1, bboxy1, bboxx2, bboxy2), 0.0f, rw, rh);
        const float quad_w = w * (quad.x2 - quad.x1) / (bboxx2 - bboxx1);  // pixels
        const float quad_h = h * (quad.y2 - quad.y1) / (bboxy2 - bboxy1);
        if (quad_w <= 0.0f || quad_h <= 0.0f)
            break;
        translation_x.set_value(press_translation_x_ - (static_cast<float>(e.x) - press_x_) / quad_w * 0.5f * u);
        translation_y.set_value(press_translation_y_ - (static_cast<float>(e.y) - press_y_) / quad_h * 0.5f * v);
        update_pivots();
        break;
    }
    case qel_mouse_release:
        // A drag of the picture only moves it, wherever it is let go: the
        // pointer runs on over the rest of the window while the picture
        // follows, and letting go there must not take the layer off its
        // track (the "x" does that).
        break;
    case qel_mouse_double_click:
        // The Reset button's action, and its undo step, which brings back
        // every value the reset set (the layer's own states hold only where
        // the picture stands).
        reset_button.remember_initial_state();
        set_defaults();
        reset_button.remember_state();
        reset_by_double_click_ = true;
        break;
    default:
        break;
    }
}

namespace {
// The handles' squares hang from their points into the picture: the left
// one right of its point, the right one left of it (their boxes are an
// eighth of a layer unit).
constexpr float handle_size = 0.125f;

// A texture plan read as a map of each axis, t' = a t + b; the rotation is
// left out.
struct axis_maps {
    double ax = 1.0, bx = 0.0, ay = 1.0, by = 0.0;
};

axis_maps maps_of(const qel_texture_plan& plan)
{
    double x0 = 0.0, y0 = 0.0, x1 = 1.0, y1 = 1.0;
    // The last call acts first on a coordinate.
    for (int i = plan.count - 1; i >= 0; --i) {
        const qel_texture_step& st = plan.steps[i];
        if (st.kind == qel_texture_step::scale) {
            x0 *= st.x;
            x1 *= st.x;
            y0 *= st.y;
            y1 *= st.y;
        } else if (st.kind == qel_texture_step::translate) {
            x0 += st.x;
            x1 += st.x;
            y0 += st.y;
            y1 += st.y;
        }
    }
    return {x1 - x0, x0, y1 - y0, y0};
}

// The texture coordinate t that now shows what rest_t showed at rest.
double now_showing(double rest_t, double a_rest, double b_rest, double a_now, double b_now)
{
    return (a_rest * rest_t + b_rest - b_now) / a_now;
}
}

qel_layer::picture_frame qel_layer::frame_of_picture(float scale_value)
{
    int rw = 1, rh = 1;
    qel_mixer_render_size(rw, rh);
    rw = std::max(rw, 1);
    rh = std::max(rh, 1);
    const double u = static_cast<double>(rw) / qel_next_power_of_two(static_cast<unsigned>(rw));
    const double v = static_cast<double>(rh) / qel_next_power_of_two(static_cast<unsigned>(rh));
    // The box's quad runs through texture coordinates 0..u and 0..v.
    const qel_rect quad = qel_fitted_preview_rect(qel_rect(bboxx1, bboxy1, bboxx2, bboxy2), 0.0f, rw, rh);
    const placing now{scale_value, scale_xy.get_value(), 0.5f, translation_x.get_value(), translation_y.get_value()};
    const placing rest{0.2f, 0.5f, 0.5f, 0.5f, 0.5f};
    axis_maps m, m0;
    const qel_clip* clip = clip_.raw();
    const qel_cached_media* media = clip ? clip_->get_media() : nullptr;
    if (media && media->width > 0 && media->height > 0) {
        const int tw = bound_texture_w_ > 0 ? bound_texture_w_ : static_cast<int>(qel_next_power_of_two(media->width));
        const int th = bound_texture_h_ > 0 ? bound_texture_h_ : static_cast<int>(qel_next_power_of_two(media->height));
        m = maps_of(plan_texture_matrix(tw, th, now));
        m0 = maps_of(plan_texture_matrix(tw, th, rest));
    } else {
        // No picture to place: the picture stands for the render frame,
        // sized about its centre.
        const auto simple = [u, v](const placing& p) {
            const double s = std::max(p.scale * 5.0, 1e-7);
            const double sxy = std::max(static_cast<double>(p.scale_xy), 1e-7);
            axis_maps a;
            a.ax = 1.0 / (2.0 * sxy * s);
            a.ay = 2.0 * sxy / s;
            a.bx = 0.5 * u + a.ax * (p.translation_x * 2.0 - 1.0 - 0.5 * u);
            a.by = 0.5 * v + a.ay * (p.translation_y * 2.0 - 1.0 - 0.5 * v);
            return a;
        };
        m = simple(now);
        m0 = simple(rest);
    }
    const double left = now_showing(0.0, m0.ax, m0.bx, m.ax, m.bx);
    const double right = now_showing(u, m0.ax, m0.bx, m.ax, m.bx);
    const double top = now_showing(v, m0.ay, m0.by, m.ay, m.by);
    const auto box_x = [&](double t) { return static_cast<float>(quad.x1 + (quad.x2 - quad.x1) * t / u); };
    const auto box_y = [&](double t) { return static_cast<float>(quad.y1 + (quad.y2 - quad.y1) * t / v); };
    return {box_x(std::min(left, right)), box_x(std::max(left, right)), box_y(top), quad};
}

qel_layer::handle_spots qel_layer::handle_spots_now()
{
    const picture_frame f = frame_of_picture(scale.get_value());
    const auto within = [](float x, float lo, float hi) { return std::min(std::max(x, lo), hi); };
    // A corner beyond the output's frame in the box (where the picture is
    // cut off): the handle waits at its edge, whole, where the pointer can
    // still take it.
    const qel_rect q = f.shown;
    return {within(f.left, q.x1, q.x2 - handle_size), within(f.right, q.x1 + handle_size, q.x2),
            within(f.top, q.y1 + handle_size, q.y2)};
}

qel_rect qel_layer::delete_button_place() const
{
    // A sixteenth of a unit apart, so its bevel does not run into the box's
    // outline.
    const float x1 = bboxx2 + 0.0625f;
    const float y2 = bboxy2;
    const float w = delete_button.bboxx2 - delete_button.bboxx1, h = delete_button.bboxy2 - delete_button.bboxy1;
    return {x1, y2 - h, x1 + w, y2};
}

void qel_layer::place_handles()
{
    const handle_spots at = handle_spots_now();
    left_handle.transX = at.left_x;
    right_handle.transX = at.right_x;
    left_handle.transY = at.y;
    right_handle.transY = at.y;
}

void qel_layer::on_child_changed(const qel_value_event& e)
{
    const int sender = static_cast<int>(e.sender_id);
    // Every change of a fader reports here, whatever made it (the mouse, a
    // typed value, a remote message, a route, undo, a load, a patch's tween,
    // a chained layer): the handles follow the picture at once. What moves
    // the picture without a report (the render size, the scale mode) the
    // panel's drawing catches.
    if (slider_by_report_id(sender))
        place_handles();
    if (!clip_)
        return;
    const int kind = static_cast<int>(e.kind);
    switch (sender) {
    case qel_layer_report_reset:
        // The button's own undo step takes the Reset back; a state of the
        // layer recorded here would be a second one, and stale.
        if (kind == qel_mouse_release)
            set_defaults();
        break;
    case qel_layer_report_right_handle:
    case qel_layer_report_left_handle: {
        const qel_pivot& handle = sender == qel_layer_report_right_handle ? right_handle : left_handle;
        if (kind == qel_mouse_press) {
            pressed_handle_ = &handle;
            pressed_handle_x_ = handle.transX;
            pressed_scale_ = scale.get_value();
            if (get_id() >= 0)
                begin_gesture(this);
        }
        if (kind == qel_mouse_drag || kind == qel_mouse_release)
            scale_from_handle(handle);
        if (kind == qel_mouse_release) {
            // One undo step brings back the Scale the press found; a click
            // that changed nothing is none.
            if (pressed_handle_ && scale.get_value() == pressed_scale_)
                drop_gesture();
            else
                remember_layer_state();
            pressed_handle_ = nullptr;
        }
        break;
    }
    case qel_layer_report_blend_mode:
        if (kind == qel_mouse_release) {
            blend_mode_seen_ = get_blend_mode();
            mark_track_dirty();
        }
        break;
    case qel_layer_report_delete:
        if (kind == qel_mouse_release)
            fade_out_and_leave();
        break;
    case qel_layer_report_faded_out:
        release_from_track();
        break;
    default:
        break;
    }
    if (qel_track* track = track_.raw())
        track->set_chained(this, chain_toggle.qel_widget::get_value() > 0.5f);
}

// --- Remote control --------------------------------------------------------------

namespace {
// A remote load that makes no clip says why in the remote log: the layer
// then shows nothing, as after a load of a place number that names no
// place. A clip without media would draw the null texture, black, over
// every layer below it on the output.
void log_no_clip(const std::string& what, const std::string& why)
{
    const std::string& address = qel_osc_dispatch_address();
    qel_log_remote("remote load made no clip", "OSC \"load\" of " + what + (address.empty() ? "" : " to " + address) +
                                                   ": " + why + "; the layer is left without a clip");
}

// The clip for a media path that came over OSC, or null. Opening files on
// another machine's word is off unless the OSC controller's switch allows it.
qel_clip* clip_for_remote_path(const std::string& path)
{
    const qel_mixer_hooks& hooks = qel_mixer_room_hooks();
    if (!hooks.remote_file_loads_allowed || !hooks.remote_file_loads_allowed()) {
        qel_log_remote("remote load refused",
                       "OSC \"load\" refused for \"" + path +
                           "\": opening media files by remote control is switched off");
        return nullptr;
    }
    qel_cached_media* media =
        g_mediamanager ? g_mediamanager->open_media(path, false, false, qel_media_open_origin::remote) : nullptr;
    if (!media) {
        log_no_clip("\"" + path + "\"", "the file could not be opened as media");
        return nullptr;
    }
    return hooks.new_clip_for_media ? hooks.new_clip_for_media(media) : nullptr;
}

qel_clip* clip_for_remote_place(const qel_osc_argument& a)
{
    const double n = a.type == 'f' ? static_cast<double>(a.f) : static_cast<double>(a.i);
    const auto& clone = qel_mixer_room_hooks().clone_preload_place;
    // A place number beyond an int names no place.
    const std::optional<int> place = qel_int_within(n);
    qel_clip* clip = place && clone ? clone(*place) : nullptr;
    if (!clip)
        log_no_clip(place ? "preload place " + std::to_string(*place) : std::string("a place number beyond any place"),
                    "no such place holds media");
    return clip;
}
}

bool qel_layer::handle_osc_message(const std::vector<qel_osc_argument>& args, const std::string& text)
{
    if (args.empty()) {
        set_value(0.0f);
        return true;
    }
    const size_t first = text.empty() ? 0 : 1;
    if (first >= args.size())
        return false;
    const qel_osc_argument& command = args[first];
    if (command.type == 'f' || command.type == 'i')
        return qel_widget::handle_osc_message(args, text);
    if (command.type != 's')
        return false;
    if (lower(command.s) == "preview") {
        double u = 1.0, v = 1.0;
        if (clip_) {
            if (const qel_cached_media* media = clip_->get_media()) {
                u = media->u_scale;
                v = media->v_scale;
            }
        }
        send_preview(args, text, u, v, 80);
        return true;
    }
    if (command.s != "load")
        return false;

    mark_track_dirty();
    if (qel_clip* old = clip_.raw()) {
        old->set_layer(this, false);
        clip_ = nullptr;
    }
    {
        qel_configref config;
        repeat_mode_choice.set_selection(
            config->get_int(settings::path, settings::repeat_mode_key, settings::repeat_mode_default));
    }
    qel_clip* clip = nullptr;
    if (first + 1 < args.size()) {
        const qel_osc_argument& what = args[first + 1];
        if (what.type == 'f' || what.type == 'i')
            clip = clip_for_remote_place(what);
        else if (what.type == 's')
            clip = clip_for_remote_path(what.s);
    }
    if (clip) {
        clip_ = qel_ptr<qel_clip>(clip);
        clip->set_layer(this, true);
    }
    return true;
}

// --- Controls -------------------------------------------------------------------

void qel_layer::apply_defaults()
{
    set_defaults();
    remember_layer_state();
}

qel_restorer qel_layer::snapshot_of_defaults()
{
    const qel_restorer faders =
        qel_snapshot_of_faders({&rotation, &translation_y, &translation_x, &opacity, &scale, &scale_xy});
    const float chain = chain_toggle.qel_widget::get_value();
    const int scale_mode = scale_mode_choice.get_selection();
    const int repeat_mode = repeat_mode_choice.get_selection();
    std::array<int, 4> region_values{};
    for (size_t i = 0; i < region.size(); ++i)
        region_values[i] = region[i]->get_int();
    return [this, faders, chain, scale_mode, repeat_mode, region_values] {
        faders();
        chain_toggle.set_value(chain);
        scale_mode_choice.set_selection(scale_mode);
        repeat_mode_choice.set_selection(repeat_mode);
        for (size_t i = 0; i < region.size(); ++i)
            region[i]->set_int(region_values[i]);
        update_pivots();
    };
}

void qel_layer::set_defaults()
{
    qel_configref config;
    const struct {
        qel_slider_ext* slider;
        float value;
    } rest[] = {
        {&rotation, 0.5f},
        {&translation_y, 0.5f},
        {&translation_x, 0.5f},
        {&opacity, static_cast<float>(config->get_double(settings::path, settings::opacity_key,
                                                          settings::opacity_default))},
        {&scale, 0.2f},
        {&scale_xy, 0.5f},
    };
    for (const auto& r : rest)
        r.slider->set_value(r.value);
    chain_toggle.set_value(0.0f);
    for (const auto& r : rest)
        r.slider->set_value2(r.value);
    reset_region();
    scale_mode_choice.set_selection(config->get_int(settings::path, settings::scale_mode_key,
                                                    settings::scale_mode_default));
    repeat_mode_choice.set_selection(config->get_int(settings::path, settings::repeat_mode_key,
                                                     settings::repeat_mode_default));
    update_pivots();
}

// --- Scale handles ----------------------------------------------------------------

void qel_layer::update_pivots()
{
    place_handles();
    affect_preload();
}

void qel_layer::scale_from_handle(const qel_pivot& handle)
{
    const bool right = &handle == &right_handle;
    // A handle still where the current Scale puts it (pressed and let go
    // without a move) asks for no change: measured back, it would give a
    // Scale off by rounding, or the floor's width instead of 0.
    const handle_spots at = handle_spots_now();
    if (handle.transX == (right ? at.right_x : at.left_x))
        return;
    // The picture's edge moves in proportion to Scale, out from the line it
    // shrinks to (Scale 0).
    const picture_frame one = frame_of_picture(0.2f), two = frame_of_picture(0.4f);
    const float edge_one = right ? one.right : one.left;
    const float step = (right ? two.right : two.left) - edge_one;  // per 0.2 of Scale
    if (step == 0.0f || !std::isfinite(step))
        return;
    const float centre = edge_one - step;
    float value = 0.2f * std::fabs((handle.transX - centre) / step);
    // A handle taken where it waited at the box's edge, short of the
    // picture's corner, scales the picture by how far it is drawn in or
    // out, so the picture does not jump to the handle.
    if (pressed_handle_ == &handle && std::fabs(pressed_handle_x_ - centre) > 1e-4f)
        value = pressed_scale_ * std::fabs((handle.transX - centre) / (pressed_handle_x_ - centre));
    scale.set_value(value);
    update_pivots();
}

// --- Undo -----------------------------------------------------------------------------

qel_layerstate qel_layer::get_state()
{
    return {translation_x.get_value(), translation_y.get_value(), scale.get_value()};
}

void qel_layer::set_state(qel_layerstate state)
{
    scale.set_value(state.scale);
    translation_x.set_value(state.translation_x);
    translation_y.set_value(state.translation_y);
    update_pivots();
}

void qel_layer::remember_state()
{
    // A double click's reset was recorded as the Reset button's step.
    if (std::exchange(reset_by_double_click_, false)) {
        drop_gesture();
        return;
    }
    remember_layer_state();
}

void qel_layer::remember_layer_state()
{
    // Applying an undone state must not be recorded as a new change (that
    // would throw away the redo side), and a layer the registry does not
    // hold has no history to keep.
    if (qel_undo_history::is_stepping() || get_id() < 0)
        return;
    remember(this);
}

// --- Persistence ------------------------------------------------------------------------

namespace {
// The stored faders, in the order they are written and read.
struct stored_fader {
    const char* child;
    qel_slider_ext qel_layer::*slider;
};
constexpr stored_fader stored_faders[] = {
    {"slider_opacity", &qel_layer::opacity},         {"slider_scale", &qel_layer::scale},
    {"slider_scaleratio", &qel_layer::scale_xy},     {"slider_rotation", &qel_layer::rotation},
    {"slider_translationX", &qel_layer::translation_x}, {"slider_translationY", &qel_layer::translation_y},
};
constexpr const char* blend_mode_child = "listbox_mode";

int int_attribute(const TiXmlElement* e, const char* name, int missing)
{
    int v = 0;
    return e->QueryIntAttribute(name, &v) == TIXML_SUCCESS ? v : missing;
}

// The element a control wrote inside its wrapper child; null when the
// wrapper or the element is missing (a hand-edited or cut-off file).
const TiXmlElement* stored_control(const TiXmlElement* layer, const char* child)
{
    const TiXmlElement* wrapper = layer->FirstChildElement(child);
    return wrapper ? wrapper->FirstChildElement() : nullptr;
}
}

void qel_layer::save_xml(TiXmlElement* parent)
{
    qel_clip* clip = clip_.raw();
    if (!clip || !parent)
        return;
    clip->save_xml(parent);
    TiXmlElement layer("Layer");
    char clip_id[32];
    std::snprintf(clip_id, sizeof clip_id, "%.6d", clip->get_id());
    layer.SetAttribute("clipid", clip_id);
    layer.SetAttribute("positioninstack", position_in_stack_);
    layer.SetAttribute("transformsetmember", chain_toggle.qel_widget::get_value() > 0.5f ? 1 : 0);
    layer.SetAttribute("enumerate_scalemode", scale_mode_choice.get_selection());
    layer.SetAttribute("enumerate_repeatmode", repeat_mode_choice.get_selection());
    layer.SetAttribute("media_posx", px.get_int());
    layer.SetAttribute("media_posy", py.get_int());
    layer.SetAttribute("media_sizex", sx.get_int());
    layer.SetAttribute("media_sizey", sy.get_int());
    for (const stored_fader& f : stored_faders) {
        TiXmlElement wrapper(f.child);
        (this->*f.slider).save_xml(&wrapper);
        layer.InsertEndChild(wrapper);
    }
    TiXmlElement mode(blend_mode_child);
    blend_mode_choice.save_xml(&mode);
    layer.InsertEndChild(mode);
    qel_widget::save_xml(&layer);
    parent->InsertEndChild(layer);
}

void qel_layer::load_xml(const TiXmlElement* element, int generation)
{
    if (!element)
        return;
    qel_widget::load_xml(element->FirstChildElement("InnerWidget"), generation);
    // The clip was read before the layer in the same load; attaching through
    // set_clip lets the previous clip forget this layer.
    const int stored_clip = int_attribute(element, "clipid", 0);
    if (g_widgetreg) {
        const qel_ptr<qel_widget> found = g_widgetreg->find_loaded(stored_clip, generation);
        if (qel_clip* clip = dynamic_cast<qel_clip*>(found.raw()))
            set_clip(clip);
    }
    position_in_stack_ = int_attribute(element, "positioninstack", -33);
    chain_toggle.set_value(static_cast<float>(int_attribute(element, "transformsetmember", 0)));
    scale_mode_choice.set_selection(int_attribute(element, "enumerate_scalemode", 0));
    repeat_mode_choice.set_selection(int_attribute(element, "enumerate_repeatmode", 0));
    px.set_int(int_attribute(element, "media_posx", 0));
    py.set_int(int_attribute(element, "media_posy", 0));
    sx.set_int(int_attribute(element, "media_sizex", 0));
    sy.set_int(int_attribute(element, "media_sizey", 0));
    if (sx.get_int() == 0 && sy.get_int() == 0)
        reset_region();
    for (const stored_fader& f : stored_faders)
        if (const TiXmlElement* stored = stored_control(element, f.child))
            (this->*f.slider).load_xml(stored, generation);
    if (const TiXmlElement* stored = stored_control(element, blend_mode_child))
        blend_mode_choice.load_xml(stored, generation);
    update_pivots();
    remember_layer_state();
}

void qel_layer::morph_from_xml(const TiXmlElement* element)
{
    if (!element)
        return;
    for (const stored_fader& f : stored_faders)
        tween_slider_from_xml(this->*f.slider, f.child, element);
    update_pivots();
}

void qel_layer::tween_slider_from_xml(qel_slider_ext& slider, const char* child, const TiXmlElement* element)
{
    const TiXmlElement* stored = stored_control(element, child);
    if (!stored)
        return;
    qel_slider scratch;
    scratch.load_xml(stored, get_load_generation());
    slider.get_tween().start(qel_clock_ms, slider.qel_widget::get_value(), 0.0, 1000.0, scratch.get_value(),
                             qel_tween_linear);
}

bool qel_layer::has_same_media(const TiXmlElement* clip_element)
{
    const auto& same = qel_layer_clip_side().has_same_media;
    return clip_ && clip_element && same && same(*clip_, *clip_element);
}

void qel_layer::export_parameters(const std::string& prefix, std::map<std::string, float>& out)
{
    if (!clip_)
        return;
    out[prefix + "opacity"] = opacity.get_value();
    out[prefix + "scale"] = scale.get_value();
    out[prefix + "scalexy"] = scale_xy.get_value();
    out[prefix + "translationx"] = translation_x.get_value();
    out[prefix + "translationy"] = translation_y.get_value();
    out[prefix + "rotation"] = rotation.get_value();
    out[prefix + "reset"] = reset_button.get_value();
    if (const auto& clip_values = qel_layer_clip_side().export_parameters)
        clip_values(*clip_, prefix + "clip/", out);
}

void qel_layer::copy_parameters_from(qel_layer& other)
{
    if (&other == this)
        return;
    for (qel_slider_ext qel_layer::*f : {&qel_layer::rotation, &qel_layer::translation_y, &qel_layer::translation_x,
                                         &qel_layer::opacity, &qel_layer::scale, &qel_layer::scale_xy})
        (this->*f).set_value((other.*f).get_value());
    blend_mode_choice.set_selection(other.blend_mode_choice.get_selection());
    scale_mode_choice.set_selection(other.scale_mode_choice.get_selection());
    repeat_mode_choice.set_selection(other.repeat_mode_choice.get_selection());
    for (size_t i = 0; i < region.size(); ++i)
        region[i]->set_int(other.region[i]->get_int());
    update_pivots();
    remember_layer_state();
}

void qel_layer::reset_region()
{
    int mw = 0, mh = 0;
    if (clip_) {
        if (const qel_cached_media* media = clip_->get_media()) {
            mw = static_cast<int>(media->width);
            mh = static_cast<int>(media->height);
        }
    }
    int w = 1, h = 1;
    qel_mixer_render_size(w, h);
    // The values go in before the ranges change, so each is clamped to the
    // range it had.
    px.set_int(0);
    py.set_int(0);
    sx.set_int(mw);
    sy.set_int(mh);
    const int across = std::max(mw, w);
    const int up = std::max(mh, h);
    set_int_range(px, -across, across);
    set_int_range(py, -up, up);
    set_int_range(sx, 0, 4 * across);
    set_int_range(sy, 0, 4 * up);
}

float qel_layer::get_opacity()
{
    return opacity.get_value();
}

void qel_layer::render_clip()
{
    if (clip_)
        clip_->render();
}

// --- The texture matrix ------------------------------------------------------------

qel_texture_plan qel_layer::plan_texture_matrix(int tw, int th)
{
    return plan_texture_matrix(tw, th,
                               {scale.get_value(), scale_xy.get_value(), rotation.get_value(),
                                translation_x.get_value(), translation_y.get_value()});
}

qel_texture_plan qel_layer::plan_texture_matrix(int tw, int th, const placing& at)
{
    qel_texture_plan plan;
    qel_clip* clip = clip_.raw();
    const qel_cached_media* media = clip->get_media();
    int w = 1, h = 1;
    qel_mixer_render_size(w, h);
    const double pw = qel_next_power_of_two(static_cast<unsigned>(w));
    const double ph = qel_next_power_of_two(static_cast<unsigned>(h));
    // A preload clip that is not live renders at a reduced size: the render
    // width halved until it is 512 at most.
    double w2 = w, h2 = h;
    if (clip->get_type() == qel_type_preloadclip && !clip->preload_is_live()) {
        const double d = qel_preload_divisor(w);
        w2 /= d;
        h2 /= d;
    }
    const double mw = media->width, mh = media->height;
    const float u = media->u_scale, v = media->v_scale;
    const double a = pw / tw, b = ph / th;
    using step = qel_texture_step;

    plan.add(step::scale, a, b, 1.0);
    plan.add(step::translate, 0.5 * u / a, 0.5 * v / b, 0.0);
    const float sxy = std::max(at.scale_xy, 1e-7f);
    plan.add(step::scale, 1.0f / (2.0f * sxy), 2.0f * sxy, 1.0);
    const float s = at.scale * 5.0f;
    if (s < 1e-7)
        plan.add(step::scale, 1e7, 1e7, 1.0);
    else
        plan.add(step::scale, 1.0f / s, 1.0f / s, 1.0);
    // The rotation runs where a unit is the same number of pixels both ways.
    const float r = static_cast<float>(ph) / static_cast<float>(pw);
    plan.add(step::scale, r, 1.0, 1.0);
    plan.add(step::rotate, at.rotation * 360.0f - 180.0f, 0.0, 0.0);
    plan.add(step::scale, 1.0f / r, 1.0, 1.0);

    int mode = scale_mode_choice.get_selection();
    if (mode > qel_scale_pixelwise) {
        std::array<int, 4> preset{};
        const auto& names = scale_mode_entries();
        if (mode < static_cast<int>(names.size()) && parse_preset(names[mode], preset)) {
            for (size_t i = 0; i < region.size(); ++i)
                region[i]->set_int(preset[i]);
            mode = qel_scale_pixelwise;
        } else {
            mode = qel_scale_one_to_one;
        }
    }
    switch (mode) {
    case qel_scale_fill:
        plan.add(step::scale, mw / w2, mh / h2, 1.0);
        break;
    case qel_scale_aspect: {
        const float target_aspect = static_cast<float>(w) / static_cast<float>(h);
        const float media_aspect = static_cast<float>(mw) / static_cast<float>(mh);
        const double k = target_aspect / media_aspect > 1.0f ? mh / h2 : mw / w2;
        plan.add(step::scale, k, k, 1.0);
        break;
    }
    case qel_scale_pixelwise:
        plan.add(step::scale, region_factor(mw, sx.get_int()), region_factor(mh, sy.get_int()), 1.0);
        break;
    default:
        break;
    }
    plan.add(step::translate, -0.5 * u / a, -0.5 * v / b, 0.0);
    plan.add(step::translate, at.translation_x * 2.0f - 1.0f, at.translation_y * 2.0f - 1.0f, 0.0);
    if (mode == qel_scale_pixelwise)
        plan.add(step::translate, -(px.get_int() + (sx.get_int() - mw) * 0.5) / pw,
                 -(py.get_int() + (sy.get_int() - mh) * 0.5) / ph, 0.0);
    else
        plan.add(step::translate, -(w2 - mw) * 0.5 / pw, -(h2 - mh) * 0.5 / ph, 0.0);
    return plan;
}
