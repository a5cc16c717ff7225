/*
 * Builds the settings dialog from the row table and carries values between the config store and
 * the controls. The shared key is the row's index in qel_io_settings(): build_pages sizes
 * row_controls, build_settings_page fills it, and fill, values and store walk the table with that
 * same index. fill should run before store, because it also remembers the MIDI names that values
 * needs. The audio grid stands outside this path: the constructor fills it from the audio manager,
 * and its choices act only through OnReopenAudio. Two static hooks, shared by every dialog,
 * redirect key presses and the reopen message.
 */
#include "control/qel_iodialog.h"

#include "control/qel_control_globals.h"
#include "control/qel_ioeventeditor.h"
#include "control/qel_osc.h"
#include "core/qel_configstore.h"
#include "core/qel_helpers.h"
#include "core/qel_messagebox.h"
#include "media/qel_audiomanager.h"

#include <portaudio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {
using c = qel_io_control;

// Takes UTF-8 source text and looks it up in the loaded translations; text without a translation
// comes back unchanged.
wxString tr(const char* text)
{
    return wxGetTranslation(wxString::FromUTF8(text));
}

wxString utf8(const std::string& text)
{
    return wxString::FromUTF8(text);
}

// Each part is translated on its own after the split, so "A|B|C" gives three entries. Radio rows
// are filled and read by position, which makes the order of the parts matter more than their
// wording.
wxArrayString choices_of(const char* joined)
{
    wxArrayString out;
    for (const std::string& part : qel_split(joined, '|'))
        out.Add(tr(part.c_str()));
    return out;
}

// A function-local static is built on first use, so a hook can be installed at any point of
// start-up without depending on the initialisation order of globals.
qel_IOdialog::message_hook& message_hook_slot()
{
    static qel_IOdialog::message_hook hook;
    return hook;
}

qel_IOdialog::key_hook& key_hook_slot()
{
    static qel_IOdialog::key_hook hook;
    return hook;
}

// Indexed by page number minus one; the order has to follow the page numbers used in the row
// table.
const char* const page_titles[] = {"DMX/MIDI/Keyboard Events", "DMX/Artnet", "OSC", "MIDI/Generators",
                                   "Audio Devices", "Optimus/Wii"};
// The device choices take the width of this entry before they are filled.
const char* const widest_device_name = "Longest Audio Device Name You Can Imagine";
}  // namespace

// Key events do not travel up from child windows in wxWidgets, so the two key entries see only
// keys delivered to the dialog itself. That is why the constructor wires the editor's keys
// separately.
wxBEGIN_EVENT_TABLE(qel_IOdialog, wxDialog)
    EVT_BUTTON(qel_IOdialog::id_reopen, qel_IOdialog::OnReopenAudio)
    EVT_COMMAND_SCROLL(qel_IOdialog::id_latency, qel_IOdialog::OnLatencySlider)
    EVT_NOTEBOOK_PAGE_CHANGING(qel_IOdialog::id_notebook, qel_IOdialog::OnPageChanging)
    EVT_KEY_DOWN(qel_IOdialog::OnKeyDown)
    EVT_KEY_UP(qel_IOdialog::OnKeyUp)
wxEND_EVENT_TABLE()

qel_IOdialog::qel_IOdialog(wxWindow* parent, wxWindowID id, const wxString&, const wxPoint& pos,
                           const wxSize& size, long style)
    : wxDialog(parent, id, tr("Midi,Keyboard,DMX"), pos, size,
               style | wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER)
{
    // Has to come first: it creates the audio controls and events_page, which the next two steps
    // use.
    build_pages();
    fill_audio_page();
    events_editor = std::make_unique<qel_ioevent_editor>(events_page);
    // Keys pressed on the editor's controls go where the dialog's keys go
    // (the canvas handlers), when start-up has said where that is.
    if (key_hook_slot())
        events_editor->keys = [](wxKeyEvent& event, bool down) { key_hook_slot()(event, down); };
}

// The commit question is asked while the editor still exists. Its answer is dropped, since a
// destructor cannot keep the dialog open. The editor is then released before the base class
// destroys the child windows, events_page among them.
qel_IOdialog::~qel_IOdialog()
{
    commit_events_if_needed();
    events_editor.reset();
}

