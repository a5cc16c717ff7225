// The clip's on-canvas panel without GL: the settings panel's widgets, the
// clip's reactions to them and to the mouse, its place on the editor panel
// and the hover titles. Main thread only. Drawing is in qel_clip_panel_gl.cpp.
#include "mixer/qel_clip.h"

#include "mixer/qel_mixer_text.h"

#include "core/qel_globals.h"
#include "media/qel_audiomanager.h"
#include "media/qel_cached_media.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_clip_settings_panel.h"
#include "mixer/qel_effectregistry.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_trackmanager.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_widgetreg.h"
#include "widgets/qel_widget_globals.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace {
// The zoom of a clip parked at its home.
constexpr float parked_zoom = 0.3f;
// Where a clip brought forward stands.
constexpr float front_x = 0.2f, front_y = 2.0f;
// The interface is this many units wide.
constexpr float gui_units_wide = 17.0f;

// The media lists' rows: the media manager's path lists as they stood at its
// last change, shared by every clip's panel. Main thread only.
struct media_list_rows {
    // Indexed by the number list_of_kind returns, so the order here, in refresh_media_lists and in
    // ensure_panel must agree. The panels' lists are handed the addresses of these vectors, which
    // is why a refresh assigns into them and leaves the vectors themselves where they are.
    std::array<std::vector<std::string>, qel_clip_media_lists> rows;
};
media_list_rows& shared_rows()
{
    // Built on first use and kept until the program ends, so addresses taken from it outlive any
    // single clip.
    static media_list_rows rows;
    return rows;
}

// Gives ensure_panel a lasting empty list whose address it can pass on when there is no effect
// registry.
const std::vector<std::string>& no_rows()
{
    static const std::vector<std::string> none;
    return none;
}

// The list (0 video, 1 live, 2 Flash, 3 pictures) a media kind is listed
// in; -1 for kinds in none.
int list_of_kind(int kind)
{
    // Four movie-like kinds share list 0. The -1 of the default equals no list index, so
    // select_media_in_lists then blanks every face.
    switch (kind) {
    case qel_media_kind::external_movie:
    case qel_media_kind::quicktime_movie:
    case qel_media_kind::picture_folder:
    case qel_media_kind::movie:
        return 0;
    case qel_media_kind::live_input:
        return 1;
    case qel_media_kind::flash:
        return 2;
    case qel_media_kind::still_picture:
        return 3;
    default:
        return -1;
    }
}


std::string file_name_of(const std::string& path)
{
    return wxFileName(wxString::FromUTF8(path)).GetFullName().utf8_string();
}

// The format must take exactly one double. Text beyond 63 characters is cut off.
std::string format_text(const char* format, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}
}

// --- Pure helpers --------------------------------------------------------------------

std::string qel_clip::format_time(int frame, int ms_per_frame)
{
    // The division of 1000 below needs a positive frame time; without one there is no time to show
    // and the text is empty.
    if (ms_per_frame <= 0)
        return std::string();
    // Widened before multiplying: at 40 ms a frame, frame 60,000,000 gives 2,400,000,000 ms, more
    // than a 32-bit int holds.
    const int64_t ms = static_cast<int64_t>(frame) * ms_per_frame;
    const int64_t seconds = ms / 1000;
    // Frames per second, at least 1: a frame longer than a second has no
    // frame number within its second.
    const int per_second = std::max(1, 1000 / ms_per_frame);
    char text[64];
    // Hours, minutes, seconds and the frame within the second. Frame 1537 at 40 ms is 61,480 ms,
    // so 61 seconds; with 25 frames a second 1537 % 25 is 12, and the text is "00:01:01:12". Hours
    // are not wrapped and may grow past two digits.
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02d:%02d:%02d", seconds / 3600,
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60), frame % per_second);
    return text;
}

float qel_clip::drag_zoom(float y, float view_height)
{
    if (view_height <= 0.0f)
        return 1.0f;
    // The zoom changes only in a narrow band of the view. With a height of 600, y = 0 gives 6,
    // held to 1; y = 400 gives 80 / 600 * 6 = 0.8; y = 450 gives 0.15, held to the parked 0.3. The
    // clip is thus full size down to about 64% of the height and parked from about 73%.
    return std::clamp((view_height - 1.3f * y) / view_height * 6.0f, parked_zoom, 1.0f);
}

