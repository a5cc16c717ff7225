// The one tabbed editor panel: preload bank, playlist, keystone stage.
// A top-level widget; main thread only. Until the show structure is built it
// only shows its region of the interface.
#pragma once
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

class qel_editor : public qel_widget {
public:
    qel_editor() = default;
    int get_type() override { return qel_type_editor; }
    void draw() override { draw_panel_box(); }
    // The kiosk cover over the interface; there is no kiosk mode until the
    // show structure is built, so nothing is drawn.
    void draw_kiosk_overlay() {}
};
