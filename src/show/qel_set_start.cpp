// What the set brings on screen when the program starts: the shipped default
// show for a first start, and the patch that was playing at the last quit.
// A set file keeps the tracks' settings but not their layers (those travel in
// patches), so a loaded set shows nothing until one of its patches plays.
#include "core/qel_configstore.h"
#include "core/qel_helpers.h"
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
const char* const start_path = "/windows/defaultset/";
const char* const start_patch_key = "startpatch";
}  // namespace

std::string qel_set::default_show_path()
{
    return qel_app_path("./shows/default.qes");
}

void qel_set::remember_start_patch()
{
    qel_configref config;
    config->set_int(start_path, start_patch_key, index_of_patch(current_patch_.raw()));
}

void qel_set::play_start_patch()
{
    if (patches_.empty())
        return;
    int index = -1;
    {
        qel_configref config;
        index = config->get_int(start_path, start_patch_key, -1);
    }
    // None remembered (a first start, or no patch was playing): the last
    // patch, which in the default show mixes both clips.
    if (index < 0 || index >= patch_count())
        index = patch_count() - 1;
    start_patch_ = index;
}

void qel_set::run_start_patch()
{
    const int index = start_patch_;
    start_patch_ = none;
    if (index < 0 || index >= patch_count() || !g_trackmanager || g_trackmanager->get_track_count() <= 0)
        return;
    qel_patch* patch = patches_[static_cast<size_t>(index)].get();
    // A patch holds its tracks from the one it was taken on backwards, so
    // the first of n stored tracks goes to track n - 1.
    int stored = 0;
    for (const TiXmlElement* t = patch->element().FirstChildElement("Track"); t; t = t->NextSiblingElement("Track"))
        ++stored;
    const int target = std::clamp(stored - 1, 0, g_trackmanager->get_track_count() - 1);
    g_trackmanager->load_patch(patch, g_trackmanager->get_track(target).raw());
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