// The flags are tested in a fixed order and the first one set decides the title, so the order of
// the tests is the order of precedence.
std::string qel_clip::hover_title(const hover_state& hovered)
{
    if (!media_)
        return std::string();
    const int ms_per_frame = static_cast<int>(media_->ms_per_frame);
    const double n = media_->frame_count;
    if (hovered.scrub) {
        const int frame = static_cast<int>(current_frame_);
        return format_time(frame, ms_per_frame) + "     |     Frame " + std::to_string(frame);
    }
    if (hovered.keyout) {
        // Scaled by the last frame's index: with 100 frames a value of 1 gives 99. The time uses
        // the whole frame while the text keeps the fraction, so 0.5 shows the time of frame 49
        // beside 49.500000.
        const double k = (n - 1.0) * keyout_->get_value();
        return format_time(static_cast<int>(k), ms_per_frame) + "     |     KeyOut " + format_text("%f", k);
    }
    if (hovered.keyin) {
        const double k = n * keyin_->get_value();
        return format_time(static_cast<int>(k), ms_per_frame) + "     |     KeyIn " + format_text("%f", k);
    }
    if (hovered.mode)
        return "Play " + mode_->get_label();
    if (hovered.clip)
        return file_name_of(media_->media_file);
    if (hovered.speed)
        return format_text("Speed %.2f", get_speed());
    return std::string();
}

// --- Place on the editor panel -------------------------------------------------------

void qel_clip::set_place(float x, float y)
{
    // Place and target are set together, so no movement is left between them.
    x_ = target_x_ = x;
    y_ = target_y_ = y;
}

void qel_clip::return_home()
{
    // Without a hook for the home position the clip goes to the origin.
    float x = 0.0f, y = 0.0f;
    if (const auto& home = qel_mixer_room_hooks().clip_home_position)
        home(this, x, y);
    target_x_ = x;
    target_y_ = y;
    zoom_ = target_zoom_ = parked_zoom;
    // A full label without snapping: the grid would otherwise shift the target away from the home
    // just given, before it is copied into the place below.
    update_label(true, false);
    x_ = target_x_;
    y_ = target_y_;
}

void qel_clip::on_layer_activated()
{
    // The exact comparison holds because return_home assigns this very constant and the clamp in
    // drag_zoom returns it unchanged. A clip dragged down to the smallest zoom therefore counts as
    // parked too, while one already enlarged stays where the user put it.
    if (target_zoom_ != parked_zoom)
        return;
    set_place(front_x, front_y);
    zoom_ = target_zoom_ = 1.0f;
    if (const auto& raise = qel_mixer_room_hooks().raise_clip)
        raise(this);
}

void qel_clip::update_label(bool full, bool snap)
{
    // The short form refreshes only the tooltip; snap has no effect in it.
    if (!full) {
        update_tooltip();
        return;
    }
    if (snap) {
        // A grid of 2/3 by 1/2 units.
        target_x_ = std::floor(target_x_ * 1.5f) / 1.5f;
        // The x is rounded down and the y up: a target of (2.5, 2.2) becomes (2.0, 2.5). This
        // comes before the media test, so a clip without media snaps as well.
        target_y_ = std::ceil(target_y_ * 2.0f) / 2.0f;
    }
    if (!media_)
        return;
    std::string text = file_name_of(media_->media_file) + " / layer: ";
    // Stack positions count from 0 and are shown from 1: layers at positions 0 and 2 read "layer:
    // 1 3 ". The list must hold no null pointers.
    for (qel_layer* layer : layers_)
        text += std::to_string(layer->get_position_in_stack() + 1) + " ";
    set_label(text);
}

// --- Settings panel ------------------------------------------------------------------

void qel_clip::refresh_media_lists()
{
    media_list_rows& shared = shared_rows();
    // Without a media manager the rows keep what they held.
    if (!g_mediamanager)
        return;
    shared.rows[0] = g_mediamanager->movie_paths();
    shared.rows[1] = g_mediamanager->live_paths();
    shared.rows[2] = g_mediamanager->flash_paths();
    shared.rows[3] = g_mediamanager->picture_paths();
}

