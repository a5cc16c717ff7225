// The keystone editor's "Pivot" page: edits the selected keystone pivots
// together: their texture coordinate (u on "Hor", v on "Ver", typed in the
// spin control), their colour and their position in output pixels. A value
// is offered only while every selected pivot has it; an edit writes only
// the value of the control that changed, so pivots that share u but differ
// in colour or place keep their own colour and place. Pixel X and Pixel Y
// follow the place of the pivots they write, however those moved (a drag,
// undo, OSC, the arrow keys, the animation), and their steps are undone as
// the pivots' places. Main thread only; one per keystone stage.
#pragma once
#include "keystone/qel_keystone2page.h"
#include "widgets/qel_button.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_colorpicker.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_spinctrl.h"
#include "widgets/qel_textbutton.h"

#include <optional>
#include <string>
#include <vector>

class qel_keystone2pivot;

class qel_keystone2pivotcontrol : public qel_button, public qel_keystone2page {
public:
    enum child_id : int { id_hor = 0, id_ver = 1, id_spin = 2, id_pixel_x = 3, id_pixel_y = 4, id_colour = 5 };
    // The groups an edit writes.
    enum group : unsigned { group_u = 1, group_v = 2, group_colour = 4, group_x = 8, group_y = 16 };

    // The pixel ranges follow the render size at construction.
    qel_keystone2pivotcontrol();
    ~qel_keystone2pivotcontrol() override;

    int get_type() override;  // 32
    // The widget's own handling; the controls get theirs from the routing.
    void handle_mouse_event(const qel_mouse_event& e) override;
    // The page with its top left corner at the current origin (GL).
    void draw() override;
    void on_child_changed(const qel_value_event& e) override;

    // Takes the selection: each value's group holds the pivots that share
    // the first one's value, and the controls show it. Filling the controls
    // writes nothing. An empty selection leaves the controls as they were.
    void set_selection(const std::vector<qel_ptr<qel_keystone2pivot>>& selection);
    void bind_pivots(const std::vector<qel_ptr<qel_keystone2pivot>>& pivots) override { set_selection(pivots); }
    // Pixel X and Pixel Y show at once where the bound pivots are now (they
    // read it themselves whenever they are drawn or stepped).
    void show_moved_positions();
    // Writes the page's values of the named groups into their pivots.
    void apply_to_pivots(unsigned groups);

    const std::vector<qel_ptr<qel_keystone2pivot>>& u_group() const { return u_group_; }
    const std::vector<qel_ptr<qel_keystone2pivot>>& v_group() const { return v_group_; }
    const std::vector<qel_ptr<qel_keystone2pivot>>& colour_group() const { return colour_group_; }
    const std::vector<qel_ptr<qel_keystone2pivot>>& x_group() const { return x_group_; }
    const std::vector<qel_ptr<qel_keystone2pivot>>& y_group() const { return y_group_; }
    int spin_target() const { return spin_target_; }
    bool is_ready() const { return ready_; }

    std::vector<std::string> mode_entries;
    qel_choice2 mode_choice;
    qel_spinctrl spin_control;
    qel_textbutton hor_button;
    qel_textbutton ver_button;
    qel_intcontrol pixel_x{false};
    qel_intcontrol pixel_y{false};
    qel_colorpicker colour_picker;

private:
    // The highlight for the button the spin control edits, else the grey.
    void set_button_color(int id);
    // Attaches the spin control to the Hor (0) or Ver (1) button.
    void edit_with_spin_control(int target);
    void fill_pixel_fields();
    // Where the last live pivot of the x (or y) group stands, in whole
    // output pixels; none without one.
    std::optional<int> pixel_of_group(bool x_axis);
    // Puts the places of the pivots the pixel fields write back as they
    // are now.
    qel_restorer place_snapshot();
    // Pivots that went (a removal, a load) leave their groups.
    void drop_gone_pivots();

    int spin_target_ = 0;
    bool ready_ = true;
    std::vector<qel_ptr<qel_keystone2pivot>> u_group_, v_group_, colour_group_, x_group_, y_group_;
    float r_ = 1.0f, g_ = 1.0f, b_ = 1.0f, a_ = 1.0f;
    double u_ = 0.0, v_ = 0.0;
    double pixel_x_value_ = 0.0, pixel_y_value_ = 0.0;
};
