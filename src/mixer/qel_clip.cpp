// The clip's model, playback and the snapshot its workers read; no GL here
// (rendering and drawing are in qel_clip_gl.cpp).
#include "mixer/qel_clip.h"
#include "media/qel_filecache_settings.h"
#include "mixer/qel_clip_settings_panel.h"

#include "core/qel_configstore.h"
#include "core/qel_frameclock.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "media/qel_cached_media.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_effectregistry.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_render.h"
#include "mixer/qel_track.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_control_links.h"
#include "widgets/qel_expression.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_spinctrl.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widgetreg.h"
#include "widgets/qel_widget_globals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace {
// Settings the clip reads where it uses them.
constexpr const char* clips_path = "/audiomanager/clips/";
constexpr const char* cascading_fade_key = "use_cascading_fade";
constexpr bool cascading_fade_default = true;
constexpr const char* silent_key = "silent_if_no_layer";
constexpr bool silent_default = true;
constexpr const char* filecache_path = qel_filecache_settings::path;
constexpr const char* usecache_key = qel_filecache_settings::mode_key;
constexpr int usecache_default = qel_filecache_settings::mode_default;

// Above this many pixels over all frames an uncached media starts standing
// still: playing it would decode faster than the cache can follow.
constexpr uint64_t standstill_pixels = 7680000;

// Report ids of the child widgets.
enum child_id : int {
    id_play = 0,
    id_mode = 1,
    id_speed = 2,
    id_keyin = 3,
    id_keyout = 4,
    id_scrub = 5,
    id_panel_toggle = 28,
    id_delete = 29,
    id_minimize = 30,
    id_add = 32,
};

constexpr int mode_stop = 0;
constexpr int mode_loop = 1;
constexpr int mode_oneshot = 2;
constexpr int mode_bounce = 3;
constexpr int mode_jitter = 4;
constexpr int mode_random = 5;
constexpr int mode_first_frame = 6;

// The mode number of a Mode value: Mode x 6 rounded, halves away from zero.
int mode_number(float mode_value)
{
    return static_cast<int>(std::lround(static_cast<double>(mode_value) * 6.0));
}

// 0..1 for jitter and random. Main thread only, like the steps using it.
double random_unit()
{
    static std::minstd_rand generator;
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

void set_value_and_second(qel_slider& s, float v)
{
    s.set_value(v);
    s.set_value2(v);
}
}

const char* const qel_clip_mode_names[qel_clip_mode_count] = {"stop",   "loop",   "oneshot", "bounce",
                                                              "jitter", "random", "stop"};

// --- Construction ---------------------------------------------------------------

qel_widget& qel_clip::layer_button()
{
    return *add_button_;
}

qel_widget& qel_clip::retire_button()
{
    return *delete_button_;
}

qel_widget& qel_clip::home_button()
{
    return *minimize_button_;
}

qel_clip::qel_clip()
    : add_button_(std::make_unique<qel_addbutton>()),
      delete_button_(std::make_unique<qel_deletebutton>()),
      minimize_button_(std::make_unique<qel_minimizebutton>()),
      panel_toggle_(std::make_unique<qel_openpanelchoice>()),
      play_button_(std::make_unique<qel_playbutton>()),
      keyin_(std::make_unique<qel_slider>()),
      keyout_(std::make_unique<qel_slider>()),
      speed_(std::make_unique<qel_slider>()),
      position_(std::make_unique<qel_slider>()),
      scrub_(std::make_unique<qel_slider>()),
      mode_(std::make_unique<qel_slider>()),
      number_field_(std::make_unique<qel_spinctrl>()),
      title_(std::make_unique<qel_textbutton>()),
      cascade_toggle_(std::make_unique<qel_choice>())
{
    add_child("KeyIn", keyin_.get());
    add_child("KeyOut", keyout_.get());
    add_child("Position", position_.get());
    add_child("Speed", speed_.get());
    add_child("Mode", mode_.get());
    add_child("Reset", play_button_.get());

    // The corner buttons and the settings toggle draw only a symbol: their
    // names are what the status line shows while the pointer is over them.
    add_button_->set_label("New layer on the active track");
    delete_button_->set_label("Close this clip (while no layer shows it)");
    minimize_button_->set_label("Back to its place");
    panel_toggle_->set_label("Clip settings");

    const qel_ptr<qel_widget> self(this);
    add_button_->set_receiver(self, id_add);
    delete_button_->set_receiver(self, id_delete);
    minimize_button_->set_receiver(self, id_minimize);
    panel_toggle_->set_receiver(self, id_panel_toggle);
    play_button_->set_receiver(self, id_play);
    keyin_->set_receiver(self, id_keyin);
    keyout_->set_receiver(self, id_keyout);
    speed_->set_receiver(self, id_speed);
    scrub_->set_receiver(self, id_scrub);
    mode_->set_receiver(self, id_mode);
    number_field_->attach(qel_ptr<qel_widget>(speed_.get()));
    number_field_->set_bboxx2(5.0f);

    set_bbox(0.0f, 0.0f, 4.0f, 4.0f);
    zoom_ = target_zoom_ = 1.0f;
    output_texture_ = 0;
    last_rendered_frame_ = -1;
    clear();
}