void qel_clip::ensure_panel()
{
    // The panel is built once, on first need; the accessors below call this, so they work before
    // the panel was ever opened.
    if (panel_)
        return;
    auto p = std::make_unique<settings_panel>();
    const qel_ptr<qel_widget> self(this);
    p->panel.set_bbox(0.0f, 0.0f, 3.5f, 4.0f);
    p->panel.store_default_size();

    static const int list_rows[qel_clip_media_lists] = {8, 3, 8, 8};
    // Another clip's panel may have filled the shared rows already; they are fetched here only
    // while both the movies and the pictures are empty.
    if (shared_rows().rows[0].empty() && shared_rows().rows[3].empty())
        refresh_media_lists();
    for (int i = 0; i < qel_clip_media_lists; ++i) {
        qel_choice2& list = p->media_lists[static_cast<size_t>(i)];
        list.set_bboxx2(13.0f);
        list.set_elements(&shared_rows().rows[static_cast<size_t>(i)]);
        list.set_row_count(list_rows[i]);
        // The ids run on from the first list's id, and on_panel_changed subtracts that id to get
        // the list index back.
        list.set_receiver(self, qel_clip_id_first_list + i);
    }
    p->open_button.set_bbox(0.0f, 0.0f, 13.0f, 1.0f);
    p->open_button.set_text(qel_mixer_translated("Open ") + "...");
    p->open_button.set_receiver(self, qel_clip_id_open);
    p->reload_button.set_bbox(0.0f, 0.0f, 13.0f, 1.0f);
    p->reload_button.set_text("Reload media");
    p->reload_button.set_receiver(self, qel_clip_id_reload);

    const std::vector<std::string>& names = g_effectregistry ? g_effectregistry->final_effect_names() : no_rows();
    for (int i = 0; i < qel_clip_effect_slots; ++i) {
        const size_t k = static_cast<size_t>(i);
        qel_choice2& choice = p->effect_choices[k];
        choice.set_bboxx2(12.0f);
        choice.set_elements(&names);
        choice.set_row_count(12);
        // A slot beyond the clip's effects shows the pass-through, so that
        // taking the choices back (a click on any slot) adds nothing.
        choice.set_selection_by_text(k < effects_.size() ? effects_[k] : std::string(no_effect));
        choice.set_receiver(self, qel_clip_id_first_effect + i);
        p->slot_buttons[k].set_text(std::to_string(i));
        // The button shares its id with the slot's choice, so a release on either one reaches the
        // same reaction.
        p->slot_buttons[k].set_receiver(self, qel_clip_id_first_effect + i);
    }
    p->media_tab.set_bbox(0.0f, 0.0f, 6.5f, 1.0f);
    p->media_tab.set_text("Media");
    p->media_tab.set_receiver(self, qel_clip_id_media_tab);
    p->effects_tab.set_bbox(0.0f, 0.0f, 6.5f, 1.0f);
    p->effects_tab.set_text("Effects");
    p->effects_tab.set_receiver(self, qel_clip_id_effects_tab);

    p->channel.set_bboxx2(11.0f);
    p->channel.min_value = 1;
    // Channels are numbered from 1 here, and the range holds at least channel 1 even with no audio
    // manager or a channel count of 0.
    p->channel.max_value = g_audiomanager ? std::max(1, g_audiomanager->get_channel_count()) : 1;
    p->channel.step = 1;
    p->channel.prefix.clear();
    // A wide bar: it takes the mouse along its width, so it draws its value
    // along its width too.
    p->volume.set_bbox(0.0f, 0.0f, 13.0f, 1.0f);
    p->volume.set_horizontal(true);
    // The panel must be in place before the two calls below, since both return at once while
    // panel_ is null.
    panel_ = std::move(p);
    current_tab_ = qel_clip_id_media_tab;
    select_media_in_lists();
    sync_audio_controls();
    // Receivers last: filling the controls above must not read as the
    // user's choice.
    panel_->channel.set_receiver(self, qel_clip_id_channel);
    panel_->volume.set_receiver(self, qel_clip_id_volume);
}

