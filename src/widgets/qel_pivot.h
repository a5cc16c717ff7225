// A small draggable point handle: a button that carries a position in its
// owner's drawing units, moves with the mouse alone or together with the
// program-wide selection, keeps an undo history of its position and
// publishes it through two invisible children "xposition" and "yposition".
// The owner draws it inside its own coordinates with draw_handle and reads
// transX/transY back. Main thread only; a member of its owner.
#pragma once
#include "widgets/qel_button.h"
#include "widgets/qel_undoable.h"
#include "widgets/qel_valueforwarder.h"

#include <set>
#include <vector>
#include <wx/gdicmn.h>

class qel_pivot;

// A pivot that moved together with the one under the mouse in one gesture.
struct qel_pivot_companion {
    qel_ptr<qel_pivot> pivot;
    wxRealPoint before;
    wxRealPoint after;
};

// One undo entry: the pivot's own position and, for a selection drag, the
// other pivots of the selection, so that undoing the gesture moves all of
// them back in one step. Undoing a gesture puts the pivot back where its
// press found it (the shared undo code keeps that), however its owner moved
// it since the gesture before (a layer's handles follow its Scale fader).
struct qel_pivot_undo_state {
    wxRealPoint position;
    std::vector<qel_pivot_companion> companions;
};

class qel_pivot : public qel_button, public qel_undoable<qel_pivot_undo_state> {
public:
    // Throws "No strong pointer yet" without a widget registry. A standalone
    // pivot never joins the selection and keeps the caller's colour.
    explicit qel_pivot(bool standalone);
    ~qel_pivot() override;

    int get_type() override;
    void handle_mouse_event(const qel_mouse_event& e) override;
    // Appends "Pivot" ("scale", "transX", "transY", "transZ", child "Button").
    void save_xml(TiXmlElement* parent) override;
    // element: a "Pivot" element; missing attributes keep their values.
    void load_xml(const TiXmlElement* element, int generation) override;
    void undo() override;
    void redo() override;
    void remember_state() override;
    void remember_initial_state() override;
    qel_pivot_undo_state get_state() override;
    void set_state(qel_pivot_undo_state s) override;
    // Tells the receiver {report id, value, 0, 100} and sets the forwarders
    // to the position plus origin (clamped by the forwarders themselves).
    virtual void publish_position();

    // The position alone (what get_state and set_state carry besides the
    // companions of a selection drag).
    wxRealPoint get_position() const { return wxRealPoint(transX, transY); }
    void set_position(const wxRealPoint& p);

    // Places the pivot at (x, y) and makes that point its reference.
    void set_origin(float x, float y);
    void set_xposition(float v);
    void set_yposition(float v);

    // Drawing in the owner's coordinates (GL): the handle spans the given
    // pixels; the outline variant changes no colour.
    void draw_handle(int width_px, int height_px);
    void draw_handle(int size_px) { draw_handle(size_px, size_px); }
    void draw_handle_outline(int width_px, int height_px);
    void draw_handle_outline(int size_px) { draw_handle_outline(size_px, size_px); }

    // Every selected pivot notes its position as the start of a move.
    static void remember_selection_start();
    // Every selected pivot goes to its start plus (dx, dy), clamped to 0..1
    // when it asks for it.
    static void move_selection(float dx, float dy);
    static bool is_in_selection(const qel_pivot* p) { return selected_pivots.count(const_cast<qel_pivot*>(p)) != 0; }

    bool is_standalone() const { return standalone; }
    const qel_ptr<qel_widget> xposition_child() { return qel_ptr<qel_widget>(&xposition); }
    const qel_ptr<qel_widget> yposition_child() { return qel_ptr<qel_widget>(&yposition); }

    // The pivots that move together, ordered by address; non-owning, a pivot
    // leaves it in its destructor.
    static std::set<qel_pivot*> selected_pivots;

    float scale = 1.0f;
    float transX = 0.0f, transY = 0.0f, transZ = 0.0f;
    bool horizontal_guide = false;
    bool vertical_guide = false;
    bool clamp_to_unit = false;
    // Off: the pivot keeps no undo history of its own; its owner records
    // what a drag of it changed (a position alone cannot say it).
    bool keeps_undo = true;

protected:
    // Tells the receiver that an undo or redo moved the pivot.
    void report_undo_step();
    // Selection on a press, the move on a drag step.
    void follow_mouse(const qel_mouse_event& e);

    wxRealPoint press_position;
    wxRealPoint drag_start;
    bool standalone;
    // The factor by which draw_handle's pixel scaling changed the modelview
    // scale; 1 until the first draw.
    wxRealPoint pixel_scale{1.0, 1.0};
    wxRealPoint origin{0.0, 0.0};
    qel_valueforwarder<qel_pivot> xposition;
    qel_valueforwarder<qel_pivot> yposition;

private:
    void draw_guides();

    // Companions handed to the next recorded state (set by remember_state).
    std::vector<qel_pivot_companion> recording_companions_;
};

// The corner handle of a panel: an invisible 12 x 12 pixel pivot with a dark
// red triangle; like every pivot it tells its receiver of every drag step
// (kind -1) once it has moved.
class qel_panelresizerpivot : public qel_pivot {
public:
    qel_panelresizerpivot() : qel_pivot(true) {}
    void draw() override;
};
