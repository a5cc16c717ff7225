/*
 * Runs the page that edits the event map of one input device at a time. Choosing a device copies
 * its stored mapping into lines_, the list shows these lines in order, and selecting a row fills
 * the fields beside it. Apply, add, delete and move change this copy and mark it modified;
 * ask_commit() hands it to the device after a question, before another device is chosen or a map
 * is saved or loaded. List rows and lines_ share their indexes, so a change of order or number is
 * followed by refresh_list().
 */
#include "control/qel_ioeventeditor.h"

#include "control/qel_control_globals.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "control/qel_iotimer.h"
#include "control/qel_iotuio.h"
#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_filesaveable.h"
#include "core/qel_helpers.h"
#include "core/qel_messagebox.h"
#include "core/qel_xml.h"
#include "widgets/qel_address_resolver.h"

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace {
// Configuration section that keeps the last opened entry and the last selected row between
// sessions.
const char* const dialog_settings = "/io/dialogsettings/";

// Fixed when the program is loaded, before any message catalog: these and
// the presets below are never translated.
const char* const device_entries[] = {"DMX", "Midi", "Keyboard", "Wii", "Timer", "Tuio"};
// The position here is the type number kept in a mapping line. New types belong at the end, or
// maps already stored change their meaning; the first three are also singled out in
// update_action_fields().
const char* const type_entries[] = {"do nothing", "pass value", "pass opposite value",
                                    "go to", "go for and stop", "go for and loop",
                                    "go for and bounce", "go to jittering", "randomly move"};
const char* const time_presets[] = {"0", "1", "10", "100", "200", "500", "1000", "2000", "10000"};
const char* const value_presets[] = {"10.0", "1.0", "0.1", "0.0", "-0.1"};
constexpr int type_count = static_cast<int>(sizeof type_entries / sizeof type_entries[0]);
constexpr int device_count = static_cast<int>(sizeof device_entries / sizeof device_entries[0]);

wxString wx(const std::string& s)
{
    return wxString::FromUTF8(s);
}

std::string text_of(const wxString& s)
{
    return s.utf8_string();
}

// A typed number; 0 unless the whole text reads as one.
double number_or_zero(const wxString& text)
{
    // ToCDouble() expects a decimal point whatever the user's locale is: "0.5" reads as 0.5, while
    // "0,5" and "12abc" give 0. The result must be tested, since v may be changed even when the
    // text is rejected.
    double v = 0.0;
    return text.ToCDouble(&v) ? v : 0.0;
}

// Appends to out and leaves what is already there. Going byte by byte does not break UTF-8,
// because the five characters replaced are ASCII and no byte of a longer sequence equals one of
// them.
void html_escape_into(std::string& out, const std::string& text)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
}

wxArrayString entries(const char* const* first, int count)
{
    wxArrayString out;
    for (int i = 0; i < count; ++i)
        out.Add(first[i]);
    return out;
}

// The box can be typed into, so its text need not be one of the choices; OnApply() has to cope
// with any text. The parent window owns it.
wxComboBox* action_combo(wxWindow* parent, const wxArrayString& choices)
{
    auto* c = new wxComboBox(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, choices,
                             wxCB_DROPDOWN);
    c->SetSelection(wxNOT_FOUND);
    return c;
}
}

// --- Construction ----------------------------------------------------------------

qel_ioevent_editor::qel_ioevent_editor(wxWindow* page)
{
    // Gives back the dialog's own result code, which ask_commit() compares with wxID_YES.
    ask = [](const std::string& caption, const std::string& message, long style) {
        qel_messagebox box(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wx(message), wx(caption), style);
        return box.ShowModal();
    };
    choose_html_path = [] {
        wxFileDialog dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, _("HTML File"), wxEmptyString,
                            "qel_events.htm", "*.htm", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        // An empty string stands for a cancelled dialog, and OnSaveHTML() then writes nothing.
        return dialog.ShowModal() == wxID_OK ? text_of(dialog.GetPath()) : std::string();
    };
    // A dialog's keys drive the show as the canvas's do, so a keyboard learn
    // request completes on a key pressed on this page.
    keys = [](wxKeyEvent& event, bool down) {
        if (!g_iokeyboard)
            return;
        // This changes the event, which is why forward_keys() passes a copy.
        qel_key_to_lower(event);
        g_iokeyboard->key_event(event, down);
    };

    build_controls(page);
    bind_handlers();

    line_list->InsertColumn(0, _("Event"));
    line_list->InsertColumn(1, _("Target"));

    // The remembered entry; one whose device does not exist now (the DMX
    // device is made only when an interface opens) falls back to MIDI.
    qel_configref config;
    int entry = config->get_int(dialog_settings, "lastopen", 0);
    // The range is tested first because the configuration may hold any number: -1 or 6 falls back
    // to MIDI as a missing device does.
    if (entry < 0 || entry >= device_count || !device_of_entry(entry))
        entry = entry_midi;
    device_choice->SetSelection(entry);
    wxCommandEvent chosen(wxEVT_CHOICE, device_choice->GetId());
    chosen.SetInt(entry);
    // Setting a selection from code sends no event, so the handler is called directly. It reads
    // the choice, not the event. No device is set yet, so ask_commit() returns without a question.
    OnDeviceChoice(chosen);
}