qel_slider& qel_clip::volume_fader()
{
    ensure_panel();
    return panel_->volume;
}

qel_choice2& qel_clip::media_list(int which)
{
    ensure_panel();
    // An index out of range is drawn to the nearest list: -1 gives list 0 and 7 gives the last
    // one.
    return panel_->media_lists[static_cast<size_t>(std::clamp(which, 0, qel_clip_media_lists - 1))];
}

qel_choice2& qel_clip::effect_choice(int slot)
{
    ensure_panel();
    return panel_->effect_choices[static_cast<size_t>(std::clamp(slot, 0, qel_clip_effect_slots - 1))];
}

qel_ptr<qel_widget> qel_clip::get_control(int index)
{
    // Unlike effect_choice, which clamps, an index out of range gives an empty pointer here. A
    // valid one builds the panel if needed.
    if (index < 0 || index >= qel_clip_effect_slots)
        return {};
    return qel_ptr<qel_widget>(&effect_choice(index));
}

void qel_clip::select_media_in_lists()
{
    if (!panel_)
        return;
    // Each face names the clip's own file or nothing: a face left on the
    // first row or on the media before reads as the file the clip plays. A
    // file the clip could not open is no row, yet its face names it, in the
    // list of the kind its name tells (a movie when the name cannot tell).
    const std::string& file = media_ ? media_->media_file : missing_media_;
    int own = -1;
    if (media_) {
        own = list_of_kind(media_->getKind());
    } else if (!file.empty()) {
        const int kind = qel_mediamanager::get_media_kind(file);
        own = list_of_kind(kind == qel_media_kind::none ? qel_media_kind::movie : kind);
    }
    for (int i = 0; i < qel_clip_media_lists; ++i) {
        qel_choice2& list = panel_->media_lists[static_cast<size_t>(i)];
        // Only open media are selected as a row. The face text is set afterwards in either case,
        // so it has the last word over what the selection left there.
        if (i == own && media_)
            list.set_selection_by_text(file);
        list.display().set_text(i == own ? file : std::string());
    }
}

void qel_clip::sync_audio_controls()
{
    if (!panel_)
        return;
    // The clip counts channels from 0, the control from 1; on_panel_changed takes the 1 off again.
    panel_->channel.set_int(audio_channel_ + 1);
    // The qualified call runs qel_widget's own set_value, even where the slider's class overrides
    // it.
    panel_->volume.qel_widget::set_value(static_cast<float>(audio_volume_));
}

void qel_clip::store_panel_rect()
{
    // A closed panel, with its toggle at 0.5 or below, has no rectangle to store and is not built
    // for one.
    if (panel_toggle_->qel_widget::get_value() <= 0.5f)
        return;
    ensure_panel();
    panel_->panel.store_screen_rect();
}

void qel_clip::take_effects_from_choices()
{
    if (!panel_)
        return;
    std::vector<std::string> names;
    std::vector<std::shared_ptr<const TiXmlElement>> unmade;
    for (size_t i = 0; i < panel_->effect_choices.size(); ++i) {
        std::string text = panel_->effect_choices[i].get_text();
        // An effect the registry does not know cannot be chosen by name, so its slot shows the
        // pass-through. Such a slot is read as the clip's own effect, or a click on another slot
        // would drop it.
        const bool packless = i < effects_.size() && !effects_[i].empty() &&
                              (!g_effectregistry || !g_effectregistry->find(effects_[i]));
        if (packless && text == no_effect)
            text = effects_[i];
        // Slot 0 is kept even as a pass-through, so the list is never empty. Later pass-throughs
        // are left out and what follows moves up: A, pass-through, B becomes A, B.
        if (i > 0 && text == no_effect)
            continue;
        names.push_back(text);
        // Values kept for the slot's effect go where the effect goes.
        const bool same = i < effects_.size() && text == effects_[i];
        // One entry is added for each name, null where the slot's effect changed, so both lists
        // stay the same length and in step.
        unmade.push_back(same && i < unmade_effects_.size() ? unmade_effects_[i] : nullptr);
    }
    // Called only after the loop, which still compares with the old effects_. The kept values are
    // assigned after this call so that they stand beside the new list.
    set_effect_list(std::move(names));
    unmade_effects_ = std::move(unmade);
}

