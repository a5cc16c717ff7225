#include "show/qel_editor.h"

#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "core/qel_log.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_clip.h"
#include "show/qel_show_globals.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <algorithm>
#include <memory>
#include <wx/intl.h>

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
    // The grid's size is read once: changing it takes a restart.
    preloadbank_.build_configured_places();
}

qel_editor::~qel_editor()
{
    // Before anything else goes: the bank writes the default preload back
    // and lets its places (and their preload clips) go.
    preloadbank_.save_if_default();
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

// Nothing writes these files yet: a save asks for no name and says so.
std::string qel_editor::save_unavailable() const
{
    return "saving packed show files is not built yet";
}

bool qel_editor::save_file(const std::string&)
{
    qel_log_not_built("packed show files");
    return false;
}

bool qel_editor::load_file(const std::string&)
{
    qel_log_not_built("packed show files");
    return false;
}

bool qel_editor::load_keystone()
{
    return keystone_->load();
}

bool qel_editor::load_keystone_file(const std::string& path)
{
    return keystone_->load_path(path);
}

bool qel_editor::save_keystone(bool overwrite_prompt)
{
    return keystone_->save(overwrite_prompt);
}

bool qel_editor::save_keystone_as()
{
    return keystone_->save_as();
}

void qel_editor::show_live_editor_tab()
{
    qel_log_not_built("the editor panel");
}

void qel_editor::enter_kiosk_mode()
{
    kiosk_mode_ = true;
    qel_log_not_built("the editor's kiosk mode");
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