bool qel_IOdialog::commit_events_if_needed()
{
    // With no editor there is nothing to commit, so a page change raised before the constructor
    // has made it is let through.
    return events_editor ? events_editor->ask_commit() : true;
}

// --- Building ----------------------------------------------------------------------

void qel_IOdialog::build_pages()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    notebook = new wxNotebook(this, id_notebook);
    // Sized before any page is built, because build_settings_page writes its controls by row index
    // and does not append.
    row_controls.assign(qel_io_settings().size(), nullptr);

    events_page = new wxPanel(notebook, wxID_ANY);
    notebook->AddPage(events_page, tr(page_titles[0]));
    // The numbers are the page values of the rows. Page 1 has no rows and was added above; page 2
    // takes page_titles[1].
    for (int number = 2; number <= 6; ++number) {
        wxWindow* page = nullptr;
        // Page 3 is the one page that scrolls; its scroll range comes from FitInside at the end of
        // build_settings_page.
        if (number == 3) {
            auto* scrolled = new wxScrolledWindow(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                                  wxVSCROLL | wxHSCROLL | wxTAB_TRAVERSAL);
            scrolled->SetScrollRate(10, 10);
            page = scrolled;
        } else {
            page = new wxPanel(notebook, wxID_ANY);
        }
        build_settings_page(page, number);
        notebook->AddPage(page, tr(page_titles[number - 1]));
    }
    // Proportion 1 gives the notebook all extra height when the dialog is resized; the button row
    // keeps its own.
    top->Add(notebook, 1, wxEXPAND | wxALL, 4);
    top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 6);
    // Also makes the fitted size the dialog's minimum. It runs while the device choices still hold
    // their wide placeholder, so the width is reserved before fill_audio_page clears them.
    SetSizerAndFit(top);
    Centre();
}

