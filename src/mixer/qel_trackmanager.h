// The one track manager: the tracks and their layer and wipe modes.
// A top-level widget; main thread only. Until the mixer pipeline is built it
// shows its region of the interface, marks tracks for rebuilding, forwards a
// layer's release to its track and offers a fixed list of layer modes; it
// makes no tracks yet, so the active-track operations log that they are not
// built.
#pragma once
#include "mixer/qel_track.h"
#include "widgets/qel_ptr.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <string>
#include <vector>

class qel_clip;
class qel_layer;

class qel_trackmanager : public qel_widget {
public:
    qel_trackmanager();
    int get_type() override { return qel_type_trackmanager; }
    void draw() override { draw_panel_box(); }

    // The blend modes a layer offers, by index; the first is the default.
    const std::vector<std::string>& layer_mode_names() const { return layer_mode_names_; }

    // The track must rebuild its blend program before it next composites.
    // Nothing while the program shuts down or for a null track.
    void track_changed(qel_track* track);
    // The track's release of the layer: 0 when either is null or the track
    // does not hold the layer, else 1.
    int release_layer(qel_track* track, qel_layer* layer)
    {
        return track && layer && track->release_layer(layer) ? 1 : 0;
    }

    // The tracks in display order; get_track is null outside 0..count-1.
    int get_track_count() const { return static_cast<int>(tracks_.size()); }
    qel_ptr<qel_track> get_track(int index) const;
    // The wipe modes, read once at construction: the GLSL of all of them and
    // their names in file order (a track's wipe mode indexes the names).
    const std::string& wipe_code() const { return wipe_code_; }
    const std::vector<std::string>& wipe_mode_names() const { return wipe_mode_names_; }

    // The active track; null while there are no tracks.
    qel_ptr<qel_track> get_active_track() const { return {}; }

    // Operations on the active track, for when tracks exist.
    void release_active_track_layer(qel_layer* layer);
    void swap_active_track_layers(int a, int b);
    bool delete_active_track_slot(int slot);
    int get_active_track_slot();
    // Places a layer showing the clip (-33: the active track, the first free
    // slot); null when no slot is free.
    qel_ptr<qel_layer> add_layer(qel_clip* clip, int track, int slot);
    void select_layer(int slot);

private:
    std::vector<qel_ptr<qel_track>> tracks_;
    std::vector<std::string> layer_mode_names_;
    std::vector<std::string> wipe_mode_names_;
    std::string wipe_code_;
};