qel_clip::~qel_clip()
{
    // The settings panel's widgets go first: they report to this clip.
    panel_.reset();
    // No snapshot now: the layers set may already hold layers on their way
    // out, and no decoder follows the clip once it left its media.
    leave_media();
    if (g_effectregistry)
        g_effectregistry->release_owner(this);
}

void qel_clip::clear()
{
    reset_controls();
    set_media(nullptr);
    render_count_ = 0;
    audio_channel_ = 0;
    audio_volume_ = 1.0;
    {
        qel_configref config;
        cascade_toggle_->set_value(config->get_bool(clips_path, cascading_fade_key, cascading_fade_default) ? 1.0f
                                                                                                           : 0.0f);
    }
    selected_effect_slot_ = 0;
    set_effect_list({});
    unmade_effects_.clear();
    if (panel_)
        for (qel_choice2& choice : panel_->effect_choices)
            choice.set_selection_by_text(no_effect);
    update_tooltip();
    relabel_mode();
    publish_sync_state();
}

void qel_clip::reset_controls()
{
    set_value_and_second(*keyin_, 0.0f);
    set_value_and_second(*keyout_, 1.0f);
    set_value_and_second(*position_, 0.0f);
    set_value_and_second(*speed_, 0.6f);
    set_value_and_second(*mode_, 0.2f);
    one_frame_in_ms_ = progress_as_ms_ = position_as_ms_ = begin_as_ms_ = end_as_ms_ = 0.0;
    stopped_speed_ = get_speed();
    current_frame_ = 0.0f;
    last_elapsed_ = 0;
    start_stamp_ = qel_clock_ms;
    publish_sync_state();
}

// --- Media ------------------------------------------------------------------------

void qel_clip::leave_media()
{
    if (media_) {
        media_->set_user(false, this);
        media_->setClient(false, this);
    }
    media_ = nullptr;
    // Rebuilt for the next media at the next draw.
    drop_media_information();
}

void qel_clip::forget_missing_media()
{
    missing_media_.clear();
    missing_media_attributes_.clear();
}

void qel_clip::set_media(qel_cached_media* media)
{
    // Whatever the clip is given now replaces the file it could not open.
    forget_missing_media();
    qel_cached_media* previous = media_;
    leave_media();
    // A decoder the new media starts below reads "no media" until the
    // timing restarts.
    publish_sync_state();
    if (!media) {
        select_media_in_lists();
        return;
    }

    media->set_user(true, this);
    media->setClient(true, this);
    media_ = media;

    qel_gl_scope gl;
    position_->set_value(keyin_->get_value());
    restart_timing();

    int usecache = usecache_default;
    {
        qel_configref config;
        usecache = config->get_int(filecache_path, usecache_key, usecache_default);
    }
    const uint64_t pixels = static_cast<uint64_t>(media->width) * media->frame_count * media->height;
    if (usecache >= 1 && get_type() != qel_type_preloadclip && qel_media_kind::is_cache_backed(media->getKind()) &&
        !media->cache_complete && pixels > standstill_pixels)
        speed_->set_value(0.5f);

    set_control_ranges();
    select_media_in_lists();

    // Live input starts with KeyOut 0 after other media; after live input
    // KeyOut 0 (the live default) becomes the whole range again.
    if (media->getKind() == qel_media_kind::live_input)
        keyout_->set_value(0.0f);
    if (previous && previous->getKind() == qel_media_kind::live_input && keyout_->get_value() == 0.0f)
        keyout_->set_value(1.0f);

    update_tooltip();
    publish_sync_state();
}

