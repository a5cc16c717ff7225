// The keystone editor's "Element" page: edits the selected warp elements
// together (evaluation grid, control points per side, rotation, scale),
// moves them in the drawing order, duplicates one, gives them a skin picture
// from "skin/keystone" as their source instead of the mixed picture, and
// offers the mesh settings. A number field takes part only while every
// bound element has the same value for it; otherwise it shows "---".
// The grabber pages derive from it. Main thread only; one per keystone
// stage, bound anew whenever the stage shows an element or grabber page.
#pragma once
#include "keystone/qel_keystone2page.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_textbutton.h"

#include <functional>
#include <string>
#include <vector>

class qel_keystone2element;

class qel_keystone2elementcontrol : public qel_keystone2page {
public:
    // Report ids of the children; subclasses use ids outside this range.
    enum child_id : int {
        report_grade = 10000,
        report_pivots = 10001,
        report_rotation = 10002,
        report_scale = 10003,
        report_order_first = 10004,  // "++", "+", "-", "--" in this order
        report_duplicate = 10008,
        report_load_mesh = 10009,
        report_viewer_mesh = 10010,
        report_projector_mesh = 10011,
        report_angle = 10012,
        report_picture = 10013,
        report_folder = 10014,
    };

    // The picture and folder lists come from the program's "skin/keystone".
    qel_keystone2elementcontrol();
    ~qel_keystone2elementcontrol() override;

    int get_type() override;  // 34
    // The page with its top left corner at the current origin, extending
    // downwards (GL).
    void draw() override;
    void on_child_changed(const qel_value_event& e) override;

    // Binds the page to these elements and shows their shared values.
    virtual void set_elements(const std::vector<qel_ptr<qel_keystone2element>>& elements);
    void bind_elements(const std::vector<qel_ptr<qel_keystone2element>>& elements) override { set_elements(elements); }
    // The one bound element; otherwise null and, with report set,
    // "Error: Nothing selected" or "Error: More than one element selected".
    qel_keystone2element* get_single_selected(bool report);
    // Writes the number fields into the elements that share their value
    // (only while applying is set).
    void apply_controls();

    // What a scan of a skin folder offers: "Normal" and every "*.png" name
    // below it (sub-folders included), byte-wise sorted without repeats and
    // cut before the first "."; and the names of the folders that directly
    // hold such a picture. A missing folder offers "Normal" alone.
    struct skin_lists {
        std::vector<std::string> pictures;
        std::vector<std::string> folders;
    };
    static skin_lists scan_skin_folder(const std::string& folder);
    // Re-reads the lists from a folder (the constructor reads the program's).
    void load_skin_lists(const std::string& folder);

    // Asks for a mesh file ("3DS File", "*.3ds"); empty when cancelled.
    // Replaceable for checks without a dialog.
    static std::function<std::string()> ask_mesh_file;

    const std::vector<qel_ptr<qel_keystone2element>>& get_elements() const { return bound_elements; }
    bool is_applying() const { return applying; }

    qel_intcontrol grade_field{false};
    qel_intcontrol pivots_field{false};
    qel_intcontrol rotation_field{false};
    qel_intcontrol scale_field{false};
    qel_textbutton order_buttons[4];
    qel_textbutton load_mesh_button;
    qel_choice2 projector_mesh_list;
    qel_choice2 viewer_mesh_list;
    qel_intcontrol angle_field{false};
    qel_textbutton duplicate_button;
    qel_choice2 folder_list;
    qel_choice2 picture_list;

protected:
    std::vector<qel_ptr<qel_keystone2element>> bound_elements;

private:
    void set_source_picture();

    std::vector<std::string> folder_names;
    std::vector<std::string> picture_names;
    // The first bound element's mesh names, while it has a mesh.
    std::vector<std::string> projector_mesh_names;
    std::vector<std::string> viewer_mesh_names;
    bool applying = true;
    std::vector<qel_ptr<qel_keystone2element>> grade_targets;
    std::vector<qel_ptr<qel_keystone2element>> pivots_targets;
    std::vector<qel_ptr<qel_keystone2element>> rotation_targets;
    std::vector<qel_ptr<qel_keystone2element>> scale_targets;
    int shown_scale = 100;
    int shown_grade = 0;
    int shown_pivots = 0;
    double shown_rotation = 0.0;
};