// Takes the learn request back so that the device does not keep the window ids of an editor that
// is gone.
qel_ioevent_editor::~qel_ioevent_editor()
{
    withdraw_learn_request();
}

// Speaks to the current device_, so it must run before device_ is replaced; afterwards the old
// device would keep the request.
void qel_ioevent_editor::withdraw_learn_request()
{
    if (!device_)
        return;
    device_->remove_learn_window(learn_button->GetId());
    device_->remove_learn_window(event_field->GetId());
}

// Creates the controls and their layout but binds no commands, which bind_handlers() does
// afterwards. Windows belong to their parent windows and the sizers to the page, so nothing is
// deleted here.
void qel_ioevent_editor::build_controls(wxWindow* page)
{
    page_ = page;
    // Events: the device, its lines and the list's buttons.
    auto* events_box = new wxStaticBoxSizer(wxVERTICAL, page, _("Events"));
    // The controls inside a box have the box as their parent, not the page, as the toolkit expects
    // for a static box sizer.
    wxWindow* events = events_box->GetStaticBox();
    device_choice = new wxChoice(events, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 entries(device_entries, device_count));
    device_note = new wxStaticText(events, wxID_ANY, wxEmptyString);
    device_note->Hide();
    line_list = new wxListCtrl(events, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES | wxSUNKEN_BORDER);
    line_list->SetMinSize(wxSize(400, 400));
    up_button = new wxButton(events, wxID_ANY, "^");
    down_button = new wxButton(events, wxID_ANY, "v");
    add_button = new wxButton(events, wxID_ANY, "+");
    delete_button = new wxButton(events, wxID_ANY, "-");
    load_button = new wxButton(events, wxID_ANY, _("Load"));
    save_button = new wxButton(events, wxID_ANY, _("Save"));
    html_button = new wxButton(events, wxID_ANY, _("Save as HTML"));

    events_box->Add(device_choice, 0, wxALL | wxEXPAND, 3);
    events_box->Add(device_note, 0, wxALL | wxEXPAND, 3);
    events_box->Add(line_list, 1, wxALL | wxEXPAND, 3);
    auto* buttons = new wxGridSizer(2, 2, 2);
    // The grid has two columns and fills row by row, so the order makes the pairs up and down, add
    // and delete, load and save.
    for (wxButton* b : {up_button, down_button, add_button, delete_button, load_button, save_button})
        buttons->Add(b, 0, wxEXPAND);
    events_box->Add(buttons, 0, wxALL | wxEXPAND, 3);
    events_box->Add(html_button, 0, wxALL | wxEXPAND, 3);

    // Event Settings: the key pair, the action and the (disabled) script.
    auto* settings_box = new wxStaticBoxSizer(wxVERTICAL, page, _("Event Settings"));
    wxWindow* settings = settings_box->GetStaticBox();
    auto* event_row = new wxBoxSizer(wxHORIZONTAL);
    learn_button = new wxButton(settings, wxID_ANY, "--/--");
    learn_button->SetMinSize(wxSize(100, -1));
    learn_button->SetToolTip(_("Press Button to Learn"));
    event_field = new wxTextCtrl(settings, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_CENTRE);
    suggestion_choice = new wxChoice(settings, wxID_ANY);
    suggestion_choice->SetToolTip(_("Event suggestions"));
    event_row->Add(new wxStaticText(settings, wxID_ANY, _("Event")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
    event_row->Add(learn_button, 0, wxALL, 3);
    event_row->Add(event_field, 1, wxALL | wxALIGN_CENTER_VERTICAL, 3);
    event_row->Add(suggestion_choice, 0, wxALL, 3);
    settings_box->Add(event_row, 0, wxEXPAND);

    auto* action_box = new wxStaticBoxSizer(wxVERTICAL, settings, _("Do Action"));
    wxWindow* action = action_box->GetStaticBox();
    wxArrayString receivers;
    for (const std::string& a : qel_address_resolver::example_addresses())
        receivers.Add(wx(a));
    receiver_combo = action_combo(action, receivers);
    type_combo = action_combo(action, entries(type_entries, type_count));
    time_combo = action_combo(action, entries(time_presets, sizeof time_presets / sizeof time_presets[0]));
    value_combo = action_combo(action, entries(value_presets, sizeof value_presets / sizeof value_presets[0]));
    auto* grid = new wxFlexGridSizer(2, 3, 3);
    // The second column takes the spare width, so the combo boxes stretch and the labels do not.
    grid->AddGrowableCol(1);
    const std::pair<wxString, wxComboBox*> rows[] = {
        {_("Receiver"), receiver_combo}, {_("Type"), type_combo}, {_("Time"), time_combo}, {_("Value"), value_combo}};
    for (const auto& [label, combo] : rows) {
        grid->Add(new wxStaticText(action, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(combo, 1, wxEXPAND);
    }
    action_box->Add(grid, 0, wxALL | wxEXPAND, 3);
    settings_box->Add(action_box, 0, wxALL | wxEXPAND, 3);

    auto* script_box = new wxStaticBoxSizer(wxVERTICAL, settings, _("Do Script"));
    wxWindow* script = script_box->GetStaticBox();
    script_field = new wxTextCtrl(script, wxID_ANY, "( disabled )", wxDefaultPosition, wxDefaultSize,
                                  wxTE_MULTILINE | wxTE_RICH2 | wxHSCROLL);
    script_field->SetMinSize(wxSize(-1, 200));
    script_field->SetFont(wxFont(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    script_field->Disable();
    console_check = new wxCheckBox(script, wxID_ANY, _("Show Javascript Console"));
    script_box->Add(script_field, 1, wxALL | wxEXPAND, 3);
    script_box->Add(console_check, 0, wxALL, 3);
    settings_box->Add(script_box, 1, wxALL | wxEXPAND, 3);

    apply_button = new wxButton(settings, wxID_ANY, _("Apply"));
    settings_box->Add(apply_button, 0, wxALL, 3);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(events_box, 1, wxALL | wxEXPAND, 5);
    top->Add(settings_box, 1, wxALL | wxEXPAND, 5);
    page->SetSizer(top);
    page->Layout();

    forward_keys(page);
    // OnLearn() gives the focus to this window, so it must be one that forward_keys() has bound.
    // The page serves unless it sits in a book control, which then takes its place.
    learn_focus_ = page;
    if (auto* book = dynamic_cast<wxBookCtrlBase*>(page->GetParent())) {
        forward_keys(book);
        learn_focus_ = book;
    }
    // Key events do not travel up to the parent window, so a binding on the page alone would miss
    // the keys pressed while one of these has the focus.
    for (wxWindow* w : std::initializer_list<wxWindow*>{device_choice, line_list, up_button, down_button, add_button,
                                                        delete_button, load_button, save_button, html_button,
                                                        learn_button, suggestion_choice, console_check, apply_button})
        forward_keys(w);
}

void qel_ioevent_editor::forward_keys(wxWindow* w)
{
    // Only controls that take no text: typing a receiver or a key text must
    // not drive the show.
    auto forward = [this](wxKeyEvent& event, bool down) {
        // Lets the control handle the key as well, so the arrow keys still move through the list.
        // The copy below keeps changes made by the callback away from the control.
        event.Skip();
        if (!keys)
            return;
        wxKeyEvent copy(event);
        keys(copy, down);
    };
    w->Bind(wxEVT_KEY_DOWN, [forward](wxKeyEvent& e) { forward(e, true); });
    w->Bind(wxEVT_KEY_UP, [forward](wxKeyEvent& e) { forward(e, false); });
}

void qel_ioevent_editor::bind_handlers()
{
    // Bound with this editor as the sink: the toolkit drops the bindings when
    // the editor goes, whether or not the page is still there.
    device_choice->Bind(wxEVT_CHOICE, &qel_ioevent_editor::OnDeviceChoice, this);
    suggestion_choice->Bind(wxEVT_CHOICE, &qel_ioevent_editor::OnSuggestion, this);
    line_list->Bind(wxEVT_LIST_ITEM_SELECTED, &qel_ioevent_editor::OnLineSelected, this);
    // One handler does for the four boxes because it looks at the type box whichever of them was
    // used.
    for (wxComboBox* c : {receiver_combo, type_combo, time_combo, value_combo})
        c->Bind(wxEVT_COMBOBOX, &qel_ioevent_editor::OnTypeChoice, this);
    const std::pair<wxButton*, void (qel_ioevent_editor::*)(wxCommandEvent&)> buttons[] = {
        {up_button, &qel_ioevent_editor::OnMoveUp},       {down_button, &qel_ioevent_editor::OnMoveDown},
        {add_button, &qel_ioevent_editor::OnAdd},         {delete_button, &qel_ioevent_editor::OnDelete},
        {load_button, &qel_ioevent_editor::OnLoad},       {save_button, &qel_ioevent_editor::OnSave},
        {html_button, &qel_ioevent_editor::OnSaveHTML},   {learn_button, &qel_ioevent_editor::OnLearn},
        {apply_button, &qel_ioevent_editor::OnApply},
    };
    for (const auto& [button, handler] : buttons)
        button->Bind(wxEVT_BUTTON, handler, this);
}

// --- Devices -----------------------------------------------------------------------

qel_iobase* qel_ioevent_editor::device_of_entry(int entry)
{
    switch (entry) {
    case entry_dmx: return g_iodmx;
    case entry_midi: return g_iomidi;
    case entry_keyboard: return g_iokeyboard;
    case entry_timer: return g_iotimer;
    case entry_tuio: return g_iotuio;
    default: return nullptr;  // "Wii": this program has no Wii device
    }
}

int qel_ioevent_editor::entry_of_device() const
{
    for (int i = 0; i < device_count; ++i)
        if (device_ && device_of_entry(i) == device_)
            return i;
    return wxNOT_FOUND;
}

// Asks about edits before the lines are replaced. Choosing the device already shown reads its map
// again. The entry is remembered only when it could be opened, so the next start does not begin
// with a failed choice.
void qel_ioevent_editor::OnDeviceChoice(wxCommandEvent&)
{
    ask_commit();
    int entry = device_choice->GetSelection();
    if (entry < 0)
        entry = entry_midi;
    if (!open_entry(entry))
        return;
    qel_configref config;
    config->set_int(dialog_settings, "lastopen", entry);
}

// Switches to the entry's device and shows its map, or returns false and leaves device_, the lines
// and the list as they were. It asks no question itself: load_lines() drops uncommitted edits, so
// the caller must have called ask_commit().
bool qel_ioevent_editor::open_entry(int entry)
{
    qel_iobase* d = device_of_entry(entry);
    if (!d) {
        // Nothing changes: the choice goes back to the device still edited,
        // so the note names both the entry chosen and the map still shown
        // (a click one row off in the choice's list chooses a neighbour).
        const int edited = entry_of_device();
        // With the MIDI map shown, choosing "Wii" gives "No Wii device is open; the Midi map stays
        // shown."
        device_note->SetLabel(edited == wxNOT_FOUND
                                  ? wxString::Format(_("No %s device is open; no map is shown."),
                                                     device_entries[entry])
                                  : wxString::Format(_("No %s device is open; the %s map stays shown."),
                                                     device_entries[entry], device_entries[edited]));
        device_note->Show();
        // With no device edited this is wxNOT_FOUND, which clears the choice.
        device_choice->SetSelection(edited);
        // The sizer is the page's: the note takes its row below the choice.
        page_->Layout();
        return false;
    }
    if (device_note->IsShown()) {
        device_note->Hide();
        page_->Layout();
    }
    // Must come before the assignment below, because the request is withdrawn from the device that
    // device_ still names.
    if (d != device_)
        withdraw_learn_request();
    device_ = d;
    load_lines();
    refresh_list();
    return true;
}

// Guards the commands that need a device and tells the user when there is none; the caller just
// returns on false.
bool qel_ioevent_editor::need_device()
{
    if (device_)
        return true;
    qel_report_error(text_of(_("Please select IO first")));
    return false;
}

// --- Lines and the list ----------------------------------------------------------

void qel_ioevent_editor::load_lines()
{
    if (!need_device())
        return;
    selected_line_ = -1;
    lines_.clear();
    modified_ = false;
    // The elements walked below belong to this object, so it has to live as long as the loop.
    const TiXmlElement stored = device_->get_mapping_xml();
    // As every map reader: the first "iomapline" and every element after it.
    for (const TiXmlElement* e = stored.FirstChildElement("iomapline"); e; e = e->NextSiblingElement()) {
        iomapline line = read_iomapline(*e);
        // Keeps the number usable as an index into the nine types: a stored 12 becomes 8 and -3
        // becomes 0. A later commit writes the changed number.
        line.type = std::clamp(line.type, 0, type_count - 1);
        lines_.push_back(line);
    }
}

// Rebuilds the list and the key suggestions from lines_ and device_, then selects the remembered
// row. It leaves modified_ alone, so it can be called after an edit as well as after a load.
void qel_ioevent_editor::refresh_list()
{
    // This removes the columns too, not just the rows, so they are inserted again.
    line_list->ClearAll();
    line_list->InsertColumn(0, _("Event"));
    line_list->InsertColumn(1, _("Target"));
    // ChangeValue() sends no text event, unlike SetValue().
    event_field->ChangeValue(wxEmptyString);
    suggestion_choice->Clear();
    if (device_) {
        for (const std::string& name : device_->get_key_names())
            suggestion_choice->Append(wx(name));
        learn_button->SetLabel(wx(device_->key_to_text(io_no_key, io_no_key)));
        // A learn request cut short (another device, a commit) must not
        // leave the two disabled.
        learn_button->Enable();
        event_field->Enable();
    }
    // With no lines nothing is selected and show_line() is not called, so selected_line_ keeps the
    // value the caller gave it.
    if (lines_.empty())
        return;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const long row = line_list->InsertItem(static_cast<long>(i), wx(device_->key_to_text(lines_[i].keyA, lines_[i].keyB)));
        line_list->SetItem(row, 1, wx(lines_[i].receiver));
        line_list->SetItemData(row, static_cast<long>(i));
    }
    // At least 80 pixels wide, and a wider column stays as it is.
    line_list->SetColumnWidth(0, std::max(line_list->GetColumnWidth(0), 80));
    line_list->SetColumnWidth(1, wxLIST_AUTOSIZE);
    qel_configref config;
    // The remembered row may come from another device's longer map or from a damaged setting: with
    // 3 lines a 7 selects row 2, and -5 selects row 0.
    const int remembered = std::max(0, config->get_int(dialog_settings, "lastselected", 0));
    select_row(std::min(static_cast<int>(lines_.size()) - 1, remembered));
}

// The row must exist in the list. selecting_ makes OnLineSelected() ignore the event this may
// cause, so that show_line() runs once.
void qel_ioevent_editor::select_row(int r)
{
    // The list may or may not tell about a selection the program makes;
    // the line is shown once, here.
    selecting_ = true;
    line_list->SetItemState(r, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                            wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    selecting_ = false;
    show_line(r);
}

void qel_ioevent_editor::OnLineSelected(wxListEvent& event)
{
    if (!selecting_)
        show_line(static_cast<int>(event.GetIndex()));
}

// Makes r the line that apply, delete and move work on, remembers it and fills the fields. Text
// typed into the fields but not applied is overwritten. A row outside the lines is remembered too,
// but fills nothing; refresh_list() limits the number when it reads it back.
void qel_ioevent_editor::show_line(int r)
{
    selected_line_ = r;
    qel_configref config;
    config->set_int(dialog_settings, "lastselected", r);
    if (r < 0 || r >= static_cast<int>(lines_.size()) || !device_)
        return;
    const iomapline& line = lines_[static_cast<size_t>(r)];
    receiver_combo->SetValue(wx(line.receiver));
    time_combo->SetValue(wx(qel_format_double(line.time_ms)));
    value_combo->SetValue(wx(qel_format_double(line.delta)));
    type_combo->SetSelection(line.type);
    const wxString key = wx(device_->key_to_text(line.keyA, line.keyB));
    // Ends the look of a running learn request, which had disabled the two and changed the
    // button's label.
    learn_button->Enable();
    learn_button->SetLabel(key);
    event_field->Enable();
    event_field->ChangeValue(key);
    // Comes last because it reads the text that the type's selection has just put in the box.
    update_action_fields();
}

void qel_ioevent_editor::OnTypeChoice(wxCommandEvent&)
{
    update_action_fields();
}

// Compares the text in the box, not a selection index, so a typed text that matches none of the
// first three entries leaves time and value enabled. Disabled boxes keep their text, and OnApply()
// still reads it.
void qel_ioevent_editor::update_action_fields()
{
    // These types take neither a duration nor a target.
    const wxString type = type_combo->GetValue();
    const bool tweened = type != type_entries[0] && type != type_entries[1] && type != type_entries[2];
    time_combo->Enable(tweened);
    value_combo->Enable(tweened);
}

// Just fills the field; the line gets the key when OnApply() runs.
void qel_ioevent_editor::OnSuggestion(wxCommandEvent&)
{
    event_field->ChangeValue(suggestion_choice->GetStringSelection());
}

// Registers both controls with the device by window id, the same two ids that
// withdraw_learn_request() takes back. They stay disabled until show_line() or refresh_list()
// enables them.
void qel_ioevent_editor::OnLearn(wxCommandEvent&)
{
    if (!device_)
        return;
    learn_button->SetLabel("now generate event");
    // A disabled button leaves the focus with no control, and a key pressed
    // then reaches no handler: the learn would wait for a click elsewhere.
    // The focus goes where keys are passed on to the device.
    if (learn_button->HasFocus() && learn_focus_)
        learn_focus_->SetFocus();
    learn_button->Disable();
    event_field->Disable();
    device_->add_learn_window(learn_button->GetId());
    device_->add_learn_window(event_field->GetId());
}

// Copies the fields into the selected line and updates its row. The device's own map does not
// change until ask_commit() is answered with yes.
void qel_ioevent_editor::OnApply(wxCommandEvent&)
{
    if (!need_device())
        return;
    if (selected_line_ < 0 || selected_line_ >= static_cast<int>(lines_.size()))
        return;
    iomapline& line = lines_[static_cast<size_t>(selected_line_)];
    const wxString key = event_field->GetValue();
    line.receiver = text_of(receiver_combo->GetValue());
    // A typed text that is no entry keeps the line's type.
    const int type = type_combo->FindString(type_combo->GetValue(), true);
    if (type >= 0 && type < type_count)
        line.type = type;
    line.delta = number_or_zero(value_combo->GetValue());
    line.time_ms = number_or_zero(time_combo->GetValue());
    // Writes the key pair straight into the line. The row below shows the text as typed; the next
    // refresh_list() shows what key_to_text() makes of the stored pair.
    device_->text_to_key(text_of(key), line.keyA, line.keyB);
    line_list->SetItem(selected_line_, 0, key);
    line_list->SetItem(selected_line_, 1, wx(line.receiver));
    modified_ = true;
}

// Appends a line at the end and selects it, ready to be filled in and applied.
void qel_ioevent_editor::OnAdd(wxCommandEvent&)
{
    if (!need_device())
        return;
    iomapline line;
    line.receiver = "[no receiver]";
    lines_.push_back(line);
    refresh_list();
    // refresh_list() has selected the remembered row; this moves the selection to the new line and
    // makes it the remembered one.
    select_row(static_cast<int>(lines_.size()) - 1);
    modified_ = true;
}

void qel_ioevent_editor::OnDelete(wxCommandEvent&)
{
    if (!need_device())
        return;
    if (selected_line_ < 0 || selected_line_ >= static_cast<int>(lines_.size()))
        return;
    lines_.erase(lines_.begin() + selected_line_);
    // Counts when the last remaining line goes: 0 becomes -1, refresh_list() selects nothing in an
    // empty list, and a further delete is refused. Otherwise the selection made there sets the
    // number again. Of four lines, deleting row 1 selects row 1 again, and deleting row 3 selects
    // row 2.
    selected_line_ -= 1;
    // Selects the remembered row: now the line after the removed one, or
    // the last line.
    refresh_list();
    modified_ = true;
}

// On the top row the target is -1, which swap_lines() refuses.
void qel_ioevent_editor::OnMoveUp(wxCommandEvent&)
{
    swap_lines(selected_line_, selected_line_ - 1);
}

void qel_ioevent_editor::OnMoveDown(wxCommandEvent&)
{
    swap_lines(selected_line_, selected_line_ + 1);
}

// Swaps two lines and leaves the list alone when either index is outside it. With nothing selected
// i is -1, so moving down is refused although j would be 0.
void qel_ioevent_editor::swap_lines(int i, int j)
{
    const int n = static_cast<int>(lines_.size());
    if (n == 0 || i < 0 || j < 0 || i >= n || j >= n)
        return;
    std::swap(lines_[static_cast<size_t>(i)], lines_[static_cast<size_t>(j)]);
    refresh_list();
    // The selection follows the moved line, so pressing the button again carries the same line
    // further.
    select_row(j);
    modified_ = true;
}

// --- Committing, files -------------------------------------------------------------

bool qel_ioevent_editor::ask_commit()
{
    if (!device_ || !modified_)
        return true;
    const int answer = ask(text_of(_("IO Event Map Changed")), text_of(_("Use Event Map Changes?")),
                           wxYES_NO | wxICON_QUESTION | wxCENTRE | wxSTAY_ON_TOP);
    if (answer == wxID_YES) {
        // Only a container for the lines, which are added in the order shown. InsertEndChild()
        // stores a copy, so the temporary element may go at once.
        TiXmlElement vehicle("unused_vehicle");
        for (const iomapline& line : lines_)
            vehicle.InsertEndChild(iomapline_element(line));
        device_->set_mapping(vehicle);
        // Still marked: the question comes again at the next occasion.
    } else {
        modified_ = false;
    }
    return true;
}

// Asks first and saves in either case; answering no does not cancel the save.
void qel_ioevent_editor::OnSave(wxCommandEvent&)
{
    if (!need_device())
        return;
    ask_commit();
    // What is written is the device's stored map: the edits only when they
    // were committed. A failure is answered in a box of its own.
    qel_save_asked(*device_, true);
}

void qel_ioevent_editor::OnLoad(wxCommandEvent&)
{
    if (!need_device())
        return;
    // The file replaces the lines shown, so edits get their question first.
    ask_commit();
    // The result is not looked at: the lines are read again from whatever map the device holds
    // afterwards.
    device_->load();
    load_lines();
    refresh_list();
}

// Builds a table with one row per line, in the order given; without lines just the heading row
// remains. The type appears as its number and the comment column is left blank. Texts that are not
// fixed in this program must pass through html_escape_into(), or they could break the table.
std::string qel_ioevent_editor::events_html(qel_iobase& device, const std::vector<iomapline>& lines)
{
    std::string out =
        "<table border=\"1\" width=\"100%\" style=\"border-collapse: collapse; border: solid;\">"
        "<colgroup><col width=\"1*\"><col width=\"1*\"><col width=\"1*\"><col width=\"4*\"></colgroup>\n"
        "<tr> <th>Action</th> <th>Receiver</th> <th>Type</th> <th>Comment</th></tr>";
    // Key texts and receivers come from mapping files that others may send.
    for (const iomapline& line : lines) {
        out += "<tr>\n<td>";
        html_escape_into(out, device.key_to_text(line.keyA, line.keyB));
        out += "</td><td>";
        html_escape_into(out, line.receiver);
        out += "</td><td>" + std::to_string(line.type) + "</td><td>  </td></tr>\n";
    }
    out += "</table>\n";
    return out;
}

// Exports the lines as they stand in the editor, with edits not yet committed, whereas OnSave()
// writes the device's stored map. Nothing is asked about the edits and modified_ stays as it is.
void qel_ioevent_editor::OnSaveHTML(wxCommandEvent&)
{
    if (!need_device())
        return;
    const std::string html = events_html(*device_, lines_);
    // A missing chooser and a cancelled dialog both give an empty path, and nothing is written.
    const std::string path = choose_html_path ? choose_html_path() : std::string();
    if (path.empty())
        return;
    // The file it replaces stays whole until the new one is on disk; a
    // failure is answered with the reason.
    qel_export_asked(path, html);
}