void qel_clip::open_media(const std::string& path)
{
    set_media(g_mediamanager ? g_mediamanager->open_media(path) : nullptr);
}

bool qel_clip::drop_file(const std::string& path)
{
    open_media(path);
    return true;
}

void qel_clip::set_title(const std::string& text)
{
    title_->set_text(text);
}

void qel_clip::update_tooltip()
{
    const int kind = media_ ? media_->getKind() : qel_media_kind::none;
    if (kind == qel_media_kind::flash)
        set_label("flash media. doubleclick media to open interaction window");
    else if (kind == qel_media_kind::live_input)
        set_label("live capture media. doubleclick media to open settings");
    else
        set_label("Clip: '+' creates a Layer");
}

void qel_clip::set_control_ranges()
{
    if (media_) {
        const double last = static_cast<double>(media_->frame_count) - 1.0;
        keyin_->set_range(0.0, last);
        keyout_->set_range(0.0, last);
        position_->set_range(0.0, last);
    }
    speed_->set_range(-5.0, 5.0);
}

void qel_clip::set_layer(qel_layer* layer, bool add)
{
    if (add)
        layers_.insert(layer);
    else
        layers_.erase(layer);
    retire_if_unused();
}

void qel_clip::retire_if_unused()
{
    const auto& retire = qel_mixer_room_hooks().retire_clip;
    if (retire && layers_.empty() && !qel_shift_held())
        retire(this);
}

void qel_clip::set_effect_list(std::vector<std::string> names)
{
    // Rendering reads slot 0 without asking: an empty list never stays.
    if (names.empty())
        names.push_back(no_effect);
    effects_ = std::move(names);
}

double qel_clip::get_position()
{
    return position_->get_value();
}

float qel_clip::get_speed()
{
    return 10.0f * speed_->get_value() - 5.0f;
}

void qel_clip::set_speed(float speed)
{
    speed_->set_value((speed + 5.0f) / 10.0f);
}

void qel_clip::set_audio_channel(int channel)
{
    audio_channel_ = channel;
    publish_sync_state();
}

// --- Controls ---------------------------------------------------------------------

