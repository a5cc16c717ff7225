// The one layer manager: the layer stacks of the tracks.
// A top-level widget; main thread only. Until the mixer is built it only
// shows its region of the interface.
#pragma once
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

class qel_layermanager : public qel_widget {
public:
    qel_layermanager() = default;
    int get_type() override { return qel_type_layermanager; }
    void draw() override { draw_panel_box(); }
    // The slots of every track.
    static constexpr int get_layers_per_track() { return 8; }
};
