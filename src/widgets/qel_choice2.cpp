/*
 * A drop-down list: a display button shows the selected entry, and a column of row buttons shows a
 * window of the entries starting at top_row. The entries belong to the caller and are read through
 * a pointer. Clicks on the display button and the rows come back through on_child_changed, told
 * apart by report id, while raw_mouse handles clicks outside the open list and the wheel.
 * Selecting by index, text, value or XML goes through select(), which ignores anything out of
 * range.
 */
#include "widgets/qel_choice2.h"

#include "core/qel_helpers.h"
#include "core/qel_wheel.h"
#include "core/qel_xml.h"
#include "widgets/qel_widget_types.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tinyxml.h>
#include <wx/event.h>

// Each live list is in here from constructor to destructor, which lets refresh_all reach them all.
std::set<qel_choice2*> qel_choice2::instances;

qel_choice2::qel_choice2()
{
    instances.insert(this);
    bboxx2 = 8.0f;
    // One unit narrower than the whole control, the same gap set_bboxx2 keeps when the width
    // changes.
    display_button.set_bboxx2(7.0f);
    set_row_count(0);
    bboxy2 = 1.0f;
    list_scrollbar.set_receiver(qel_ptr<qel_widget>(this), 0);
    display_button.set_receiver(qel_ptr<qel_widget>(this), display_report_id);
    qel_ref<qel_mouselistener_registry> listeners;
    listeners->add(0, this);
}

qel_choice2::~qel_choice2()
{
    set_row_count(0);
    instances.erase(this);
    qel_ref<qel_mouselistener_registry> listeners;
    listeners->remove(0, this);
}

int qel_choice2::get_type()
{
    return qel_type_choice2;
}

void qel_choice2::set_bboxx2(float x)
{
    bboxx2 = x;
    display_button.set_bboxx2(x - 1.0f);
    // Row widths are fixed when the rows are built, so a new width means building them again with
    // the same count.
    set_row_count(row_count);
}

std::string qel_choice2::get_entry_text(int i) const
{
    if (!entry_list || i < 0 || i >= entry_count())
        return std::string();
    return (*entry_list)[static_cast<size_t>(i)];
}

void qel_choice2::fill_rows()
{
    for (size_t i = 0; i < row_buttons.size(); ++i) {
        // top_row can hold a fraction: at 2.6, row 1 shows entry 3. Rows past the last entry get
        // an empty text, which on_child_changed takes as nothing to choose.
        const int k = static_cast<int>(std::trunc(top_row + static_cast<float>(i)));
        row_buttons[i]->set_text(entry_list && k >= 0 && k < entry_count() ? (*entry_list)[static_cast<size_t>(k)]
                                                                           : std::string());
    }
}

void qel_choice2::show_selection()
{
    // Without a valid selection the display button keeps its previous text.
    if (entry_list && selection >= 0 && selection < entry_count())
        display_button.set_text((*entry_list)[static_cast<size_t>(selection)]);
}

// Call after changing the contents of a vector that lists point to; it refills the rows but not
// the display buttons.
void qel_choice2::refresh_all()
{
    for (qel_choice2* c : instances)
        c->fill_rows();
}

void qel_choice2::set_elements(const std::vector<std::string>* entries)
{
    // Keeps the pointer and copies nothing, so the vector must outlive its use here or be replaced
    // by another call.
    entry_list = entries;
    if (!entries) {
        // entry_list is already null here, so this call also closes the list and resets selection
        // and scrolling.
        set_row_count(0);
        return;
    }
    // A list that was scrolled starts again at its first entry; one still at the top keeps its
    // selection index if the new entries reach that far.
    if (top_row != 0.0f && !entries->empty()) {
        selection = 0;
        top_row = 0.0f;
        fill_rows();
        show_selection();
    }
    if (selection < entry_count())
        show_selection();
    fill_rows();
    list_scrollbar.set_value(1.0f);
    list_scrollbar.set_content(entry_count(), static_cast<int>(row_buttons.size()));
}

