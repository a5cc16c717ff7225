// The keystone editor's "Network" page: for the one selected network
// grabber, "Make SDP file" (save the stream's description for the receiving
// machines) and "Open settings dialog". With any other selection the buttons
// do nothing. Main thread only; one per keystone stage.
#pragma once
#include "keystone/qel_keystone2elementcontrol.h"
#include "widgets/qel_textbutton.h"

class qel_keystone2grabber_ipsink;

class qel_keystone2grabbercontrol_ip : public qel_keystone2elementcontrol {
public:
    enum ip_child_id : int { report_make_sdp = 4, report_settings = 5 };

    qel_keystone2grabbercontrol_ip();

    // The box and the two buttons (GL).
    void draw() override;
    void handle_mouse_event(const qel_mouse_event&) override {}
    // A release of either button runs it on the selected grabber.
    void on_child_changed(const qel_value_event& e) override;

    // The one network grabber selected in the keystone editor, else null.
    static qel_keystone2grabber_ipsink* single_selected_grabber();

    qel_textbutton make_sdp_button;
    qel_textbutton settings_button;
};
