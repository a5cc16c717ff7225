// The push button of the interface and the base of every button-like
// control: a shaded face with a bevelled edge, press and hover bookkeeping,
// every mouse event and every set value reported to the receiver, the XML
// element "Button", and the link to a controller-map facet when the button
// is released over one. Main thread only (widget pass and mouse dispatch);
// owned like every widget by its owner.
//
// qel_widget is a virtual base, so composite controls built from several
// button-like parts hold one widget part.
#pragma once
#include "widgets/qel_undoable.h"
#include "widgets/qel_widget.h"

#include <functional>
#include <memory>

class qel_button : public virtual qel_widget {
public:
    qel_button();
    ~qel_button() override = default;

    void handle_mouse_event(const qel_mouse_event& e) override;
    // The face: a vertical gradient from the current colour at the top to
    // shade/255 darker at the bottom, lighter while held. Leaves the current
    // colour at the bottom colour.
    void draw() override;
    // The bevel: light left and top edges, dark right and bottom ones; a
    // held button is weakly sunken.
    void draw_outline() override;
    int get_type() override;
    // Appends "Button" with "value" and the base's "InnerWidget".
    void save_xml(TiXmlElement* parent) override;
    // element: a "Button" element.
    void load_xml(const TiXmlElement* element, int generation) override;
    // Stores (clamped) and tells the receiver: kind 1 for values at most
    // 0.01, kind 0 otherwise.
    void set_value(float v) override;

    // Face then outline, the outline tinted from the same colour as the face.
    void draw_with_outline();
    // A picture face: the texture already bound, u and v the used part.
    void draw_textured(double u, double v);
    void draw_textured(unsigned texture, double u, double v);

    // A button whose action sets other controls (a Reset) makes each of
    // its gestures one undo step: take_snapshot, its owner's, snapshots
    // those controls. Undoing the gesture puts back what its press found,
    // redoing it what it left. A button without one records nothing.
    void set_undo_snapshot(std::function<qel_restorer()> take_snapshot);
    void undo() override;
    void redo() override;
    void remember_initial_state() override;
    void remember_state() override;

    // For a button whose action cannot be taken back: it acts only when the
    // button comes up over it. A press that slides off and comes up
    // elsewhere reaches the receiver as the pointer leaving (kind 3), not as
    // a release; a controller-map facet it comes up over still takes it.
    // Delete buttons are made so.
    void set_acts_only_released_over(bool on) { acts_only_released_over = on; }

    void set_highlight(bool on) { highlight = on; }
    void set_shade(float s) { shade = s; }
    bool is_down() const { return down; }
    bool is_hovered() const { return hovered; }
    int get_hover_start() const { return hover_start; }

protected:
    // Sends {report id, value, 0, kind} to the receiver, when there is one.
    void report(int kind);
    // The event's point lies over the button as the last frame drew it
    // (edges included). A button not drawn yet has no place to come up
    // away from.
    static bool released_over(const qel_mouse_event& e);
    // The kind the receiver is told for a mouse event: the event's own,
    // but a leave for a release away from a button that acts only when
    // released over it.
    int reported_kind(const qel_mouse_event& e) const;
    // Press, hover and release bookkeeping (and the link to a facet it is
    // released over), without telling the receiver.
    void take_mouse_state(const qel_mouse_event& e);
    // The face gradient alone (shared by the subclasses that draw a face
    // without the pick fill).
    void draw_face_gradient();

    int hover_start = 0;  // program clock ms when hovering began
    bool highlight = true;
    bool hovered = false;
    bool down = false;
    float shade = 25.0f;  // 1/255 steps darker at the bottom
    bool acts_only_released_over = false;

private:
    std::unique_ptr<qel_snapshot_undo> snapshot_undo_;  // null: records nothing
};