void qel_clip::on_child_changed(const qel_value_event& e)
{
    const int sender = static_cast<int>(e.sender_id);
    const int kind = static_cast<int>(e.kind);
    if (on_panel_changed(sender, kind))
        return;
    if (sender == id_mode && (kind == qel_mouse_drag || kind == 4)) {
        relabel_mode();
        show_hover_label(mode_->get_label());
    }
    if (sender == id_play && kind == qel_mouse_release)
        toggle_play_stop();

    switch (kind) {
    case qel_mouse_press:
        if (sender == id_panel_toggle)
            store_panel_rect();
        break;
    case qel_mouse_drag:
    case 4:
        if (sender == id_speed)
            apply_client_speed();
        break;
    case qel_mouse_release:
        switch (sender) {
        case id_speed:
            number_field_->attach(qel_ptr<qel_widget>(speed_.get()));
            break;
        case id_keyin:
            number_field_->attach(qel_ptr<qel_widget>(keyin_.get()));
            break;
        case id_keyout:
            number_field_->attach(qel_ptr<qel_widget>(keyout_.get()));
            break;
        case id_scrub:
            if (position_->get_value() != scrub_->get_value()) {
                position_->set_value(scrub_->get_value());
                restart_timing();
            }
            number_field_->attach(qel_ptr<qel_widget>(position_.get()));
            break;
        case id_panel_toggle:
            store_panel_rect();
            break;
        case id_delete:
            if (layers_.empty() && qel_mixer_room_hooks().retire_clip)
                qel_mixer_room_hooks().retire_clip(this);
            break;
        case id_minimize:
            return_home();
            break;
        case id_add:
            add_layer_here();
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

void qel_clip::toggle_play_stop()
{
    if (replay_standing_oneshot())
        return;
    const float m = mode_->get_value();
    if (m == 0.0f || m == 1.0f) {
        mode_->set_value(remembered_mode_);
    } else {
        remembered_mode_ = m;
        mode_->set_value(0.0f);
    }
}

bool qel_clip::replay_standing_oneshot()
{
    // A one-shot that ran out stands still with its run's speed kept aside:
    // stop and back would give it only the standstill again, and the button
    // would look dead. It plays again at that speed, from the start of its
    // run when it stands at the run's end, else from where it was put.
    if (!media_ || mode_number(mode_->get_value()) != mode_oneshot || speed_->get_value() != 0.5f ||
        stopped_speed_ == 0.0)
        return false;
    const double n = media_->frame_count;
    const double p = position_->get_value();
    const double ki = keyin_->get_value();
    const double ko = keyout_->get_value();
    const bool forward = stopped_speed_ > 0.0;
    constexpr double slack = 1e-6;  // Position is a float
    const bool at_run_end = forward ? p >= std::max(0.0, ko - 0.001 / n) - slack : p <= ki + slack;
    set_speed(static_cast<float>(stopped_speed_));
    if (at_run_end)
        position_->set_value(static_cast<float>(forward ? ki : ko));
    restart_timing();
    return true;
}

void qel_clip::apply_client_speed()
{
    if (media_)
        media_->setClientSpeed(this, get_speed());
}

void qel_clip::relabel_mode()
{
    mode_->set_label("Mode:" + get_mode_name());
}

// --- Playback ---------------------------------------------------------------------

int qel_clip::get_elapsed_ms()
{
    const int d = std::max(0, static_cast<int>(qel_ms_between(start_stamp_, qel_clock_ms)));
    // Nothing moves while a decoder starts up: the first renders and a
    // client the media is not ready for see no time pass.
    if (!media_ || render_count_ <= 2 || !media_->isClientReady(this))
        last_elapsed_ = d;
    return d;
}

void qel_clip_playstate::step()
{
    qel_clip& c = *clip_;
    qel_cached_media* media = c.media_;
    if (!media)
        return;
    const double n = media->frame_count;
    const float f = media->ms_per_frame;
    const double p = c.position_->get_value();
    const double ki = c.keyin_->get_value();
    const double ko = c.keyout_->get_value();
    const float s = c.speed_->get_value();
    const float v = 10.0f * s - 5.0f;
    const float m_value = c.mode_->get_value();

    // Key window and start position.
    const double ko_limit = std::max(0.0, ko - 0.001 / n);
    const double t = p > ko ? ko : std::max(ki, p);

    // Mode change: stop parks the speed, any other mode gives it back. The
    // new Speed takes effect in the next step.
    const int m = mode_number(m_value);
    if (last_mode == mode_first_frame) {
        last_mode = m;
        saved_speed = s;
    } else if (m != last_mode) {
        if (m == mode_stop) {
            saved_speed = s;
            c.speed_->set_value(0.5f);
        } else {
            c.speed_->set_value(saved_speed);
        }
        last_mode = m;
    }

    // Time step, in media ms and as a fraction of the media. Movies are not
    // played backwards.
    const int e = c.get_elapsed_ms();
    double x = static_cast<double>(v) * (e - c.last_elapsed_);
    if (x < 0.0 && media->getKind() == qel_media_kind::movie)
        x = 0.0;
    const double dp = x / f / n;

    // Wrap between the keys.
    const double d = ko - ki;
    const double w = d > 0.0 ? std::fmod((t - ki) + d + dp, d) : 0.0;
    double wrapped_position = ki + w;
    if (std::isnan(wrapped_position))
        wrapped_position = ki;

    const float s_now = c.speed_->get_value();
    const double g = t + dp;
    double q = wrapped_position;
    switch (m) {
    case mode_stop:
    case mode_loop:
        break;
    case mode_oneshot:
        if (s_now == 0.5f) {
            q = t;
        } else if (s_now > 0.5f && g >= ko_limit) {
            c.stopped_speed_ = 10.0f * s_now - 5.0f;
            c.speed_->set_value(0.5f);
            q = ko_limit;
        } else if (s_now < 0.5f && g <= ki) {
            c.stopped_speed_ = 10.0f * s_now - 5.0f;
            c.speed_->set_value(0.5f);
            q = ki;
        }
        break;
    case mode_bounce:
        if (g > ko) {
            q = ko;
            c.speed_->set_value(1.0f - s_now);
        } else if (g < ki) {
            q = ki;
            c.speed_->set_value(1.0f - s_now);
        }
        break;
    case mode_jitter:
        q = wrapped_position + (random_unit() - 0.5) * 10.0 / n;
        break;
    case mode_random:
        q = ki + random_unit() * (ko - ki);
        break;
    default:
        q = 0.0;
        break;
    }

    // The Mode control snaps to its mode's exact value.
    const float snapped = static_cast<float>(m) / 6.0f;
    if (m_value != snapped)
        c.mode_->set_value(snapped);

    // Standing still accumulates no step.
    if (v == 0.0f)
        c.last_elapsed_ = c.get_elapsed_ms();

    position = q;
    media->setClientSpeed(&c, c.get_speed());
    // True exactly when the wrap moved the position: the decoder seeks to
    // the loop start.
    c.wrapped_ = std::fabs(w - ((t - ki) + dp)) > 1e-9;
}

void qel_clip::advance()
{
    if (!media_)
        return;
    // A Position set from outside (a remote value, a cue, a patch, a mapped
    // control) while the clip stands still: the decoder, asked for no new
    // time, would keep showing the old picture.
    const bool moved_while_standing = get_speed() == 0.0f && position_->get_value() != shown_position_;
    play_state_.step();
    update_time_variables();

    // A control the user holds shows its own frame.
    double pos = play_state_.position;
    if (position_->is_pressed())
        pos = position_->get_value();
    if (keyout_->is_pressed())
        pos = keyout_->get_value();
    if (keyin_->is_pressed() && keyin_->is_touched())
        pos = keyin_->get_value();

    // KeyIn never lies after KeyOut: a KeyIn dragged past it is pulled back.
    const float ki = std::min(std::max(keyin_->get_value(), 0.0f), keyout_->get_value());
    if (ki != keyin_->get_value())
        keyin_->set_value(ki);
    const float ko = keyout_->get_value();
    const float ko_limited = ko > 1.0f ? 1.0f : std::max(ko, ki);
    if (ko_limited != ko)
        keyout_->set_value(ko_limited);

    position_->set_value(static_cast<float>(pos));
    // The scrub slider follows silently while the user is not on it.
    if (!scrub_->is_touched())
        scrub_->qel_widget::set_value(position_->get_value());

    current_frame_ = static_cast<float>((static_cast<double>(media_->frame_count) - 0.001) * pos);
    last_elapsed_ = get_elapsed_ms();
    shown_position_ = position_->get_value();
    if (moved_while_standing)
        seek_media_to_current_frame();
}

double qel_clip::length_at_speed_ms()
{
    if (!media_)
        return 0.0;
    const double n = media_->frame_count;
    const double f = media_->ms_per_frame;
    double length = media_->getKind() == qel_media_kind::still_picture ? f * n : f * (n - 1.0);
    const float v = get_speed();
    if (v != 0.0f)
        length /= v;
    return length;
}

void qel_clip::restart_timing()
{
    last_elapsed_ = get_elapsed_ms();
    current_frame_ = 0.0f;
    wrapped_ = false;
    if (media_) {
        progress_as_ms_ = length_at_speed_ms() * get_position();
        current_frame_ = static_cast<float>(get_position() * media_->frame_count);
    }
    last_elapsed_ = get_elapsed_ms();
    shown_position_ = position_->get_value();
    seek_media_to_current_frame();
}

void qel_clip::seek_media_to_current_frame()
{
    // The window first: a decoder thread that reads it after the seek must
    // find the new position, or it drops the sought pictures as passed. A
    // wrap's seek not yet taken is overtaken by this one.
    drop_pending_seek();
    publish_sync_state();
    if (media_)
        media_->seekClient(this, static_cast<int>(current_frame_));
}

void qel_clip::rewind()
{
    position_->set_value(keyin_->get_value());
    restart_timing();
}

void qel_clip::update_time_variables()
{
    if (!media_)
        return;
    const double length = length_at_speed_ms();
    one_frame_in_ms_ = media_->ms_per_frame;
    const int e = get_elapsed_ms();
    progress_as_ms_ += e - last_elapsed_;
    position_as_ms_ = length * play_state_.position;
    begin_as_ms_ = length * keyin_->get_value();
    end_as_ms_ = length * keyout_->get_value();
}

void qel_clip::add_time_condition(const std::string& expression, const qel_ptr<qel_widget>& target, int value)
{
    add_conditional_callback(expression, target, value, true);
    // The parser exists now; each evaluation reads the current values.
    parser->define_variable("one_frame_in_ms", &one_frame_in_ms_);
    parser->define_variable("progress_as_ms", &progress_as_ms_);
    parser->define_variable("position_as_ms", &position_as_ms_);
    parser->define_variable("begin_as_ms", &begin_as_ms_);
    parser->define_variable("end_as_ms", &end_as_ms_);
    // Conditions are evaluated by the widget pass's update.
    if (g_widgetreg && get_id() >= 0)
        g_widgetreg->add_to_update_set(qel_ptr<qel_widget>(this));
    update_time_variables();
}

std::string qel_clip::get_mode_name()
{
    const int index = static_cast<int>(std::floor(std::min(mode_->get_value(), 0.99f) * 7.0f));
    return qel_clip_mode_names[std::clamp(index, 0, qel_clip_mode_count - 1)];
}

void qel_clip::set_mode_by_name(const std::string& name)
{
    for (int i = 0; i < qel_clip_mode_count; ++i) {
        if (name == qel_clip_mode_names[i]) {
            mode_->set_value(static_cast<float>(i) / 6.0f);
            on_child_changed({static_cast<float>(id_mode), mode_->get_value(), 0.0f,
                              static_cast<float>(qel_mouse_drag)});
            return;
        }
    }
}

void qel_clip::hold_mode(bool hold)
{
    if (hold) {
        remembered_mode_name_ = get_mode_name();
        set_mode_by_name("stop");
    } else {
        set_mode_by_name(remembered_mode_name_);
    }
}

double qel_clip::media_ms_at_speed()
{
    if (!media_)
        return 0.0;
    float v = get_speed();
    if (v == 0.0f)
        v = 1.0f;
    return media_->frame_count * static_cast<double>(media_->ms_per_frame) / v;
}

float qel_clip::get_duration_ms()
{
    return static_cast<float>(media_ms_at_speed());
}

float qel_clip::get_remaining_ms()
{
    return static_cast<float>((keyout_->get_value() - get_position()) * media_ms_at_speed());
}

bool qel_clip::list_cache_chunks_ahead(std::vector<int>& first_frames, int count)
{
    sync_state s;
    {
        std::lock_guard<std::mutex> lock(sync_mutex_);
        s = sync_;
    }
    if (!s.has_media || !s.cache_backed)
        return false;
    const double n = s.frame_count;
    const int first = static_cast<int>(s.keyin * n);
    const int last = static_cast<int>(s.keyout * (n - 1.0));
    const int span = last - first;
    const int current = static_cast<int>(s.frame);
    if (span == 0) {
        first_frames.push_back(current / 50 * 50);
        return true;
    }
    // Frames played per second at the current speed.
    const int step = s.ms_per_frame > 0.0f ? static_cast<int>(1000.0 / s.ms_per_frame * s.speed) : 0;
    int u = current - first;
    for (int i = 0; i < count; ++i) {
        // Played backwards, the loop goes on below KeyOut, not before KeyIn.
        int offset = u % span;
        if (offset < 0)
            offset += std::abs(span);
        const int frame = std::clamp(offset + first, 0, static_cast<int>(n));
        first_frames.push_back(frame / 50 * 50);
        u += step;
    }
    return true;
}

// --- What the decoders read ---------------------------------------------------------

double qel_clip::cascade_volume(double clip_volume, const std::vector<qel_clip_fader>& faders,
                                double output_opacity)
{
    double s = clip_volume;
    for (const qel_clip_fader& fader : faders) {
        s = std::min(s, fader.layer_opacity);
        s = fader.track_value ? std::min(s, *fader.track_value) : 0.0;
    }
    return std::min(output_opacity, s);
}

double qel_clip::compute_audio_volume()
{
    double volume = audio_volume_;
    if (cascade_toggle_->qel_widget::get_value() > 0.5f) {
        std::vector<qel_clip_fader> faders;
        faders.reserve(layers_.size());
        for (qel_layer* layer : layers_) {
            qel_clip_fader fader;
            fader.layer_opacity = layer->get_opacity();
            if (const qel_ptr<qel_track> track = layer->get_track())
                fader.track_value = track->get_value();
            faders.push_back(fader);
        }
        volume = cascade_volume(volume, faders, g_render ? g_render->get_opacity() : 1.0);
    }
    if (layers_.empty()) {
        qel_configref config;
        if (config->get_bool(clips_path, silent_key, silent_default))
            volume = 0.0;
    }
    return volume;
}

void qel_clip::publish_sync_state()
{
    // Built before the lock: the volume reads layers and the settings.
    sync_state s;
    s.audio_channel = audio_channel_;
    s.volume = compute_audio_volume();
    if (media_) {
        const double n = media_->frame_count;
        const double f = media_->ms_per_frame;
        const float v = get_speed();
        s.has_media = true;
        s.time_ms = get_position() * n * f;
        if (wrapped_ && !scrub_->is_touched())
            s.seek_ms = (v > 0.0f ? keyin_->get_value() : keyout_->get_value()) * n * f;
        s.frame = current_frame_;
        s.cache_backed = qel_media_kind::is_cache_backed(media_->getKind());
        s.frame_count = n;
        s.ms_per_frame = media_->ms_per_frame;
        s.keyin = keyin_->get_value();
        s.keyout = keyout_->get_value();
        s.speed = v;
    }
    std::lock_guard<std::mutex> lock(sync_mutex_);
    // A wrap's seek stands for its frame, and beyond it until the decoder
    // thread has read it: a decoder that missed the frame under load would
    // otherwise never go back and stand on the last picture.
    if (s.seek_ms >= 0.0)
        seek_taken_ = false;
    else if (!seek_taken_ && s.has_media)
        s.seek_ms = sync_.seek_ms;
    sync_ = s;
}

void qel_clip::drop_pending_seek()
{
    std::lock_guard<std::mutex> lock(sync_mutex_);
    sync_.seek_ms = -1.0;
    seek_taken_ = true;
}

double qel_clip::get_audio_volume()
{
    std::lock_guard<std::mutex> lock(sync_mutex_);
    return sync_.volume;
}

void qel_clip::get_play_window(double& time_ms, double& seek_ms, double& frame)
{
    std::lock_guard<std::mutex> lock(sync_mutex_);
    time_ms = sync_.time_ms;
    seek_ms = sync_.seek_ms;
    if (seek_ms >= 0.0)
        seek_taken_ = true;
    if (sync_.has_media)
        frame = sync_.frame;
}

int qel_clip::get_audio_channel()
{
    std::lock_guard<std::mutex> lock(sync_mutex_);
    return sync_.audio_channel;
}

// --- Effect passes ------------------------------------------------------------------

void qel_clip::run_effect_passes()
{
    // A first effect that samples several sources (neighbouring frames,
    // accumulation, history) reads the media itself: no display pass then.
    const bool multi = effect_has_multiple_sources(effects_.front());
    if (media_) {
        const float v = get_speed();
        const bool slow = media_->isTimeBased() && std::fabs(v) > 0.0f && std::fabs(v) < 1.0f && !multi;
        if (!multi)
            output_texture_ =
                apply_effect(media_, 0, slow ? media_->getSlowMotionEffect() : media_->getDisplayEffect());
    } else {
        output_texture_ = null_texture();
        return;
    }
    for (size_t i = 0; i < effects_.size(); ++i) {
        // An effect that cannot be loaded (its pack moved away, or one that
        // does not read) passes its input on: the movie is there and shows
        // without it, while its kept values wait for the pack. A first
        // effect that cannot load samples nothing either, so the display
        // pass above has run. An effect that loads but fails one frame (a
        // neighbour frame not decoded yet) still gives the null texture.
        if (effects_[i] == no_effect || !effect_can_load(effects_[i]))
            continue;
        output_texture_ = apply_effect(i == 0 && multi ? media_ : nullptr, output_texture_, effects_[i]);
    }
}

bool qel_clip::has_picture()
{
    if (!media_ || output_texture_ == 0 || output_texture_ == null_texture())
        return false;
    return media_->isClientReady(this);
}

unsigned qel_clip::null_texture() const
{
    return g_mediamanager ? g_mediamanager->null_texture() : 0;
}

unsigned qel_clip::apply_effect(qel_cached_media* source, unsigned input_texture, const std::string& name)
{
    if (!g_effectregistry)
        return null_texture();
    const double w = media_ ? media_->width : 0.0;
    const double h = media_ ? media_->height : 0.0;
    return g_effectregistry->apply(source, input_texture, name, qel_ptr<qel_widget>(this), w, h);
}

bool qel_clip::effect_can_load(const std::string& name)
{
    return g_effectregistry && g_effectregistry->ensure_loaded(name);
}

bool qel_clip::effect_has_multiple_sources(const std::string& name)
{
    return g_effectregistry && g_effectregistry->has_multiple_sources(name);
}
