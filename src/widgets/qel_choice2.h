// The drop-down list: a face showing the selected entry of a list of texts
// owned by someone else, opening into a column of row buttons with a
// scrollbar when the entries outnumber the rows. The receiver hears every
// accepted row event and every set_value (value field 0) and reads the
// selection itself. Raw mouse events (through the mouse-listener registry)
// close it on a button-up outside and scroll it with the wheel. Main thread
// only; owns its rows, display button and scrollbar; never owns the entries.
#pragma once
#include "core/qel_mouselistener_registry.h"
#include "widgets/qel_button.h"
#include "widgets/qel_scrollbar.h"
#include "widgets/qel_textbutton.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class wxMouseEvent;

class qel_choice2 : public qel_button, public qel_eventreceiver<wxMouseEvent> {
public:
    qel_choice2();
    ~qel_choice2() override;

    int get_type() override;
    void set_bboxx2(float x) override;
    void handle_mouse_event(const qel_mouse_event& e) override;
    void draw() override;
    void on_child_changed(const qel_value_event& v) override;
    // Appends "Choice2" with the selection as "value" and "InnerWidget".
    void save_xml(TiXmlElement* parent) override;
    void load_xml(const TiXmlElement* element, int generation) override;
    // Values below 1 count hundredths, from 1 up whole entries, both
    // 1-based; selects, stores the value and reports kind 1.
    void set_value(float x) override;
    void on_event(wxMouseEvent& event) override;
    // The raw-event rules with the event's parts and the pointer (canvas
    // pixels, y from the bottom) given. The wheel moves an open list by two
    // entries per notch of 120, gathered across events.
    void raw_mouse(bool button_up, int wheel_rotation, int x, int y);

    // Non-owning: the owner keeps the entries alive and may change them.
    void set_elements(const std::vector<std::string>* entries);
    void set_row_count(int n);
    void set_selection(int i);
    void set_selection_by_text(const std::string& t);
    int get_selection() const { return selection; }
    std::string get_text() const { return display_button.get_text(); }
    std::string get_entry_text(int i) const;
    const std::string& get_hover_text() const { return hover_text; }
    void fill_rows();
    void show_selection();
    // Refills every list's rows (after the media manager's names changed).
    static void refresh_all();

    bool get_is_open() const { return is_open; }
    float get_top_row() const { return top_row; }
    size_t row_button_count() const { return row_buttons.size(); }
    qel_textbutton& row(size_t i) { return *row_buttons[i]; }
    qel_textbutton& display() { return display_button; }
    qel_scrollbar& scrollbar() { return list_scrollbar; }
    bool opens_upward = false;

    // The display button's report id: a release on the shown text opens or
    // closes the list like the face, it does not choose a row.
    static constexpr int display_report_id = 9;
    static constexpr int first_row_report_id = 10;

private:
    void select(int k);
    int entry_count() const { return entry_list ? static_cast<int>(entry_list->size()) : 0; }
    void face_release();
    // The open rows and the scrollbar, one unit nearer than the face.
    void draw_rows();

    std::vector<std::unique_ptr<qel_textbutton>> row_buttons;
    qel_textbutton display_button;
    bool is_open = false;
    qel_rect list_rect;
    bool needs_scrollbar = false;
    int top_at_open = 0;
    qel_scrollbar list_scrollbar;
    int row_count = 0;
    float top_row = 0.0f;
    std::string hover_text;
    int selection = 0;
    bool row_chosen = false;
    const std::vector<std::string>* entry_list = nullptr;  // non-owning
    int wheel_rest = 0;  // rotation short of a whole notch (120)

    static std::set<qel_choice2*> instances;
};
