#include "show/qel_editor.h"

#include "control/qel_control_globals.h"
#include "control/qel_iobase.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "control/qel_log_limiter.h"
#include "control/qel_osc.h"
#include "core/qel_helpers.h"
#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_report_gathering.h"
#include "core/qel_remote_log.h"
#include "core/qel_globals.h"
#include "core/qel_log.h"
#include "keystone/qel_keystone_load_origin.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_clip.h"
#include "show/qel_set.h"
#include "show/qel_show_archive.h"
#include "show/qel_show_globals.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include "show/qel_show_hooks.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <wx/intl.h>
#include <wx/log.h>

namespace {
// "/performance/clips/" "clip_pool_size": clips kept ready ahead of use.
constexpr const char* clip_pool_path = "/performance/clips/";
constexpr const char* clip_pool_size_key = "clip_pool_size";
constexpr int clip_pool_size_default = 10;
// The pool grows by at most one clip per this many frames, so that building
// clips never costs more than one frame now and then.
constexpr int clip_pool_frames_per_clip = 25;

// Where new and copied clips first sit, before they are placed.
constexpr float new_clip_x = 0.2f, new_clip_y = 2.0f;
constexpr float cloned_clip_x = 0.7f, cloned_clip_y = 1.5f;

// The parking grid of unplaced clips: rows of places, below the panel's top.
constexpr unsigned parking_columns = 5;
constexpr unsigned parking_rows = 3;

constexpr const char* editor_path = "/windows/misc/editor";
constexpr const char* last_tab_key = "last_active_tab";
constexpr const char* preload_path = "/windows/misc/preload";

// Report ids of the editor's own children.
constexpr int new_clip_id = 0;
constexpr int kiosk_id = 1;
constexpr int add_id = 2;
constexpr int swap_id = 3;
constexpr int flipflop_id = 4;
constexpr int first_tab_id = 100;

// Value event kinds the editor answers.
constexpr int released_kind = 1;
constexpr int command_kind = 4;

// Captions by tab kind.
const char* const tab_captions[] = {"Live Editor", "Capture", "Preload", "Keystone 2", "Playlist"};

std::string translated(const char* text)
{
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Reports caused by what other machines send, one line per address and
// interval.
qel_log_limiter& remote_reports()
{
    static qel_log_limiter limiter;
    return limiter;
}

// The time-sync warning is given once per run.
bool timesync_warning_given = false;

// True while a widget is being dragged.
bool dragging()
{
    return g_widgetreg && (g_widgetreg->grabbed || g_widgetreg->drop_target);
}

size_t index_of(const std::vector<qel_ptr<qel_clip>>& clips, const qel_clip* clip)
{
    const auto it =
        std::find_if(clips.begin(), clips.end(), [clip](const qel_ptr<qel_clip>& c) { return c.raw() == clip; });
    return static_cast<size_t>(it - clips.begin());
}

void drop_null_entries(std::vector<qel_ptr<qel_clip>>& clips)
{
    clips.erase(std::remove(clips.begin(), clips.end(), nullptr), clips.end());
}
}

qel_editor::qel_editor()
    : qel_filesaveable("packed_showfile", "*.qel", wxGetTranslation("Please Select a Qelvaroth File").utf8_string()),
      keystone_(std::make_unique<qel_keystone2>())
{
    compression_progress_.toggle_suspended = qel_toggle_compression_suspended;
    // The progress list lays itself out in a 30 x 30 box.
    compression_progress_.set_bbox(0.0f, 0.0f, 30.0f, 30.0f);
    // The grid's size is read once: changing it takes a restart.
    preloadbank_.build_configured_places();

    for (int kind : {preload_tab, playlist_tab, keystone_tab, live_editor_tab, capture_tab})
        tab_kinds_.push_back(kind);
    current_tab_ = 0;
    set_label(tab_hint(live_editor_tab));
    for (size_t i = 0; i < tab_kinds_.size(); ++i) {
        auto button = std::make_unique<qel_button>();
        button->set_receiver(qel_ptr<qel_widget>(this), first_tab_id + static_cast<int>(i));
        switch (tab_kinds_[i]) {
        case preload_tab: button->set_label("preload tab"); break;
        case playlist_tab: button->set_label("playlist"); break;
        case capture_tab: button->set_label("compression progress"); break;
        default: break;
        }
        tab_buttons_.push_back(std::move(button));
    }

    new_clip_button_.set_bboxx2(1.5f);
    new_clip_button_.set_text(translated("New Clip .."));
    new_clip_button_.set_receiver(qel_ptr<qel_widget>(this), new_clip_id);
    parking_counter_ = 0;

    // "/qel/preload/add" finds them as children, "/qel/editor/add" by name.
    add_child("add", &add_receiver_);
    add_child("swap", &swap_receiver_);
    add_child("flipflop", &flipflop_receiver_);
    add_receiver_.set_receiver(qel_ptr<qel_widget>(this), add_id);
    swap_receiver_.set_receiver(qel_ptr<qel_widget>(this), swap_id);
    flipflop_receiver_.set_receiver(qel_ptr<qel_widget>(this), flipflop_id);
    add_receiver_.set_name("/qel/editor/add");
    swap_receiver_.set_name("/qel/editor/swap");
    flipflop_receiver_.set_name("/qel/editor/flipflop");
    // An IO event for the playlist brings its tab to front.
    qel_playlist::show_tab = [this] { show_playlist_tab(); };
    // The preload wizard counts this bank's places and the run of them,
    // from the first, that hold media.
    outer_place_count_ = qel_playlist::preload_place_count;
    outer_place_has_media_ = qel_playlist::preload_place_has_media;
    qel_playlist::preload_place_count = [this] { return static_cast<int>(preloadbank_.place_count()); };
    qel_playlist::preload_place_has_media = [this](int place) {
        const qel_preloadclip* clip = preloadbank_.clip(place);
        return clip && clip->get_media() != nullptr;
    };

    qel_configref config;
    // The keyboard device comes later in start-up, so a stored keystone tab
    // opens the first tab instead.
    select_tab(config->get_int(editor_path, last_tab_key, 0));
    kiosk_mode_ = config->get_bool("/windows/misc/", "kiosk_mode", false);
    kiosk_button_.set_receiver(qel_ptr<qel_widget>(this), kiosk_id);
    if (kiosk_mode_)
        select_tab(static_cast<int>(tab_kinds_.size()) - 1);
}

qel_editor::~qel_editor()
{
    // Before anything else goes: the bank writes the default preload back
    // and lets its places (and their preload clips) go.
    preloadbank_.save_if_default();
    qel_playlist::show_tab = nullptr;
    qel_playlist::preload_place_count = outer_place_count_;
    qel_playlist::preload_place_has_media = outer_place_has_media_;
    {
        qel_configref config;
        config->set_int(editor_path, last_tab_key, current_tab_);
    }
    // The stage goes with the editor: the keyboard must not call it after.
    if (keystone_listening_ && g_iokeyboard)
        g_iokeyboard->remove_listener(keystone_.get());
    keystone_listening_ = false;
    tab_buttons_.clear();
    {
        // The cache writer reaches the editor through g_editor under this
        // lock; from here on it finds none.
        std::lock_guard<std::mutex> lock(qel_cache_hooks_mutex());
        if (g_editor == this)
            g_editor = nullptr;
    }
    // Preload clips belong to their places; every other live clip goes with
    // the retired ones. A clip's destructor may still reach the editor (a
    // clip that loses its last layer retires itself): the lists stay whole
    // while the clips go.
    std::vector<qel_ptr<qel_clip>> kept;
    for (const qel_ptr<qel_clip>& clip : live_clips_)
        (clip && clip->get_type() == qel_type_preloadclip ? kept : retire_list_).push_back(clip);
    live_clips_.swap(kept);
    while (!clip_pool_.empty()) {
        qel_clip* clip = clip_pool_.back().raw();
        clip_pool_.pop_back();
        delete clip;
    }
    destroy_retired_clips();
    if (g_editor == this)
        g_editor = nullptr;
}

qel_clip* qel_editor::make_clip()
{
    return new qel_clip();
}

void qel_editor::destroy_retired_clips()
{
    std::lock_guard<std::mutex> lock(retire_mutex_);
    while (!retire_list_.empty()) {
        // Out of the list before it goes: its destructor nulls this entry and
        // may retire others.
        qel_clip* clip = retire_list_.back().raw();
        retire_list_.pop_back();
        delete clip;
    }
}

void qel_editor::clip_pool_upkeep()
{
    destroy_retired_clips();
    // Clips destroyed by someone else leave null entries behind.
    drop_null_entries(clip_pool_);
    drop_null_entries(live_clips_);

    qel_configref config;
    const int wanted = config->get_int(clip_pool_path, clip_pool_size_key, clip_pool_size_default);
    if (static_cast<int>(clip_pool_.size()) >= wanted || qel_frame_count % clip_pool_frames_per_clip != 0 ||
        dragging())
        return;
    std::unique_ptr<qel_clip> clip(make_clip());
    clip_pool_.emplace_back(clip.get());
    clip.release();
}

qel_ptr<qel_clip> qel_editor::take_pool_clip()
{
    while (!clip_pool_.empty()) {
        qel_ptr<qel_clip> clip = clip_pool_.back();
        clip_pool_.pop_back();
        if (clip)
            return clip;
    }
    // The caller does not wait for the upkeep.
    std::unique_ptr<qel_clip> clip(make_clip());
    qel_ptr<qel_clip> taken(clip.get());
    clip.release();
    return taken;
}

qel_ptr<qel_clip> qel_editor::new_clip_for_media(qel_cached_media* media)
{
    qel_ptr<qel_clip> clip = take_pool_clip();
    // Live before anything can fail, so the editor still owns it then.
    live_clips_.push_back(clip);
    clip->set_media(media);
    clip->set_place(new_clip_x, new_clip_y);
    return clip;
}

qel_ptr<qel_clip> qel_editor::clone_clip(const qel_ptr<qel_clip>& source)
{
    qel_clip* from = source.get();  // a null source throws before a clip is taken
    qel_ptr<qel_clip> clip = take_pool_clip();
    live_clips_.push_back(clip);
    clip->touch();
    clip->copy_from(*from);
    clip->touch();
    clip->set_place(cloned_clip_x, cloned_clip_y);
    return clip;
}

void qel_editor::raise_clip(const qel_ptr<qel_clip>& clip)
{
    if (!clip)
        return;
    const size_t i = index_of(live_clips_, clip.raw());
    if (i == live_clips_.size())
        return;
    qel_ptr<qel_clip> raised = live_clips_[i];
    live_clips_.erase(live_clips_.begin() + static_cast<std::ptrdiff_t>(i));
    live_clips_.push_back(raised);
}

bool qel_editor::retire_clip(const qel_ptr<qel_clip>& clip)
{
    if (clip->get_type() == qel_type_preloadclip)
        return true;
    const size_t i = index_of(live_clips_, clip.raw());
    if (i == live_clips_.size())
        return false;
    live_clips_.erase(live_clips_.begin() + static_cast<std::ptrdiff_t>(i));
    retire_list_.push_back(clip);
    return true;
}

bool qel_editor::is_live(const qel_clip* clip) const
{
    return index_of(live_clips_, clip) != live_clips_.size();
}

qel_gui_position qel_editor::get_clip_home_position(const qel_clip_slot_place* place)
{
    const double x1 = bboxx1, x2 = bboxx2, y2 = bboxy2;
    const double width = x2 - x1;
    qel_gui_position at;
    if (place) {
        const int slots = std::max(place->slots_per_track, 1);
        const int tracks = std::max(place->track_count, 1);
        const double row_height = (static_cast<double>(place->tracks_y2) - place->tracks_y1) / tracks;
        // Odd slots sit higher, so neighbouring clips do not cover each other.
        const double rise = place->slot % 2 != 0 ? 0.4 : 0.2;
        at.x = x1 + 0.1 * width + place->slot * 0.8 * width / slots;
        at.y = place->tracks_y1 + row_height * place->track_index + rise * place->track_height;
        return at;
    }
    const unsigned p = parking_counter_++ % (parking_columns * parking_rows);
    const unsigned row = p / parking_columns, column = p % parking_columns;
    // Odd rows are shifted half a place to the right.
    at.x = x1 + 1.0 + 1.3 * column + (row % 2 != 0 ? 0.75 : 0.0);
    at.y = y2 - 3.0 - 0.6 * row;
    return at;
}

std::vector<qel_filesaveable*> qel_editor::show_members()
{
    return {g_set, &preloadbank_, &playlist_, keystone_.get(), g_iodmx, g_iomidi, g_iokeyboard};
}

namespace {
void show_file_in_title(const std::string& file)
{
    if (const auto& show = qel_show_room_hooks().set_current_file)
        show(file);
}

// Keeps the window title as it is while the members write themselves into
// the archive's private folder: the set names the file it writes in the
// title, and that temporary file must not stay there when the archive
// cannot be written.
class title_kept {
public:
    title_kept()
        : hooks_(qel_show_room_hooks()), update_(std::move(hooks_.update_title)),
          name_(std::move(hooks_.set_current_file))
    {
        hooks_.update_title = nullptr;
        hooks_.set_current_file = nullptr;
    }
    ~title_kept()
    {
        hooks_.update_title = std::move(update_);
        hooks_.set_current_file = std::move(name_);
    }
    title_kept(const title_kept&) = delete;
    title_kept& operator=(const title_kept&) = delete;

private:
    qel_show_hooks& hooks_;
    std::function<void(bool)> update_;
    std::function<void(const std::string&)> name_;
};
}

bool qel_editor::save_file(const std::string& file)
{
    std::vector<qel_show_member> members;
    for (qel_filesaveable* m : show_members())
        if (m)
            members.push_back({qel_show_entry_name(*m), m});
    std::string error;
    bool written = false;
    {
        const title_kept title;
        written = qel_write_show_archive(file, members, error);
    }
    if (!written) {
        qel_report_error("Could not save show " + file + ": " + error);
        return false;
    }
    // The set is saved with the show.
    if (const auto& update = qel_show_room_hooks().update_title)
        update(true);
    show_file_in_title(file);
    return true;
}

bool qel_editor::load_file(const std::string& file)
{
    const std::vector<qel_filesaveable*> members = show_members();
    std::vector<std::string> names;
    for (qel_filesaveable* m : members)
        names.push_back(m ? qel_show_entry_name(*m) : std::string());
    qel_private_folder folder;
    std::vector<bool> present;
    std::string error;
    if (!qel_extract_show_entries(file, names, folder, present, error)) {
        qel_report_error("Could not load show " + file + ": " + error);
        return false;
    }
    // An entry counts only for a member that is there to take it (a DMX
    // entry without a DMX device is left alone).
    bool any = false;
    for (size_t i = 0; i < members.size(); ++i) {
        present[i] = present[i] && members[i];
        any = any || present[i];
    }
    if (!any) {
        qel_report_error("Could not load show " + file + ": it holds no show files");
        return false;
    }
    // Every member's file is read and checked before any member changes: a
    // show that cannot be used whole leaves the running one as it was (and
    // with it the set written to the last set at quit).
    for (size_t i = 0; i < members.size(); ++i) {
        if (!present[i])
            continue;
        const std::string why = members[i]->check_file(folder.file(names[i]));
        if (!why.empty()) {
            qel_report_error("Could not load show " + file + ": its entry " + names[i] + " cannot be used (" +
                             why + "); the show stays as it was");
            return false;
        }
    }
    loaded_in_part_ = false;
    for (size_t i = 0; i < members.size(); ++i) {
        if (!present[i])
            continue;
        const std::string path = folder.file(names[i]);
        // The archive's set takes the place of the running one; without a
        // set entry the running set stays.
        std::string why;
        bool loaded = false;
        {
            // The member's own report becomes part of the show's one.
            qel_report_gathering reports;
            loaded = members[i] == g_set ? g_set->load_replacing(path) : members[i]->load_path(path);
            if (!loaded)
                why = reports.take();
        }
        if (!loaded) {
            // Checked and still refused: what loaded before stays loaded.
            loaded_in_part_ = true;
            qel_report_error("Could not load show " + file + ": its entry " + names[i] + " could not be loaded" +
                             (why.empty() ? "" : " (" + why + ")") + "; the show is loaded in part");
            return false;
        }
    }
    show_file_in_title(file);
    return true;
}

bool qel_editor::load_keystone()
{
    // Someone chose the file: a mesh file it names that has gone missing may
    // be asked for.
    qel_person_load person;
    return keystone_->load();
}

bool qel_editor::load_keystone_file(const std::string& path)
{
    // The show file, OSC and cues load without anyone at the screen: a
    // missing file must not stop the show behind a file dialog.
    if (!qel_is_regular_file(path)) {
        qel_report_error("Keystone file not found: " + path);
        return false;
    }
    return keystone_->load_path(path);
}

const char* qel_editor::tab_hint(int kind)
{
    switch (kind) {
    case live_editor_tab: return "editor - doubleclick to open file dialog";
    case capture_tab: return "capture - lock capturing at the capture progress bars";
    case preload_tab: return "preloads - click to open";
    case playlist_tab: return "playlist - arrange and play preloads sequentially";
    default: return "";
    }
}

void qel_editor::change_tab(int index)
{
    const bool keystone_now = tab_kinds_[static_cast<size_t>(index)] == keystone_tab;
    if (keystone_listening_ && !keystone_now) {
        if (g_iokeyboard)
            g_iokeyboard->remove_listener(keystone_.get());
        keystone_listening_ = false;
    }
    // The stage follows its tab with or without a keyboard: what it draws
    // onto the output for the operator goes with the tab.
    if (keystone_->is_tab_shown() != keystone_now)
        keystone_->set_tab_shown(keystone_now);
    current_tab_ = index;
    if (keystone_now && !keystone_listening_ && g_iokeyboard) {
        g_iokeyboard->add_listener(keystone_.get());
        keystone_listening_ = true;
    }
}

void qel_editor::select_tab(int index)
{
    if (index < 0 || index >= static_cast<int>(tab_kinds_.size()))
        return;
    // Without the keyboard the stage could not hear its arrow keys.
    if (!g_iokeyboard && tab_kinds_[static_cast<size_t>(index)] == keystone_tab)
        index = 0;
    change_tab(index);
    const int kind = tab_kinds_[static_cast<size_t>(index)];
    if (kind != keystone_tab) {
        set_label(tab_hint(kind));
        return;
    }
    qel_configref config;
    if (config->get_bool("/osc/broadcast/", "timesync", false) && !timesync_warning_given) {
        timesync_warning_given = true;
        qel_report_error(translated("\nWarning: OSC timesync activated and Keystone Tab active,\nother computers may "
                                    "move our pivots with their keystrokes.\nPlease *disable* OSC receiving during "
                                    "Keystone operations."));
    }
}

void qel_editor::set_value(float x)
{
    if (std::isnan(x))
        x = 0.0f;
    x = std::clamp(x, 0.0f, 1.0f);
    change_tab(static_cast<int>(x * static_cast<float>(tab_kinds_.size() - 1)));
    qel_widget::set_value(x);
}

void qel_editor::show_live_editor_tab()
{
    for (size_t i = tab_kinds_.size(); i-- > 0;)
        if (tab_kinds_[i] == live_editor_tab) {
            change_tab(static_cast<int>(i));
            return;
        }
}

int qel_editor::show_playlist_tab()
{
    for (size_t i = 0; i < tab_kinds_.size(); ++i)
        if (tab_kinds_[i] == playlist_tab) {
            change_tab(static_cast<int>(i));
            return static_cast<int>(i);
        }
    return static_cast<int>(tab_kinds_.size());
}

qel_commandreceiver_delayed& qel_editor::command_receiver(const std::string& word)
{
    if (word == "swap")
        return swap_receiver_;
    if (word == "flipflop")
        return flipflop_receiver_;
    return add_receiver_;
}

void qel_editor::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    if (e.kind == qel_mouse_double_click && current_tab_kind() == live_editor_tab)
        if (const auto& open = qel_show_room_hooks().post_open_movie)
            open();
}

