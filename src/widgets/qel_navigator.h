// The overview of the keystone editor: a faint picture of the whole output
// in which a dragged rectangle zooms, a drag inside the shown rectangle pans,
// buttons step through the view history, zoom and pan, and a double click
// shows the full view. Every view reached by the mouse goes into its own
// history (stepped only by its own buttons). The owner applies the view with
// apply_view before drawing its zoomable preview. Main thread only; a member
// of the keystone editor.
#pragma once
#include "widgets/qel_draggeablearea.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_undoable.h"

struct t_qel_navigator_undo_struct {
    qel_rect requested_rect;
    qel_rect view_rect;
    qel_rect full_rect;
    qel_rect pixel_rect;
    double pan_x = 0.0;
    double pan_y = 0.0;
    double zoom = 1.0;
};

class qel_navigator : public qel_draggeablearea, public qel_undoable<t_qel_navigator_undo_struct> {
public:
    // Throws "No strong pointer yet" without a widget registry.
    qel_navigator();

    int get_type() override;
    void handle_mouse_event(const qel_mouse_event& e) override;
    void draw() override;
    // The buttons' releases: history steps, zoom and pan steps.
    void on_child_changed(const qel_value_event& e) override;
    // The global Undo and Redo reach the navigator but change nothing.
    void undo() override {}
    void redo() override {}
    t_qel_navigator_undo_struct get_state() override;
    void set_state(t_qel_navigator_undo_struct s) override;

    // Scale by zoom, then translate by the pan (GL).
    void apply_view();
    // The full view, recorded in the history.
    void reset_view();
    // view, pixel rectangle, zoom and pan from requested_rect.
    void compute_view();

    const qel_rect& get_requested_rect() const { return requested_rect; }
    const qel_rect& get_view_rect() const { return view_rect; }
    const qel_rect& get_pixel_rect() const { return pixel_rect; }
    double get_pan_x() const { return pan_x; }
    double get_pan_y() const { return pan_y; }
    double get_zoom() const { return zoom; }
    void set_requested_rect(const qel_rect& r) { requested_rect = r; }

    int preview_texture = 0;        // GL texture of the whole output; 0: none
    double preview_extent[2] = {0, 0};  // texture coordinates of its far corner

private:
    qel_rect requested_rect{0, 0, 1, 1};
    qel_rect view_rect{0, 0, 1, 1};
    qel_rect full_rect{0, 0, 1, 1};
    qel_rect pixel_rect;
    bool panning = false;
    int last_mouse_x = 0, last_mouse_y = 0;
    double pan_x = 0.0, pan_y = 0.0;
    double zoom = 1.0;

    qel_stepnextbutton newer_button;
    qel_stepprevbutton older_button;
    qel_addbutton zoom_in_button;
    qel_subtractbutton zoom_out_button;
    qel_arrowbutton right_button{2};
    qel_arrowbutton left_button{3};
    qel_arrowbutton up_button{0};
    qel_arrowbutton down_button{1};
};
