// The keystone editor's "KUMA" page: "Open settings dialog" for the one
// selected KUMA grabber; with any other selection the button does nothing.
// Main thread only; one per keystone stage.
#pragma once
#include "keystone/qel_keystone2elementcontrol.h"
#include "widgets/qel_textbutton.h"

class qel_keystone2grabber_kuma;

class qel_keystone2grabbercontrol_kuma : public qel_keystone2elementcontrol {
public:
    enum kuma_child_id : int { report_settings = 4 };

    qel_keystone2grabbercontrol_kuma();

    // The box and the button (GL).
    void draw() override;
    void handle_mouse_event(const qel_mouse_event&) override {}
    // A release of the button opens the selected grabber's settings dialog.
    void on_child_changed(const qel_value_event& e) override;

    // The one KUMA grabber selected in the keystone editor, else null.
    static qel_keystone2grabber_kuma* single_selected_grabber();

    qel_textbutton settings_button;
};