void qel_editor::on_child_changed(const qel_value_event& e)
{
    const int id = static_cast<int>(e.sender_id);
    const int kind = static_cast<int>(e.kind);
    if (kind == released_kind) {
        if (id == new_clip_id) {
            if (const auto& open = qel_show_room_hooks().open_media_dialog)
                open();
        } else if (id == kiosk_id) {
            const auto& dialog = qel_show_room_hooks().run_kiosk_dialog;
            const bool left = dialog && dialog();
            kiosk_mode_ = !left;
        } else if (id >= first_tab_id && id <= first_tab_id + static_cast<int>(tab_kinds_.size())) {
            select_tab(id - first_tab_id);
        }
        return;
    }
    if (kind == command_kind)
        run_command(id, e.value);
}

void qel_editor::run_command(int report_id, float value)
{
    // Preload places count from 1; the index is v - 1 cut toward zero, so a
    // value below 1 (but above 0) still names the first place.
    if (!std::isfinite(value))
        return;
    const double place = std::trunc(static_cast<double>(value) - 1.0);
    const size_t places = preload_place_count();
    if (place < 0.0 || place >= static_cast<double>(places))
        return;
    const char* word = report_id == add_id ? "add" : report_id == swap_id ? "swap" : report_id == flipflop_id
                                                                                        ? "flipflop"
                                                                                        : "";
    qel_widget* clip = preload_place_clip(static_cast<size_t>(place));
    qel_ptr<qel_widget> button = clip ? clip->find_child(word) : qel_ptr<qel_widget>();
    if (button) {
        button->set_value(0.0f);  // a release: the button is clicked
        return;
    }
    // The commands come from other machines: to the log, not the error box.
    remote_reports().log(std::string("command ") + word, "Could not resolve command");
}

