// The small numeric field of the interface. Attached to a button or a
// slider it shows that widget's value in its display range; a press gives it
// the keyboard, where the operator types a number (applied with Enter) or
// steps the value with Up and Down. One spin control at a time holds the
// keyboard; the main canvas hands it the keys and takes the focus away on
// any mouse press. Main thread only.
#pragma once
#include "widgets/qel_widget.h"

#include <string>

class wxKeyEvent;

class qel_spinctrl : public qel_widget {
public:
    // Empty, nothing attached, 4 units wide.
    qel_spinctrl();
    ~qel_spinctrl() override;

    int get_type() override;
    void handle_mouse_event(const qel_mouse_event& e) override;
    void draw() override;

    // A button or slider replaces the attachment, another type is ignored,
    // null detaches; the text then shows the attached value.
    void attach(const qel_ptr<qel_widget>& w);
    // One key press (toolkit key codes) while this control has the focus.
    void handle_key(int code, bool shift);
    void handle_key(wxKeyEvent& event);

    const std::string& get_text() const { return text; }
    int get_cursor() const { return cursor; }
    int get_selection_start() const { return selection_start; }
    int get_selection_end() const { return selection_end; }
    const qel_ptr<qel_widget>& get_attached() const { return attached; }
    // What the field shows when it does not have the focus: the attached
    // value, "%.1f" above 5, "%.3f" otherwise, cut to the shown characters.
    std::string unfocused_text();

    // The control holding the keyboard, or null.
    static qel_spinctrl* focused();
    // The canvas takes the focus away on every mouse press.
    static void clear_focus();
    // Whether the text is one the field accepts while typing: a number, or
    // "-", "-.", "." or empty.
    static bool acceptable(const std::string& t);

private:
    double units_per_pixel() const;

    std::string text;
    qel_ptr<qel_widget> attached;
    int cursor = 0;
    int max_chars = 8;
    int selection_end = 0;
    int selection_start = 0;
    float selection_end_x = 0.0f;
    float selection_start_x = 0.0f;
};