void qel_choice2::set_row_count(int n)
{
    if (!entry_list) {
        is_open = false;
        opens_upward = false;
        needs_scrollbar = false;
        selection = 0;
        top_row = 0.0f;
        row_count = 0;
    }
    while (!row_buttons.empty())
        row_buttons.pop_back();
    row_count = std::max(n, 0);
    // With 12 entries and 5 rows the scrollbar is needed, and each row gives up one unit of width
    // to it.
    needs_scrollbar = entry_list ? row_count < entry_count() : true;
    for (int i = 0; i < row_count; ++i) {
        auto b = std::make_unique<qel_textbutton>();
        b->set_shade(0.0f);
        // The row's index is coded into its report id, and on_child_changed subtracts it out
        // again.
        b->set_receiver(qel_ptr<qel_widget>(this), first_row_report_id + i);
        b->set_bboxx2(needs_scrollbar ? bboxx2 - 1.0f : bboxx2);
        row_buttons.push_back(std::move(b));
    }
    if (entry_list)
        fill_rows();
    const float rows = static_cast<float>(row_buttons.size());
    // Downwards the bar hangs from the lower edge; upwards it starts one unit above that edge,
    // clear of the face. With bboxy1 at 0 and 5 rows it spans -5 to 0, or 1 to 6.
    if (opens_upward)
        list_scrollbar.set_bbox(bboxx2 - 1.0f, bboxy1 + 1.0f, bboxx2, bboxy1 + 1.0f + rows);
    else
        list_scrollbar.set_bbox(bboxx2 - 1.0f, bboxy1 - rows, bboxx2, bboxy1);
}

void qel_choice2::select(int k)
{
    // A request for the entry already selected changes nothing; one for
    // another entry selects it even when it is the row shown on top.
    if (!entry_list || k == selection || k < 0 || k >= entry_count())
        return;
    selection = k;
    // The selected entry becomes the top row, so the list next opens with it in first place.
    top_row = static_cast<float>(k);
    fill_rows();
    show_selection();
}

void qel_choice2::set_selection(int i)
{
    select(i);
}

void qel_choice2::set_selection_by_text(const std::string& t)
{
    if (!entry_list)
        return;
    // Needs an exact match; among duplicates the first entry wins, and an unknown text changes
    // nothing.
    const auto it = std::find(entry_list->begin(), entry_list->end(), t);
    if (it != entry_list->end())
        select(static_cast<int>(it - entry_list->begin()));
}

void qel_choice2::set_value(float x)
{
    if (!entry_list)
        return;
    const int count = entry_count();
    // Two scales, both counting from 1: below 1 the value is in hundredths, from 1 on it is the
    // entry number. So 3.0 selects index 2, and 0.25 gives 24, which the clamp below cuts to 11 in
    // a list of 12.
    const int c = x < 1.0f ? static_cast<int>(std::trunc(static_cast<float>(x * 100.0f))) - 1
                           : static_cast<int>(std::trunc(x)) - 1;
    select(c > count - 1 ? count - 1 : std::max(c, 0));
    qel_widget::set_value(x);
    // Sent even when the selection stayed the same, as long as there is a list.
    if (receiver)
        receiver->on_child_changed({static_cast<float>(report_id), 0.0f, 0.0f, 1.0f});
}

void qel_choice2::face_release()
{
    list_rect.clear();
    if (!enabled)
        return;
    if (!is_open) {
        row_chosen = false;
        // Remembers the scroll position for a close without a choice; any fraction is dropped.
        top_at_open = static_cast<int>(std::trunc(top_row));
        is_open = true;
    } else {
        if (!row_chosen) {
            top_row = static_cast<float>(top_at_open);  // scrolling without choosing is undone
            fill_rows();
        }
        is_open = false;
    }
}

void qel_choice2::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    if (e.kind == qel_mouse_release)
        face_release();
}