bool qel_editor::handle_osc_message(const std::vector<qel_osc_argument>& args, const std::string& text)
{
    const size_t first = text.empty() ? 0 : 1;
    if (args.size() <= first || args[first].type != 's')
        return qel_widget::handle_osc_message(args, text);
    if (lower(args[first].s) != "loadkeystone")
        return qel_widget::handle_osc_message(args, text);
    if (args.size() <= first + 1 || args[first + 1].type != 's') {
        remote_reports().log("loadkeystone", "OSC: loadkeystone without a path ignored");
        return true;
    }
    load_keystone_from_osc(args[first + 1].s);
    return true;
}

void qel_editor::load_keystone_from_osc(const std::string& path)
{
    // Another machine may name any path: only existing keystone files, and
    // only while the operator allows remote loads.
    const bool allowed = g_osc ? g_osc->remote_file_loads_allowed()
                               : qel_configref()->get_bool("/osc/", "allow_remote_file_load", false);
    if (!allowed) {
        remote_reports().log("loadkeystone " + path, "OSC: loadkeystone of \"" + path +
                                                 "\" ignored (remote file loads are not allowed)");
        return;
    }
    if (!qel_ends_with_ignoring_case(path, ".qelkeystone2") || !qel_is_regular_file(path)) {
        remote_reports().log("loadkeystone " + path,
                             "OSC: loadkeystone of \"" + path + "\" ignored (not an existing keystone file)");
        return;
    }
    bool loaded = false;
    {
        // What the file holds wrong is the sender's affair: the remote log.
        const qel_remote_cause cause("OSC loadkeystone");
        loaded = load_keystone_file(path);
    }
    if (!loaded)
        remote_reports().log("loadkeystone " + path, "OSC: loadkeystone of \"" + path + "\" failed");
}

