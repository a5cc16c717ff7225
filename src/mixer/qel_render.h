// The one render output: combines the tracks into the output picture.
// A top-level widget; main thread only. Until the mixer is built it only
// shows its region of the interface.
#pragma once
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

class qel_render : public qel_widget {
public:
    qel_render() = default;
    int get_type() override { return qel_type_render; }
    void draw() override { draw_panel_box(); }
};