void qel_choice2::on_child_changed(const qel_value_event& v)
{
    const int c = static_cast<int>(std::trunc(v.sender_id));
    const int kind = static_cast<int>(v.kind);
    // The display button covers most of the face, so its release must act like one on the control
    // itself.
    if (c == display_report_id) {
        if (kind == qel_mouse_release)
            face_release();
        return;
    }
    if (row_buttons.empty() || c < first_row_report_id ||
        c >= first_row_report_id + static_cast<int>(row_buttons.size()))
        return;
    const size_t i = static_cast<size_t>(c - first_row_report_id);
    // Copied before the switch, because choosing a row refills the buttons with other texts.
    const std::string text = row_buttons[i]->get_text();
    if (text.empty())
        return;  // a row past the end of the entries
    switch (kind) {
    case qel_mouse_release: {
        // With top_row at 2, a click on row 3 selects entry 5, which then moves to the top.
        const float s = top_row + static_cast<float>(i);
        top_row = s;
        selection = static_cast<int>(std::trunc(s));
        show_selection();
        fill_rows();
        row_chosen = true;
        is_open = false;
        break;
    }
    case qel_mouse_leave:
        hover_text.clear();
        break;
    case qel_mouse_hover:
        hover_text = text;
        break;
    default:
        break;
    }
    // The selection is already updated, so the receiver can ask for it; the event itself carries
    // only the id and the kind.
    if (receiver)
        receiver->on_child_changed({static_cast<float>(report_id), 0.0f, 0.0f, static_cast<float>(kind)});
}

void qel_choice2::raw_mouse(bool button_up, int wheel_rotation, int x, int y)
{
    if (button_up && is_open) {
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        // The edges count as inside, and the corners may come in either order.
        const bool inside_x = fx >= std::min(list_rect.x1, list_rect.x2) && fx <= std::max(list_rect.x1, list_rect.x2);
        const bool inside_y = fy >= std::min(list_rect.y1, list_rect.y2) && fy <= std::max(list_rect.y1, list_rect.y2);
        if (!inside_x || !inside_y)
            is_open = false;
    }
    // The wheel acts only while the pointer is over a row whose text has at least two bytes;
    // leaving a row clears hover_text.
    if (wheel_rotation != 0 && is_open && hover_text.size() >= 2 && entry_count() > 0) {
        const int notches = qel_take_wheel_notches(wheel_rest, wheel_rotation);
        if (notches == 0)
            return;
        const float p = list_scrollbar.get_value();
        // A notch moves the bar by two parts in the entry count: 0.05 with 40 entries, 0.1 with
        // 20.
        const float d = 2.0f / static_cast<float>(entry_count());
        list_scrollbar.set_value(p + d * static_cast<float>(notches));
    }
}

void qel_choice2::on_event(wxMouseEvent& event)
{
    const qel_int_point m = qel_mouse_gl_position();
    raw_mouse(event.ButtonUp(), event.GetWheelRotation(), m.x, m.y);
}

void qel_choice2::save_xml(TiXmlElement* parent_element)
{
    TiXmlElement e("Choice2");
    e.SetAttribute("value", selection);
    qel_widget::save_xml(&e);
    parent_element->InsertEndChild(e);
}

void qel_choice2::load_xml(const TiXmlElement* element, int generation)
{
    if (!element)
        return;
    int elements = 0;
    if (element->QueryIntAttribute("elements", &elements) != TIXML_SUCCESS)
        elements = 0;
    int index = 0;
    // Two forms are read: with "elements" the value is a fraction of that count, so 8 and 0.5 give
    // index 4; without it the value is the index itself, as save_xml writes it.
    if (elements < 1) {
        if (element->QueryIntAttribute("value", &index) != TIXML_SUCCESS)
            index = 0;
    } else {
        double fraction = 0.0;
        readDoubleAttribute(element, "value", &fraction);
        index = static_cast<int>(std::trunc(elements * fraction));
    }
    // The entries must be set before loading, since select() ignores an index it cannot find. The
    // receiver is not told.
    select(index);
    if (const TiXmlElement* inner = element->FirstChildElement("InnerWidget"))
        qel_widget::load_xml(inner, generation);
}
