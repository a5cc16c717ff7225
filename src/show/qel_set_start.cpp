// What the set brings on screen when the program starts: the shipped default
// show for a first start, and after that what the last quit left on the
// tracks. A set file keeps the tracks' settings but not their layers (those
// travel in patches), so the layers come back by putting the patch that was
// on the tracks at the quit back onto the track it was loaded onto, however
// it came there: its layers only, for the faders and wipe modes are the
// set's and no fade runs over them or over its layers. When no patch was on
// the tracks, none is played.
#include "core/qel_configstore.h"
#include "core/qel_helpers.h"
#include "core/qel_window_settings.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_patch.h"
#include "mixer/qel_track.h"
#include "mixer/qel_trackmanager.h"
#include "show/qel_set.h"
#include "show/qel_show_hooks.h"
#include "widgets/qel_value_hold.h"

#include <algorithm>
#include <tinyxml.h>

namespace {
const char* const start_path = qel_startup_settings::set_path;
const char* const start_patch_key = "startpatch";
const char* const start_track_key = "startpatchtrack";

// A patch holds its tracks from the one it was taken on backwards: played
// where it was taken, the first of n stored tracks goes to track n - 1.
int track_taken_on(const qel_patch& patch, int track_count)
{
    int stored = 0;
    for (const TiXmlElement* t = patch.element().FirstChildElement("Track"); t; t = t->NextSiblingElement("Track"))
        ++stored;
    return std::clamp(stored - 1, 0, track_count - 1);
}
}  // namespace

std::string qel_set::default_show_path()
{
    return qel_app_path("./shows/default.qes");
}

void qel_set::remember_start_patch()
{
    qel_configref config;
    const int index = index_of_patch(on_tracks().raw());
    config->set_int(start_path, start_patch_key, index);
    config->set_int(start_path, start_track_key, index < 0 ? -1 : on_tracks_track_);
}

void qel_set::play_start_patch(start_from from)
{
    start_patch_ = {};
    if (patches_.empty())
        return;
    if (from == start_from::shipped_show) {
        // The shipped show's last patch mixes both its clips.
        start_patch_.index = patch_count() - 1;
        return;
    }
    qel_configref config;
    const int index = config->get_int(start_path, start_patch_key, -1);
    if (index < 0 || index >= patch_count())
        return;
    start_patch_.index = index;
    start_patch_.track = config->get_int(start_path, start_track_key, -1);
}

void qel_set::run_start_patch()
{
    const start_patch chosen = start_patch_;
    start_patch_ = {};
    qel_patch* patch = get_patch(chosen.index).raw();
    if (!patch || !g_trackmanager || g_trackmanager->get_track_count() <= 0)
        return;
    const int count = g_trackmanager->get_track_count();
    const int target = chosen.track >= 0 && chosen.track < count ? chosen.track : track_taken_on(*patch, count);
    // Its layers only, each at its stored opacity from the first picture:
    // the tracks keep the wipe mode and the fader the set gave them. The
    // track manager's report makes the patch current and on the tracks,
    // on the target, for the next quit.
    g_trackmanager->load_patch(patch, g_trackmanager->get_track(target).raw(),
                               qel_trackmanager::patch_load::layers_only);
    // The set is as the last quit left it, or as shipped, and bound to no
    // file: the title shows the program alone, as before any load. A show
    // or set file opened at start has named itself in the title since (the
    // set is bound then), and Save writes that file: the title keeps it.
    if (!is_unbound())
        return;
    if (const auto& show_file = qel_show_room_hooks().set_current_file)
        show_file("");
}

void qel_set::apply_start_track_values()
{
    const std::vector<float> values = std::move(start_track_values_);
    start_track_values_.clear();
    if (!g_trackmanager)
        return;
    const qel_stored_values_scope stored_values;
    for (size_t i = 0; i < values.size() && static_cast<int>(i) < g_trackmanager->get_track_count(); ++i)
        if (qel_track* track = g_trackmanager->get_track(static_cast<int>(i)).raw(); track && values[i] >= 0.0f)
            track->set_stored_value(values[i]);
}
