// A compact zoom/pan knob with a percentage field for the render output's
// preview: holding the mouse in the lower half of the knob zooms on every
// frame, in the upper half it pans; the percentage can be typed or dragged
// in the field; a double click resets. The owner applies it with apply().
// Main thread only; a member of the render output.
#pragma once
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_widget.h"

class qel_zoompanctrl : public qel_widget {
public:
    // Throws "No strong pointer yet" without a widget registry.
    qel_zoompanctrl();

    int get_type() override;
    void handle_mouse_event(const qel_mouse_event& e) override;
    // Draws the field and the knob and, while pressed, takes one zoom or
    // pan step towards the current mouse position (GL).
    void draw() override;
    // The field's number changed: the zoom follows it.
    void on_child_changed(const qel_value_event& e) override;

    // Scale by the zoom, then translate by the pan and one unit of depth (GL).
    void apply();
    // Zoom 1, pan 0, field 100.
    void reset();
    // One frame's step while pressed, for the mouse at (x, y) in canvas
    // pixels from the bottom.
    void step(int mouse_x, int mouse_y);

    double get_pan_x() const { return pan_x; }
    double get_pan_y() const { return pan_y; }
    double get_zoom() const { return zoom_x; }
    qel_intcontrol& get_percent_field() { return percent_field; }

private:
    double pan_x = 0.0, pan_y = 0.0;
    double zoom_x = 1.0, zoom_y = 1.0;
    int press_x = 0, press_y = 0;
    bool zoom_mode = false;  // the last press was in the lower half
    qel_intcontrol percent_field{false};
};