void qel_editor::keystone_change_drawing_order(int step)
{
    keystone_->change_element_order(step);
}

void qel_editor::keystone_duplicate_element()
{
    keystone_->duplicate_selected_element();
}

void qel_editor::keystone_delete_element(const qel_ptr<qel_keystone2element>& element)
{
    // Held for the call: the removal may drop the caller's own copy.
    const qel_ptr<qel_keystone2element> held = element;
    if (held)
        keystone_->remove_element(held.raw());
}

qel_ptr<qel_keystone2element> qel_editor::resolve_keystone_path(const std::string& kind, const std::string& number)
{
    if (number.empty())
        return {};
    const char* begin = number.c_str();
    char* end = nullptr;
    const long n = std::strtol(begin, &end, 10);
    if (end == begin || *end != '\0' || n < 1 || n > 1000000)
        return {};
    return keystone_->find_element(kind, static_cast<int>(n - 1));
}

void qel_editor::set_compression_jobs(const qel_compressjob_map& jobs)
{
    compression_progress_.sync_rows(jobs);
}

void qel_editor::update_compression_progress(qel_cached_media* media, int total, int done)
{
    compression_progress_.update_rows(media, total, done);
}

void qel_toggle_compression_suspended(qel_cached_media* media)
{
    if (g_mediamanager && g_mediamanager->compress_thread())
        g_mediamanager->compress_thread()->toggle_suspended(media);
}