void qel_clip::open_from_list(int which)
{
    if (!panel_ || !g_mediamanager)
        return;
    set_media(g_mediamanager->open_media(panel_->media_lists[static_cast<size_t>(which)].get_text()));
}

void qel_clip::run_open_dialog()
{
    // Blocks until the dialog closes; a cancelled dialog returns an empty path and the clip keeps
    // its media.
    const wxString path = wxFileSelector("Open Media", "", "", "", "");
    if (!path.empty())
        open_media(path.utf8_string());
}

void qel_clip::reload_media()
{
    if (!media_ || !g_mediamanager)
        return;
    qel_cached_media* reloaded = g_mediamanager->reload_media(media_->media_file);
    // When the manager hands back the same object the clip already holds it, and set_media is not
    // called.
    if (reloaded != media_)
        set_media(reloaded);
}

void qel_clip::add_layer_here()
{
    if (!g_trackmanager)
        return;
    const qel_ptr<qel_layer> layer = g_trackmanager->add_layer(this, -33, -33);
    if (layer)
        layer->fade_in(-33);
}

void qel_clip::drop_media_information()
{
    if (!panel_)
        return;
    // Lines and flag are cleared together, so the flag never stands for lines that are gone.
    panel_->info_lines.clear();
    panel_->info_built = false;
}

// --- Mouse ---------------------------------------------------------------------------

void qel_clip::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    if (receiver)
        receiver->on_child_changed({static_cast<float>(report_id), 0.0f, 0.0f, static_cast<float>(e.kind)});
    const qel_rect& r = e.target_rect;
    // The pointer's place as a fraction of the clip's rectangle: x = 150 between 100 and 300 gives
    // 0.25. It may fall outside 0 to 1 when the pointer does; a rectangle without extent gives 0.
    const float fx = r.x2 != r.x1 ? (static_cast<float>(e.x) - r.x1) / (r.x2 - r.x1) : 0.0f;
    const float fy = r.y2 != r.y1 ? (static_cast<float>(e.y) - r.y1) / (r.y2 - r.y1) : 0.0f;
    const qel_ptr<qel_widget> under = g_widgetreg ? g_widgetreg->drop_target : qel_ptr<qel_widget>();
    // The clip itself does not count as something under the pointer; 0 stands for nothing else
    // there.
    const int under_type = under && under.raw() != this ? under->get_type() : 0;

    switch (e.kind) {
    case qel_mouse_press:
        // The drag is computed from this starting state and not from the last event, so rounding
        // and snapping do not add up from one event to the next.
        press_x_ = static_cast<float>(e.x);
        press_y_ = static_cast<float>(e.y);
        press_place_x_ = x_;
        press_place_y_ = y_;
        press_zoom_ = zoom_;
        grab_x_ = std::clamp(fx, 0.0f, 1.0f);
        grab_y_ = std::clamp(fy, 0.0f, 1.0f);
        if (const auto& raise = qel_mixer_room_hooks().raise_clip)
            raise(this);
        break;
    case qel_mouse_drag: {
        // Dragged over the deletion area, a clip no layer shows is given up.
        if (under_type == qel_type_linksunten) {
            if (layers_.empty())
                if (const auto& retire = qel_mixer_room_hooks().retire_clip)
                    retire(this);
            // Leaves before the media get the event: the hook may have given the clip up, so no
            // member is used after it.
            return;
        }
        if (press_x_ < 0.0f) {
            // A drag that began elsewhere starts from here.
            press_x_ = static_cast<float>(e.x);
            press_y_ = static_cast<float>(e.y);
            press_place_x_ = x_;
            press_place_y_ = y_;
            press_zoom_ = zoom_;
        }
        target_zoom_ = drag_zoom(static_cast<float>(e.y), static_cast<float>(e.view_height));
        const float d = press_zoom_ - target_zoom_;
        // Pixels per interface unit, taken from the width and used for both axes: a view 1700
        // pixels wide has 100 to the unit.
        const float unit = e.view_width > 0 ? static_cast<float>(e.view_width) / gui_units_wide : 1.0f;
        // The first term keeps the grabbed point under the pointer while the zoom changes. With a
        // width of 4, a grab at 0.5 and a zoom going from 1 to 0.4, that point moves from 2 to 0.8
        // units inside the clip, and 0.6 * 0.5 * 4 = 1.2 makes up the difference. The pointer's
        // own travel is added in units: 200 pixels at 100 to the unit are 2.
        target_x_ = d * grab_x_ * get_width() + press_place_x_ + (static_cast<float>(e.x) - press_x_) / unit;
        target_y_ = d * grab_y_ * get_height() + press_place_y_ + (static_cast<float>(e.y) - press_y_) / unit;
        // Below a zoom of 0.7 the clip snaps to the grid and gets its full label; larger ones move
        // freely.
        update_label(target_zoom_ < 0.7f, true);
        break;
    }
    case qel_mouse_release:
        // A drop on the layers makes a layer from the clip and does not move it: the targets go
        // back to where the clip stands.
        if (under_type == qel_type_layermanager || under_type == qel_type_layer) {
            add_layer_here();
            target_x_ = x_;
            target_y_ = y_;
            target_zoom_ = zoom_;
        } else if (under_type == 0 || under_type == qel_type_editor || under_type == qel_type_clip) {
            // Over free canvas, the editor or another clip the drop counts as a move, and the clip
            // takes its target at once.
            x_ = target_x_;
            y_ = target_y_;
            zoom_ = target_zoom_;
        } else {
            // Over any other widget the move is given up.
            target_x_ = x_;
            target_y_ = y_;
            target_zoom_ = zoom_;
        }
        // A negative press_x_ marks that no press is recorded; the drag case tests it to see
        // whether it must start afresh.
        press_x_ = press_y_ = -1.0f;
        store_panel_rect();
        break;
    case qel_mouse_double_click:
        return_home();
        break;
    case qel_mouse_leave:
        set_title(std::string());
        break;
    default:
        break;
    }
    // Flash media take the mouse as interaction.
    if (media_)
        media_->mouseInput(fx, (fy - 0.1f) * 1.25f, e.kind);
}

