#include "mixer/qel_trackmanager.h"

#include "core/qel_globals.h"
#include "core/qel_log.h"

namespace {
// The modes the blend program will know; the mode files replace them once
// tracks composite.
const std::vector<std::string>& fixed_layer_modes()
{
    static const std::vector<std::string> names = {"normal", "add", "multiply", "screen"};
    return names;
}
}

qel_trackmanager::qel_trackmanager() : layer_mode_names_(fixed_layer_modes()) {}

qel_ptr<qel_track> qel_trackmanager::get_track(int index) const
{
    if (index < 0 || index >= get_track_count())
        return {};
    return tracks_[static_cast<size_t>(index)];
}

void qel_trackmanager::track_changed(qel_track* track)
{
    if (qel_shutting_down || !track)
        return;
    track->set_dirty(true);
}

void qel_trackmanager::release_active_track_layer(qel_layer*)
{
    qel_log_not_built("tracks");
}

void qel_trackmanager::swap_active_track_layers(int, int)
{
    qel_log_not_built("tracks");
}

bool qel_trackmanager::delete_active_track_slot(int)
{
    qel_log_not_built("tracks");
    return false;
}

int qel_trackmanager::get_active_track_slot()
{
    qel_log_not_built("tracks");
    return -33;
}

qel_ptr<qel_layer> qel_trackmanager::add_layer(qel_clip*, int, int)
{
    qel_log_not_built("tracks");
    return {};
}

void qel_trackmanager::select_layer(int)
{
    qel_log_not_built("tracks");
}
