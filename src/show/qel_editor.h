// The one tabbed editor panel: preload bank, playlist, keystone stage.
// A top-level widget; main thread only. Until the show structure is built it
// only shows its region of the interface.
#pragma once
#include "core/qel_log.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

class qel_cached_media;

class qel_editor : public qel_widget {
public:
    qel_editor() = default;
    int get_type() override { return qel_type_editor; }
    void draw() override { draw_panel_box(); }
    // The kiosk cover over the interface; there is no kiosk mode until the
    // show structure is built, so nothing is drawn.
    void draw_kiosk_overlay() {}

    // Takes a clip from the clip pool for the media (none for null) and adds
    // it to the live clips. Clips are not part of the program yet.
    void new_clip_for_media(qel_cached_media* media)
    {
        (void)media;
        qel_log_not_built("clips");
    }
};
