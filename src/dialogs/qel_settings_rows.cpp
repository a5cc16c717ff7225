/*
 * Turns a table of qel_settings_row into wx controls, loads them from a settings store and writes
 * them back. qel_build_setting_rows has to come first: it sizes the vectors of
 * qel_settings_controls to the table, and from then on the row index ties a row to its control, so
 * the same unchanged table must go to the fill and the store. Those two walk the rows by rank, not
 * by table position. What the fill notes in filled_int lets the store recognise sliders nobody
 * moved.
 */
#include "dialogs/qel_settings_rows.h"

#include "dialogs/qel_settings_protocol.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {
wxString wx(const char* text)
{
    return wxString::FromUTF8(text);
}

wxArrayString wx_choices(const char* choices)
{
    wxArrayString out;
    for (const std::string& c : qel_split_choices(choices))
        out.Add(wxString::FromUTF8(c));
    return out;
}

// rank names the field to sort by, so fill and store share this code. Negative ranks drop out, and
// the stable sort keeps table order among equals: ranks 2, -1, 0, 2 give the indices 2, 0, 3.
std::vector<size_t> by_rank(const std::vector<qel_settings_row>& rows, int qel_settings_row::*rank)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].*rank >= 0)
            out.push_back(i);
    std::stable_sort(out.begin(), out.end(), [&](size_t a, size_t b) { return rows[a].*rank < rows[b].*rank; });
    return out;
}

// Turns a stored real into slider steps of a hundredth: on a range of 0 to 100, 0.756 shows as 75
// and 1.5 as 100. Clamping comes before the cast, because a double beyond the int range must not
// be converted.
int slider_shown(const qel_settings_row& row, double stored)
{
    // Truncated towards zero, as the slider has whole steps only.
    const double shown = std::trunc(stored * 100.0);
    return static_cast<int>(std::clamp(shown, double(row.min), double(row.max)));
}
}  // namespace

