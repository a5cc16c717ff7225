// A slider drawn as a rounded track with a thumb, moved by dragging and by
// the mouse wheel; used by panels and drop-down lists. The wheel moves the
// current scrollbar: the one last hovered or released. Scrollbars neither
// grow, link nor reset on double click; a drag that moves it is one undo
// step, as on a fader (the wheel records none). Main thread only; joins the
// mouse-listener registry for its lifetime.
#pragma once
#include "core/qel_mouselistener_registry.h"
#include "widgets/qel_slider.h"

class wxMouseEvent;

class qel_scrollbar : public qel_slider, public qel_eventreceiver<wxMouseEvent> {
public:
    qel_scrollbar();
    ~qel_scrollbar() override;

    int get_type() override;
    void handle_mouse_event(const qel_mouse_event& e) override;
    void draw() override;
    // The value in the display range, or the one a drag step has set it
    // to move to at the next update pass.
    double get_state() override;
    // A press that did not move it records nothing.
    void remember_state() override;
    // A press does not move it and a double click does nothing: a click
    // before one is kept.
    bool takes_double_click() override { return false; }
    // Wheel steps of 0.1 per notch (120 of rotation, gathered across
    // events) while this is the current scrollbar.
    void on_event(wxMouseEvent& event) override;
    // As on_event, for a wheel rotation.
    void wheel(int rotation);

    // total items and visible items; ignored unless both are above 0.
    void set_content(int total_items, int visible_items);
    float get_thumb() const { return thumb; }
    static qel_scrollbar* current();

private:
    float total = 0.0f;
    float visible = 0.0f;
    float thumb = 0.0f;  // interface units
    int wheel_rest = 0;  // rotation short of a whole notch
};