// --- Reactions to the settings panel -------------------------------------------------

bool qel_clip::on_panel_changed(int sender, int kind)
{
    if (sender == qel_clip_id_channel && kind == 2) {
        if (panel_) {
            audio_channel_ = panel_->channel.get_int() - 1;
            publish_sync_state();
        }
        return true;
    }
    // The volume heard is the one the fader shows, whatever moved it.
    if (sender == qel_clip_id_volume) {
        // No event kind is asked for, so the volume follows during a drag too; the comparison
        // keeps an unchanged value from being published again.
        if (panel_ && panel_->volume.get_value() != audio_volume_) {
            audio_volume_ = panel_->volume.get_value();
            publish_sync_state();
        }
        return true;
    }
    // The remaining controls act on the release alone. False tells the caller that the event was
    // not used here.
    if (kind != qel_mouse_release)
        return false;
    if (sender >= qel_clip_id_first_effect && sender < qel_clip_id_first_effect + qel_clip_effect_slots) {
        selected_effect_slot_ = sender - qel_clip_id_first_effect;
        // The slots are all read again, not just the one clicked, so one call rebuilds the whole
        // effect list.
        take_effects_from_choices();
        return true;
    }
    switch (sender) {
    case qel_clip_id_media_tab:
    case qel_clip_id_effects_tab:
        current_tab_ = sender;
        return true;
    // One label per media list: a change to qel_clip_media_lists needs the labels here changed
    // with it.
    case qel_clip_id_first_list:
    case qel_clip_id_first_list + 1:
    case qel_clip_id_first_list + 2:
    case qel_clip_id_first_list + 3:
        open_from_list(sender - qel_clip_id_first_list);
        return true;
    case qel_clip_id_open:
        run_open_dialog();
        return true;
    case qel_clip_id_reload:
        reload_media();
        return true;
    default:
        return false;
    }
}
