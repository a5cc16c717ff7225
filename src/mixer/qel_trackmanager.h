// The one track manager: the tracks and their layer and wipe modes.
// A top-level widget; main thread only. Until the mixer is built it only
// shows its region of the interface.
#pragma once
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

class qel_trackmanager : public qel_widget {
public:
    qel_trackmanager() = default;
    int get_type() override { return qel_type_trackmanager; }
    void draw() override { draw_panel_box(); }
};