// Null and an empty text give an empty list, not one empty choice. Otherwise each bar separates
// two entries, empty ones included: "a||b" gives a, an empty text and b.
std::vector<std::string> qel_split_choices(const char* choices)
{
    std::vector<std::string> out;
    if (!choices || !*choices)
        return out;
    const std::string all = choices;
    size_t start = 0;
    for (;;) {
        const size_t bar = all.find('|', start);
        out.push_back(all.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            return out;
        start = bar + 1;
    }
}

namespace {
// Both vectors run parallel to rows, and the shorter one ends the search, so asking before the
// build answers null. Rows with an empty key are passed over, which keeps buttons and labels from
// matching; of several rows with the same path and key the first counts.
wxWindow* find_in(const std::vector<wxWindow*>& windows, const std::vector<qel_settings_row>& rows,
                  const std::string& path, const std::string& key)
{
    for (size_t i = 0; i < rows.size() && i < windows.size(); ++i)
        if (*rows[i].key && path == rows[i].path && key == rows[i].key)
            return windows[i];
    return nullptr;
}
}  // namespace

wxWindow* qel_settings_controls::find(const std::vector<qel_settings_row>& rows, const std::string& path,
                                      const std::string& key) const
{
    return find_in(window, rows, path, key);
}

wxWindow* qel_settings_controls::find_caption(const std::vector<qel_settings_row>& rows, const std::string& path,
                                              const std::string& key) const
{
    return find_in(caption, rows, path, key);
}

// The function wins over the fixed text and is called anew each time, so the default is the one
// valid at the moment of the fill.
std::string qel_setting_row_text_default(const qel_settings_row& row)
{
    return row.text_default_now ? row.text_default_now() : std::string(row.text_default);
}

std::vector<size_t> qel_setting_rows_by_fill(const std::vector<qel_settings_row>& rows)
{
    return by_rank(rows, &qel_settings_row::fill_rank);
}

std::vector<size_t> qel_setting_rows_by_store(const std::vector<qel_settings_row>& rows)
{
    return by_rank(rows, &qel_settings_row::store_rank);
}

// Row i ends up in slot i of the three vectors, whose earlier content is dropped. The vectors only
// point at the controls; the wx parents own them, so the pointers end with the dialog. Group,
// label and tooltip are read without a null test, so an unused one has to be "".
void qel_build_setting_rows(const std::vector<qel_settings_row>& rows, const std::vector<wxWindow*>& pages,
                            qel_settings_controls& controls)
{
    controls.window.assign(rows.size(), nullptr);
    controls.caption.assign(rows.size(), nullptr);
    controls.filled_int.assign(rows.size(), 0);
    // One sizer per page; rows of one group share a titled box.
    std::map<int, wxBoxSizer*> page_sizer;
    // Kept per page, so rows of different pages may alternate in the table without closing each
    // other's box. Within a page a box takes only consecutive rows: groups A, A, B, A make three
    // boxes, and a row without a group closes the open one.
    std::map<int, std::pair<std::string, wxStaticBoxSizer*>> open_group;
    for (size_t i = 0; i < rows.size(); ++i) {
        const qel_settings_row& row = rows[i];
        // A row whose page is out of range or null keeps its null slots; the fill can still read
        // its setting, while the store passes it over.
        if (row.page < 0 || size_t(row.page) >= pages.size() || !pages[row.page])
            continue;
        wxWindow* page = pages[row.page];
        wxBoxSizer*& sizer = page_sizer[row.page];
        if (!sizer)
            sizer = new wxBoxSizer(wxVERTICAL);
        wxSizer* into = sizer;
        wxWindow* parent = page;
        auto& group = open_group[row.page];
        if (*row.group) {
            if (!group.second || group.first != row.group) {
                group.first = row.group;
                group.second = new wxStaticBoxSizer(wxVERTICAL, page, wx(row.group));
                sizer->Add(group.second, 0, wxEXPAND | wxALL, 5);
            }
            into = group.second;
            parent = group.second->GetStaticBox();
        } else {
            group = {};
        }
        const wxString label = wx(row.label);
        wxWindow* control = nullptr;
        wxWindow* caption = nullptr;
        switch (row.control) {
        case qel_row_control::check:
            control = new wxCheckBox(parent, row.id, label);
            break;
        case qel_row_control::spin: {
            // The start value is clamped because int_default need not lie in the range; clamp
            // itself requires that min is not above max.
            auto* spin = new wxSpinCtrl(parent, row.id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                        wxSP_ARROW_KEYS, row.min, row.max, std::clamp(row.int_default, row.min, row.max));
            control = spin;
            break;
        }
        case qel_row_control::text:
            control = new wxTextCtrl(parent, row.id, wxEmptyString, wxDefaultPosition, wxSize(300, -1));
            break;
        case qel_row_control::multiline:
            control = new wxTextCtrl(parent, row.id, wxEmptyString, wxDefaultPosition, wxSize(300, 80), wxTE_MULTILINE);
            break;
        case qel_row_control::combo:
            control = new wxComboBox(parent, row.id, wxEmptyString, wxDefaultPosition, wxSize(300, -1),
                                     wx_choices(row.choices), wxCB_DROPDOWN);
            break;
        case qel_row_control::slider:
            control = new wxSlider(parent, row.id, row.min, row.min, row.max, wxDefaultPosition, wxSize(300, -1),
                                   wxSL_HORIZONTAL | (row.value_labels ? wxSL_LABELS : 0));
            break;
        case qel_row_control::radio_pair: {
            const std::vector<std::string> two = qel_split_choices(row.choices);
            // wxRB_GROUP starts a new group here, so several pairs on a page stay independent.
            // Only the second button is recorded in controls.window; the first goes into the sizer
            // at once, and its being chosen stands for false.
            auto* first = new wxRadioButton(parent, row.id, two.empty() ? wxString() : wxString::FromUTF8(two[0]),
                                            wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
            into->Add(first, 0, wxALL, 3);
            control = new wxRadioButton(parent, row.id, two.size() < 2 ? wxString() : wxString::FromUTF8(two[1]));
            // Sets the false state the fill relies on, as it touches the pair only for true.
            first->SetValue(true);
            break;
        }
        case qel_row_control::radio_box:
            // The 1 counts rows or columns: one row puts the choices side by side, one column puts
            // them below each other.
            control = new wxRadioBox(parent, row.id, label, wxDefaultPosition, wxDefaultSize, wx_choices(row.choices),
                                     1, row.across ? wxRA_SPECIFY_ROWS : wxRA_SPECIFY_COLS);
            break;
        case qel_row_control::choice:
            control = new wxChoice(parent, row.id, wxDefaultPosition, wxDefaultSize, wx_choices(row.choices));
            break;
        case qel_row_control::button:
            control = new wxButton(parent, row.id, label);
            break;
        case qel_row_control::label:
            control = new wxStaticText(parent, row.id, label);
            break;
        }
        // Controls without a label of their own get a caption before them.
        const bool own_label = row.control == qel_row_control::check || row.control == qel_row_control::radio_box ||
                               row.control == qel_row_control::button || row.control == qel_row_control::label ||
                               row.control == qel_row_control::radio_pair;
        if (!own_label && *row.label)
            caption = new wxStaticText(parent, wxID_ANY, label);
        if (caption) {
            auto* line = new wxBoxSizer(wxHORIZONTAL);
            line->Add(caption, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
            // Texts and sliders take the width; spins keep their own.
            const bool stretch = row.control != qel_row_control::spin && row.control != qel_row_control::choice;
            line->Add(control, stretch ? 1 : 0, wxALIGN_CENTER_VERTICAL);
            into->Add(line, 0, wxEXPAND | wxALL, 3);
        } else {
            into->Add(control, 0, wxALL, 3);
        }
        if (*row.tooltip)
            control->SetToolTip(wx(row.tooltip));
        controls.window[i] = control;
        controls.caption[i] = caption;
    }
    // Reaches only pages that got rows, as the others have no entry in the map. SetSizer hands the
    // sizer to the page, which then owns it.
    for (auto& [index, sizer] : page_sizer)
        pages[index]->SetSizer(sizer);
}

// Rows without a control are read as well: the read is what writes a missing key's default, and
// the rank order is the order those keys are written in. Rows outside first..last are neither read
// nor shown, so a dialog can fill in several passes.
void qel_fill_setting_rows(const std::vector<qel_settings_row>& rows, qel_settings_controls& controls,
                           qel_settings_store& store, int first, int last)
{
    for (size_t i : qel_setting_rows_by_fill(rows)) {
        const qel_settings_row& row = rows[i];
        if (row.fill_rank < first || row.fill_rank > last)
            continue;
        wxWindow* w = controls.window[i];
        switch (row.type) {
        case qel_row_type::none:
            break;
        case qel_row_type::boolean: {
            const bool v = store.get_bool(row.path, row.key, row.int_default != 0);
            controls.filled_int[i] = v;
            if (auto* c = dynamic_cast<wxCheckBox*>(w))
                c->SetValue(v);
            else if (auto* r = dynamic_cast<wxRadioButton*>(w); r && row.control == qel_row_control::radio_pair) {
                // True selects the second; false leaves the pair as it is.
                if (v)
                    r->SetValue(true);
            }
            break;
        }
        case qel_row_type::integer: {
            const int v = store.get_int(row.path, row.key, row.int_default);
            controls.filled_int[i] = v;
            if (auto* s = dynamic_cast<wxSpinCtrl*>(w))
                s->SetValue(v);
            else if (auto* sl = dynamic_cast<wxSlider*>(w))
                sl->SetValue(v);
            else if (auto* rb = dynamic_cast<wxRadioBox*>(w)) {
                // An index from the settings may lie outside the choices: with three of them, 3 or
                // -1 leaves the selection as it was.
                if (v >= 0 && unsigned(v) < rb->GetCount())
                    rb->SetSelection(v);
            } else if (auto* ch = dynamic_cast<wxChoice*>(w)) {
                if (v >= 0 && unsigned(v) < ch->GetCount())
                    ch->SetSelection(v);
            }
            break;
        }
        case qel_row_type::real: {
            const double v = store.get_double(row.path, row.key, row.real_default);
            if (auto* sl = dynamic_cast<wxSlider*>(w)) {
                sl->SetValue(slider_shown(row, v));
                // Read back from the slider, so the later comparison with GetValue finds the same
                // number as long as nobody moves it: a stored 0.756 is noted as 75.
                controls.filled_int[i] = sl->GetValue();
            }
            break;
        }
        case qel_row_type::text: {
            const std::string v = store.get_string(row.path, row.key, qel_setting_row_text_default(row));
            // ChangeValue sends no text event, so filling does not set off handlers bound to the
            // field.
            if (auto* t = dynamic_cast<wxTextCtrl*>(w))
                t->ChangeValue(wxString::FromUTF8(v));
            else if (auto* cb = dynamic_cast<wxComboBox*>(w))
                cb->SetValue(wxString::FromUTF8(v));
            break;
        }
        }
    }
}

// Looks neither at write nor at the ranks; qel_store_setting_rows does that, so a change handler
// can call this directly. The type picks the setter and the control's class the way to read it;
// null or a control of another class stores nothing.
void qel_store_setting_row(const qel_settings_row& row, wxWindow* w, qel_settings_store& store)
{
    switch (row.type) {
    case qel_row_type::none:
        break;
    case qel_row_type::boolean:
        if (auto* c = dynamic_cast<wxCheckBox*>(w))
            store.set_bool(row.path, row.key, c->GetValue());
        else if (auto* r = dynamic_cast<wxRadioButton*>(w))
            store.set_bool(row.path, row.key, r->GetValue());
        break;
    case qel_row_type::integer:
        if (auto* s = dynamic_cast<wxSpinCtrl*>(w))
            store.set_int(row.path, row.key, s->GetValue());
        else if (auto* sl = dynamic_cast<wxSlider*>(w))
            store.set_int(row.path, row.key, sl->GetValue());
        else if (auto* rb = dynamic_cast<wxRadioBox*>(w))
            store.set_int(row.path, row.key, rb->GetSelection());
        else if (auto* ch = dynamic_cast<wxChoice*>(w))
            store.set_int(row.path, row.key, ch->GetSelection());
        break;
    case qel_row_type::real:
        // The reverse of slider_shown: 75 is stored as 0.75.
        if (auto* sl = dynamic_cast<wxSlider*>(w))
            store.set_double(row.path, row.key, sl->GetValue() * 0.01);
        break;
    case qel_row_type::text:
        if (auto* t = dynamic_cast<wxTextCtrl*>(w))
            store.set_string(row.path, row.key, t->GetValue().utf8_string());
        else if (auto* cb = dynamic_cast<wxComboBox*>(w))
            store.set_string(row.path, row.key, cb->GetValue().utf8_string());
        break;
    }
}

// The other tests run before skip is asked, so skip sees only rows within the rank range that are
// due on OK and have a control, never a null window.
void qel_store_setting_rows(const std::vector<qel_settings_row>& rows, const qel_settings_controls& controls,
                            qel_settings_store& store, bool (*skip)(const qel_settings_row&, wxWindow*), int first,
                            int last)
{
    for (size_t i : qel_setting_rows_by_store(rows)) {
        const qel_settings_row& row = rows[i];
        wxWindow* w = controls.window[i];
        if (row.store_rank < first || row.store_rank > last)
            continue;
        // A row marked at_once or never is not written here, even if it carries a store_rank.
        if ((row.write != qel_row_write::on_ok && row.write != qel_row_write::at_once_and_on_ok) || !w)
            continue;
        if (skip && skip(row, w))
            continue;
        // Writing back the 75 shown for a stored 0.756 would turn it into 0.75. The test needs a
        // fill beforehand, since the build sets filled_int to 0.
        if (row.store_only_when_moved) {
            auto* sl = dynamic_cast<wxSlider*>(w);
            if (sl && sl->GetValue() == controls.filled_int[i])
                continue;
        }
        qel_store_setting_row(row, w, store);
    }
}

// The braces fill the fields in the order qel_settings_row declares them, so moving a field there
// changes what the makers here set. The row keeps pointers, not copies, so the texts must outlive
// the table, as literals do. Fields not set keep their defaults, among them the write on OK.
qel_settings_row qel_row_check(int page, const char* group, const char* label, const char* path, const char* key,
                               bool def, int fill, int store)
{
    qel_settings_row r{page, group, label, qel_row_control::check, path, key, qel_row_type::boolean};
    r.int_default = def;
    r.fill_rank = fill;
    r.store_rank = store;
    return r;
}

qel_settings_row qel_row_spin(int page, const char* group, const char* label, const char* path, const char* key,
                              int def, int min, int max, int fill, int store)
{
    qel_settings_row r{page, group, label, qel_row_control::spin, path, key, qel_row_type::integer};
    r.int_default = def;
    r.min = min;
    r.max = max;
    r.fill_rank = fill;
    r.store_rank = store;
    return r;
}

// Shares type, default and range with a spin, so only the kind of control is replaced.
qel_settings_row qel_row_slider(int page, const char* group, const char* label, const char* path, const char* key,
                                int def, int min, int max, int fill, int store)
{
    qel_settings_row r = qel_row_spin(page, group, label, path, key, def, min, max, fill, store);
    r.control = qel_row_control::slider;
    return r;
}

qel_settings_row qel_row_text(int page, const char* group, const char* label, const char* path, const char* key,
                              const char* def, int fill, int store)
{
    qel_settings_row r{page, group, label, qel_row_control::text, path, key, qel_row_type::text};
    r.text_default = def;
    r.fill_rank = fill;
    r.store_rank = store;
    return r;
}

// The control decides the type: a radio pair stores a bool, so def 1 chooses its second button,
// while a radio box or choice stores the index itself.
qel_settings_row qel_row_index(qel_row_control control, int page, const char* group, const char* label,
                               const char* path, const char* key, int def, const char* choices, int fill, int store)
{
    qel_settings_row r{page, group, label, control, path, key,
                       control == qel_row_control::radio_pair ? qel_row_type::boolean : qel_row_type::integer};
    r.int_default = def;
    r.choices = choices;
    r.fill_rank = fill;
    r.store_rank = store;
    return r;
}

// Type none, an empty key and ranks of -1 keep the row out of the fill, the store and the lookup
// by key; the id is what a dialog can bind its handler to.
qel_settings_row qel_row_button(int page, const char* group, const char* label, int id)
{
    qel_settings_row r{page, group, label, qel_row_control::button};
    r.id = id;
    return r;
}
