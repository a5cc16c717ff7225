// The keystone editor's "DMX" page: for the one selected DMX grabber,
// "Define Fixture" (send type "DMX": the fixture layout dialog) or "Set
// Patchfile" (send type "Artnet": a pixel patch file), and the grabber's
// colour matrix. With any other selection the page shows its box only and
// its buttons do nothing. Main thread only; one per keystone stage.
#pragma once
#include "keystone/qel_keystone2elementcontrol.h"
#include "widgets/qel_textbutton.h"

class qel_keystone2grabber_dmx;

class qel_keystone2grabbercontrol_dmx : public qel_keystone2elementcontrol {
public:
    enum dmx_child_id : int { report_define_fixture = 4, report_patch_file = 5 };

    qel_keystone2grabbercontrol_dmx();

    // The box, then the selected grabber's button and colour matrix (GL).
    void draw() override;
    void handle_mouse_event(const qel_mouse_event&) override {}
    // A release of "Define Fixture" opens the fixture dialog; a file chosen
    // in "Set Patchfile" is read as the grabber's patch.
    void on_child_changed(const qel_value_event& e) override;
    void set_elements(const std::vector<qel_ptr<qel_keystone2element>>& elements) override;

    // The one DMX grabber selected in the keystone editor, else null.
    static qel_keystone2grabber_dmx* single_selected_grabber();

    qel_textbutton define_fixture_button;
    qel_filenamebutton patch_file_button;
};