// Walks the whole table and builds only the rows of this page. The index stays the table's index,
// not a position on the page, so that row_controls lines up with the rows.
void qel_IOdialog::build_settings_page(wxWindow* page, int number)
{
    const std::vector<qel_io_setting>& rows = qel_io_settings();
    auto* column = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* group = nullptr;
    const char* group_title = nullptr;
    for (size_t i = 0; i < rows.size(); ++i) {
        const qel_io_setting& row = rows[i];
        if (row.page != number)
            continue;
        // A new box starts whenever the title differs from that of the previous row on this page.
        // Rows of one group must therefore follow each other: titles A, A, B, A would give three
        // boxes, two of them called A.
        if (!group_title || std::string(group_title) != row.group) {
            group_title = row.group;
            group = new wxStaticBoxSizer(wxVERTICAL, page, tr(row.group));
            column->Add(group, 0, wxEXPAND | wxALL, 4);
        }
        // The controls become children of the static box, not of the page, as wxStaticBoxSizer
        // expects.
        wxWindow* box = group->GetStaticBox();
        if (row.flags & io_separator_before)
            group->Add(new wxStaticLine(box), 0, wxEXPAND | wxTOP | wxBOTTOM, 4);
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        if (*row.caption)
            line->Add(new wxStaticText(box, wxID_ANY, tr(row.caption)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        // Check boxes and radio boxes draw their label themselves; a separate text would show it
        // twice.
        const bool labelled = *row.label && row.control != c::check && row.control != c::radio;
        if (labelled)
            line->Add(new wxStaticText(box, wxID_ANY, tr(row.label)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        wxWindow* control = nullptr;
        // A control with proportion 1 takes the width left over on its line; with 0 it keeps its
        // own width.
        int proportion = 0;
        switch (row.control) {
        case c::check: control = new wxCheckBox(box, wxID_ANY, tr(row.label)); break;
        case c::spin:
            control = new wxSpinCtrl(box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                     wxSP_ARROW_KEYS, row.min, row.max, row.int_default);
            break;
        case c::radio: {
            // One column, so the options stand below each other in the order of the table.
            const wxArrayString options = choices_of(row.choices);
            control = new wxRadioBox(box, wxID_ANY, tr(row.label), wxDefaultPosition, wxDefaultSize, options, 1,
                                     wxRA_SPECIFY_COLS);
            proportion = 1;
            break;
        }
        case c::text:
            control = new wxTextCtrl(box, wxID_ANY, utf8(row.text_default));
            proportion = (row.flags & io_stretch) ? 1 : 0;
            break;
        case c::address: {
            // The presets are suggestions only: without a read-only style the user can type any
            // address. The first preset shows until fill replaces it; a row without presets starts
            // empty.
            const wxArrayString presets = choices_of(row.choices);
            auto* combo = new wxComboBox(box, wxID_ANY, presets.empty() ? wxString() : presets[0],
                                         wxDefaultPosition, wxDefaultSize, presets, wxCB_DROPDOWN);
            control = combo;
            proportion = 1;
            break;
        }
        case c::filter:
            control = new wxTextCtrl(box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(300, 150),
                                     wxTE_MULTILINE);
            proportion = 1;
            break;
        case c::device_list:
            // Kept in a member as well as in row_controls, since fill and values use it by its own
            // type.
            midi_list = new wxListBox(box, wxID_ANY, wxDefaultPosition, wxSize(-1, 120), 0, nullptr,
                                      wxLB_MULTIPLE);
            control = midi_list;
            proportion = 1;
            break;
        }
        // When a row has both io_wide and a min_width, the second call replaces the first. A
        // min_width of 80 on a control whose best width is 110 gives 110.
        if (row.flags & io_wide)
            control->SetMinSize(wxSize(300, -1));
        // A minimum, never narrower than the toolkit draws the control.
        if (row.min_width > 0)
            control->SetMinSize(wxSize(std::max(row.min_width, control->GetBestSize().x), -1));
        if (*row.tooltip)
            control->SetToolTip(tr(row.tooltip));
        // A disabled control is still filled by fill and read by values, so its stored value
        // survives a store.
        if (row.flags & io_disabled)
            control->Disable();
        line->Add(control, proportion, wxALIGN_CENTER_VERTICAL);
        if (row.flags & io_browse_button)
            line->Add(new wxButton(box, wxID_ANY, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT), 0,
                      wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
        group->Add(line, 0, wxEXPAND | wxALL, 2);
        row_controls[i] = control;
        // Compares the untranslated title, so the test holds in every language. It is reached once
        // per row of the group, so the group must keep exactly one row: with none the audio
        // members stay null and fill_audio_page would use them, and a second row would build
        // another grid and repoint them.
        if (number == 5 && std::string(row.group) == "Audio Output")
            build_audio_grid(box, group);
    }
    // FitInside sets the virtual size from the sizer, which is what lets the scrolled page scroll
    // to all its rows.
    page->SetSizer(column);
    column->FitInside(page);
}

void qel_IOdialog::build_audio_grid(wxWindow* parent, wxSizer* sizer)
{
    auto* grid = new wxFlexGridSizer(2, 4, 6);
    // Only the control column grows; the labels keep their width.
    grid->AddGrowableCol(1);
    wxArrayString widest;
    widest.Add(widest_device_name);
    output_device = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, widest);
    input_device = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, widest);
    const wxString no_rate;
    samplerate = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 1, &no_rate);
    latency = new wxSlider(parent, id_latency, 0, 0, 1000, wxDefaultPosition, wxDefaultSize,
                           wxSL_HORIZONTAL | wxSL_LABELS | wxSL_MIN_MAX_LABELS | wxSL_VALUE_LABEL);
    reopen = new wxButton(parent, id_reopen, tr("Reopen"));
    const std::pair<const char*, wxWindow*> cells[] = {
        {"Device", output_device}, {"IN Device", input_device}, {"Samplerate", samplerate}, {"Latency", latency}};
    for (const auto& [label, control] : cells) {
        grid->Add(new wxStaticText(parent, wxID_ANY, tr(label)), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(control, 1, wxEXPAND);
    }
    // Fills the label cell, so that Reopen lands under the controls in the second column.
    grid->AddSpacer(0);
    grid->Add(reopen, 0);
    sizer->Add(grid, 0, wxEXPAND | wxALL, 4);
}

// Shows the state of the running audio stream. It depends on build_pages having created the grid.
void qel_IOdialog::fill_audio_page()
{
    qel_ref<qel_audiomanager> audio;
    output_device->Clear();
    input_device->Clear();
    // Without channels the lists stay empty and Reopen is disabled, so OnReopenAudio cannot be
    // started from here.
    if (audio->get_channel_count() <= 0) {
        reopen->Disable();
        return;
    }
    for (const std::string& name : audio->get_device_names(false))
        output_device->Append(utf8(name));
    // The manager's device index is used directly as the list position, so the names must stay in
    // the order the manager gives them. OnReopenAudio hands the positions back in the same way.
    output_device->SetSelection(audio->get_device_index(false));
    for (const std::string& name : audio->get_device_names(true))
        input_device->Append(utf8(name));
    input_device->SetSelection(audio->get_device_index(true));
    samplerate->Clear();
    for (const std::string& rate : audio->get_supported_samplerates(false, audio->get_device_index(false)))
        samplerate->Append(utf8(rate));
    char current[32];
    // "%g" writes 44100.0 as "44100", without decimals, to match the list's text. If no entry
    // matches, none is selected and OnReopenAudio returns without acting.
    std::snprintf(current, sizeof current, "%g", audio->get_samplerate());
    samplerate->SetStringSelection(current);
    // Turns seconds into whole milliseconds, rounded down: 0.0235 s times 5000 is 117.5, cut to
    // 117, and 117 / 5 gives 23.
    latency->SetValue(static_cast<int>(audio->get_latency(false) * 5000) / 5);
}

// --- Filling and storing ----------------------------------------------------------

void qel_IOdialog::fill(qel_configstore& config, const std::string& osc_filter,
                        const std::vector<std::string>& midi_names)
{
    // One value per row, in table order. Each must hold the type its control needs, because
    // std::get throws on any other.
    const std::vector<qel_io_value> read = qel_io_settings_read(config, osc_filter);
    const std::vector<qel_io_setting>& rows = qel_io_settings();
    for (size_t i = 0; i < rows.size(); ++i) {
        wxWindow* w = row_controls[i];
        const qel_io_value& v = read[i];
        switch (rows[i].control) {
        case c::check: static_cast<wxCheckBox*>(w)->SetValue(std::get<bool>(v)); break;
        case c::spin: static_cast<wxSpinCtrl*>(w)->SetValue(std::get<int>(v)); break;
        case c::radio: {
            auto* radio = static_cast<wxRadioBox*>(w);
            // A stored index outside the options is ignored, and the radio box keeps the selection
            // it has.
            const int index = std::get<int>(v);
            if (index >= 0 && index < static_cast<int>(radio->GetCount()))
                radio->SetSelection(index);
            break;
        }
        // ChangeValue, unlike SetValue, sends no text-changed event, so filling does not look like
        // typing.
        case c::text:
        case c::filter: static_cast<wxTextCtrl*>(w)->ChangeValue(utf8(std::get<std::string>(v))); break;
        case c::address: static_cast<wxComboBox*>(w)->SetValue(utf8(std::get<std::string>(v))); break;
        case c::device_list: {
            // Both lists are remembered for values: the one to turn list positions back into
            // names, the other to know what was stored before.
            listed_midi_ = midi_names;
            stored_midi_ = std::get<std::vector<std::string>>(v);
            midi_list->Clear();
            for (const std::string& name : midi_names) {
                const int at = midi_list->Append(utf8(name));
                // Names compare exactly, letter case included.
                if (std::find(stored_midi_.begin(), stored_midi_.end(), name) != stored_midi_.end())
                    midi_list->SetSelection(at);
            }
            break;
        }
        }
    }
}

// Appends exactly one value per row, so position i of the result belongs to row i. A new control
// kind needs a case here and in fill, or later values would shift.
std::vector<qel_io_value> qel_IOdialog::values() const
{
    std::vector<qel_io_value> out;
    const std::vector<qel_io_setting>& rows = qel_io_settings();
    for (size_t i = 0; i < rows.size(); ++i) {
        wxWindow* w = row_controls[i];
        switch (rows[i].control) {
        case c::check: out.emplace_back(static_cast<wxCheckBox*>(w)->GetValue()); break;
        case c::spin: out.emplace_back(static_cast<wxSpinCtrl*>(w)->GetValue()); break;
        case c::radio: out.emplace_back(static_cast<wxRadioBox*>(w)->GetSelection()); break;
        case c::text:
        case c::filter: out.emplace_back(static_cast<wxTextCtrl*>(w)->GetValue().utf8_string()); break;
        case c::address: out.emplace_back(static_cast<wxComboBox*>(w)->GetValue().utf8_string()); break;
        case c::device_list: {
            std::vector<std::string> chosen;
            // Positions are looked up in listed_midi_ instead of reading the list's text, so the
            // names come back exactly as fill received them.
            for (unsigned n = 0; n < midi_list->GetCount() && n < listed_midi_.size(); ++n)
                if (midi_list->IsSelected(static_cast<int>(n)))
                    chosen.push_back(listed_midi_[n]);
            // Before fill has run both remembered lists are empty, so there are no earlier names
            // to keep.
            out.emplace_back(qel_io_midi_names_to_store(listed_midi_, chosen, stored_midi_));
            break;
        }
        }
    }
    return out;
}

void qel_IOdialog::store(qel_configstore& config) const
{
    // Read once, so the config store and the OSC controller get the same values. The store is
    // written first and does not depend on a controller being there.
    const std::vector<qel_io_value> shown = values();
    qel_io_settings_write(config, shown);
    // The controller keeps its filter beside the store.
    if (!g_osc)
        return;
    const std::vector<qel_io_setting>& rows = qel_io_settings();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].control == c::filter)
            g_osc->set_filter_out(std::get<std::string>(shown[i]));
}

// --- Handlers -------------------------------------------------------------------------

qel_IOdialog::message_hook qel_IOdialog::set_message_hook(message_hook hook)
{
    // The slot is assigned right after the move, since a moved-from function has no defined
    // content. Installing an empty hook brings the message box back.
    message_hook old = std::move(message_hook_slot());
    message_hook_slot() = std::move(hook);
    return old;
}

qel_IOdialog::key_hook qel_IOdialog::set_key_hook(key_hook hook)
{
    key_hook old = std::move(key_hook_slot());
    key_hook_slot() = std::move(hook);
    return old;
}

void qel_IOdialog::OnReopenAudio(wxCommandEvent&)
{
    qel_ref<qel_audiomanager> audio;
    // Nothing is selected when the current rate was not in the list; the stream is then left as it
    // is.
    const int at = samplerate->GetSelection();
    if (at == wxNOT_FOUND)
        return;
    const std::string text = samplerate->GetString(static_cast<unsigned>(at)).utf8_string();
    char* end = nullptr;
    const double rate = std::strtod(text.c_str(), &end);
    // The whole text has to be a number: "48000" passes, while "48000 Hz" stops at the space and
    // ends here without a message.
    if (text.empty() || end == text.c_str() || *end != '\0')
        return;
    // The slider's milliseconds become seconds: 25 gives 0.025. A device choice with no selection
    // passes on wxNOT_FOUND, which is -1.
    const int error = audio->open_stream(false, output_device->GetSelection(), input_device->GetSelection(),
                                         static_cast<int>(rate), latency->GetValue() * 0.001);
    const std::string message =
        error == 0 ? std::string("Success") : std::string("Open Audio Device Failed: ") + Pa_GetErrorText(error);
    // A hook takes the place of the modal box, which would wait for a click.
    if (message_hook_slot()) {
        message_hook_slot()(message);
        return;
    }
    qel_messagebox box(GetParent(), utf8(message), utf8(message), wxOK);
    box.ShowModal();
}

void qel_IOdialog::OnLatencySlider(wxScrollEvent& event)
{
    // Snaps the dragged position to an allowed step. Setting the value from code raises no scroll
    // event, so this does not call itself again.
    latency->SetValue(qel_io_latency_step_ms(latency->GetValue()));
    event.Skip();
}

void qel_IOdialog::OnPageChanging(wxBookCtrlEvent& event)
{
    // The event comes before the page changes, so a veto keeps the user on the current page.
    if (!commit_events_if_needed())
        event.Veto();
}

void qel_IOdialog::OnKeyDown(wxKeyEvent& event)
{
    // With a hook installed the event is not skipped here; the hook receives it by reference and
    // can skip it itself.
    if (key_hook_slot())
        key_hook_slot()(event, true);
    else
        event.Skip();
}

void qel_IOdialog::OnKeyUp(wxKeyEvent& event)
{
    if (key_hook_slot())
        key_hook_slot()(event, false);
    else
        event.Skip();
}
