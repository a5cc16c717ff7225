// An abstract widget that tracks a rubber-band rectangle dragged with the
// mouse: in canvas pixels (y from the bottom), as fractions of its screen
// rectangle and in its own GUI units from the origin of its box. Subclasses
// (the navigator, the keystone editor) read the rectangles after the events.
// Main thread only.
#pragma once
#include "widgets/qel_widget.h"

// start x, start y, end x, end y. Start may lie right of or above end.
struct qel_drag_rect {
    float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
};

class qel_draggeablearea : public virtual qel_widget {
public:
    qel_draggeablearea() = default;

    // Press starts a one-pixel band, drag moves its end, release ends the
    // drag keeping the rectangle.
    void handle_mouse_event(const qel_mouse_event& e) override;
    // The translucent band and its outline, only while dragging (GL).
    void draw_selection();
    // The widget base draw, then the band when flag is set (GL).
    void draw_with_selection(bool flag);

    bool is_dragging() const { return dragging; }
    const qel_drag_rect& get_drag_pixels() const { return drag_pixels; }
    const qel_drag_rect& get_drag_fraction() const { return drag_fraction; }
    const qel_drag_rect& get_drag_local() const { return drag_local; }

protected:
    bool dragging = false;
    qel_drag_rect drag_pixels;
    qel_drag_rect drag_fraction;
    qel_drag_rect drag_local;

private:
    void recompute();
};
