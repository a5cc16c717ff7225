/*
 * Builds a two-page settings dialog and keeps its memory slider in step with the settings store.
 * The constructor gives the controls start values without reading any setting; whoever opens the
 * dialog fills them and then calls show_memory_scheme(), because selecting an entry from code
 * sends no event. For the selected scheme, show_memory_scheme() loads range, amount and unit, and
 * store_memory_amount() writes the slider back. A scheme change by the user writes the scheme and
 * then runs both in that order. The scheme box therefore decides which stored amount the one
 * slider stands for.
 */
#include "dialogs/qel_dialogperfstab.h"

#include "dialogs/qel_password_protector.h"
#include "dialogs/qel_settings_protocol.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {
// In MegaByte, for the slider range 0 to 2048; used when the store holds no fixed amount yet.
constexpr int fixed_amount_default = 512;
// In percent, for the range 0 to 100. The two defaults are separate because one slider serves both
// units.
constexpr int relative_amount_default = 75;
}

// The scroll entries react to a finished slider move, not to each step of a drag, so dragging the
// amount does not write the store at every pixel. OK and Cancel need no entry, since wxDialog
// handles their ids itself.
wxBEGIN_EVENT_TABLE(qel_dialogperfstab, wxDialog)
    EVT_CHECKBOX(qel_dialogperfstab::id_crash_callback, qel_dialogperfstab::on_pass)
    EVT_BUTTON(qel_dialogperfstab::id_set_password, qel_dialogperfstab::on_set_password)
    EVT_CHECKBOX(qel_dialogperfstab::id_watchdog, qel_dialogperfstab::on_watchdog_toggled)
    EVT_CHECKBOX(qel_dialogperfstab::id_vsync, qel_dialogperfstab::on_pass)
    EVT_COMMAND_SCROLL_CHANGED(qel_dialogperfstab::id_framerate, qel_dialogperfstab::on_pass_scroll)
    EVT_COMMAND_SCROLL_CHANGED(qel_dialogperfstab::id_antialiasing, qel_dialogperfstab::on_pass_scroll)
    EVT_COMMAND_SCROLL_CHANGED(qel_dialogperfstab::id_lookahead, qel_dialogperfstab::on_pass_scroll)
    EVT_RADIOBOX(qel_dialogperfstab::id_scheme, qel_dialogperfstab::on_memory_scheme)
    EVT_COMMAND_SCROLL_CHANGED(qel_dialogperfstab::id_amount, qel_dialogperfstab::on_amount_changed)
wxEND_EVENT_TABLE()

qel_dialogperfstab::qel_dialogperfstab(wxWindow* parent, wxWindowID id, const wxString&, const wxPoint& pos,
                                       const wxSize& size)
    : wxDialog(parent, id, _("Stability and Performance"), pos, size)
{
    // The notebook comes first because both pages are its children. The page made first is not the
    // first tab: the AddPage() order below decides that.
    notebook = new wxNotebook(this, wxID_ANY);
    performance_page = new wxPanel(notebook, wxID_ANY);
    stability_page = new wxPanel(notebook, wxID_ANY);
    wxPanel* const perf = performance_page;
    wxPanel* const stab = stability_page;

    // The controls inside the boxes are the pages' own children, made after
    // the boxes: the keyboard then walks each page from top to bottom.
    memory_box = new wxStaticBox(perf, wxID_ANY, _("Memory (r)"));
    program_box = new wxStaticBox(stab, wxID_ANY, _("1. A program(or script) to run and 2. The directory to run in"));
    password_box = new wxStaticBox(stab, wxID_ANY, _("Protect settings with password"));
    const wxString levels[] = {_("Show nothing"), _("Show errors"), _("Show warnings"), _("Show informations")};
    // wxChoice gets only a pointer to the texts, so the 4 must match the length of levels.
    // GetSelection() reports the position, 0 for "Show nothing", so a new order of texts changes
    // what an index means.
    log_level = new wxChoice(stab, wxID_ANY, wxDefaultPosition, wxDefaultSize, 4, levels);
    crash_callback = new wxCheckBox(stab, id_crash_callback, _("Enable crash callback(r)"));
    set_password_button = new wxButton(stab, id_set_password, _("Set password"));
    watchdog = new wxCheckBox(stab, id_watchdog, _("Enable watchdog(r)"));
    program_field = new wxTextCtrl(stab, id_program, wxEmptyString);
    directory_field = new wxTextCtrl(stab, id_directory, wxEmptyString);
    vsync_label = new wxStaticText(perf, wxID_ANY, _("Enable OpenGL VSync(r)"));
    vsync = new wxCheckBox(perf, id_vsync, _("(reduces horizontal tearing in fast moving footage)"));
    framerate_label = new wxStaticText(perf, wxID_ANY, _("Target Frame Rate(r)(p)"));
    // Starts at 25; the range begins at 1, so a rate of 0 cannot be chosen.
    framerate = new wxSlider(perf, id_framerate, 25, 1, 100, wxDefaultPosition, wxDefaultSize,
                             wxSL_HORIZONTAL | wxSL_LABELS);
    antialiasing_label = new wxStaticText(perf, wxID_ANY, _("Output Antialiasing(r)"));
    antialiasing = new wxSlider(perf, id_antialiasing, 0, 0, 16, wxDefaultPosition, wxDefaultSize,
                                wxSL_HORIZONTAL | wxSL_LABELS);
    lookahead_label = new wxStaticText(perf, wxID_ANY, _("Video Disk Lookahead(r)"));
    lookahead = new wxSlider(perf, id_lookahead, 8, 0, 10, wxDefaultPosition, wxDefaultSize,
                             wxSL_HORIZONTAL | wxSL_LABELS);
    const wxString modes[] = {_("VJ"), _("Mediaserver")};
    // Two columns put the modes side by side; the scheme box below uses two rows and stacks its
    // choices.
    mode = new wxRadioBox(perf, wxID_ANY, _("VJ or Mediaserver Mode"), wxDefaultPosition, wxDefaultSize, 2, modes, 2,
                          wxRA_SPECIFY_COLS);
    const wxString renderings[] = {_("Linear - default"), _("Block")};
    rendering = new wxRadioBox(perf, wxID_ANY, _("Rendering Mode (r)"), wxDefaultPosition, wxDefaultSize, 2,
                               renderings, 2, wxRA_SPECIFY_COLS);
    // The positions matter: the methods below take index 0 as the fixed scheme and 1 as the
    // relative one.
    const wxString schemes[] = {_("Fixed Amount Of Memory"), _("Relative Amount Of Memory")};
    scheme = new wxRadioBox(perf, id_scheme, _("Memory Allocation Scheme"), wxDefaultPosition, wxDefaultSize,
                            2, schemes, 2, wxRA_SPECIFY_ROWS);
    // show_memory_scheme() replaces this text with the unit of the chosen scheme.
    unit_label = new wxStaticText(perf, id_unit, "XXX");
    // Made with the fixed scheme's range, which fits the scheme selected below.
    amount = new wxSlider(perf, id_amount, 0, 0, 2048, wxDefaultPosition, wxDefaultSize,
                          wxSL_HORIZONTAL | wxSL_LABELS);
    notebook->AddPage(stab, _("Stability"));
    notebook->AddPage(perf, _("Performance"));
    ok_button = new wxButton(this, wxID_OK);
    cancel_button = new wxButton(this, wxID_CANCEL);

    log_level->SetSelection(0);
    crash_callback->SetValue(true);
    watchdog->SetValue(true);
    program_field->SetMinSize(wxSize(250, -1));
    directory_field->SetMinSize(wxSize(250, -1));
    mode->SetToolTip(_("Under high performance in VJ mode\nrendering will be halted\nto  keep the UI responsive"));
    rendering->SetToolTip(
        _("Change texture mode from linear to nearest\nto have no interpolated pixels and better preview accuracy"));
    mode->SetSelection(0);
    rendering->SetSelection(0);
    scheme->SetSelection(0);
    // Keeps room for both units, as the page is not laid out again when the label changes.
    unit_label->SetMinSize(wxSize(100, -1));
    unit_label->SetFont(wxFont(8, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    ok_button->SetDefault();

    auto* stab_column = new wxBoxSizer(wxVERTICAL);
    stab_column->Add(log_level, 0, wxEXPAND | wxALL, 5);
    stab_column->Add(crash_callback, 0, wxEXPAND | wxALL, 5);
    auto* password_sizer = new wxStaticBoxSizer(password_box, wxVERTICAL);
    password_sizer->Add(set_password_button, 0, wxALL, 5);
    // The only entry with proportion 1 on this page, so the password box takes all spare height.
    stab_column->Add(password_sizer, 1, wxEXPAND | wxALL, 5);
    stab_column->Add(watchdog, 0, wxEXPAND | wxALL, 5);
    auto* program_sizer = new wxStaticBoxSizer(program_box, wxVERTICAL);
    program_sizer->Add(program_field, 0, wxEXPAND | wxALL, 5);
    program_sizer->Add(directory_field, 0, wxEXPAND | wxALL, 5);
    stab_column->Add(program_sizer, 0, wxEXPAND | wxALL, 5);
    stab->SetSizer(stab_column);

    auto* perf_column = new wxBoxSizer(wxVERTICAL);
    // Label on the left, control on the right; the last row holds the two radio boxes instead.
    // Only the second column grows, so the sliders get the extra width.
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    grid->AddGrowableCol(1);
    grid->Add(vsync_label, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(vsync, 0, wxEXPAND);
    grid->Add(framerate_label, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(framerate, 0, wxEXPAND);
    grid->Add(antialiasing_label, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(antialiasing, 0, wxEXPAND);
    grid->Add(lookahead_label, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(lookahead, 0, wxEXPAND);
    grid->Add(mode, 0, wxEXPAND);
    grid->Add(rendering, 0, wxEXPAND);
    perf_column->Add(grid, 0, wxEXPAND | wxALL, 5);
    auto* memory_sizer = new wxStaticBoxSizer(memory_box, wxHORIZONTAL);
    memory_sizer->Add(scheme, 0, wxALL, 5);
    memory_sizer->Add(20, 20);
    memory_sizer->Add(unit_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    memory_sizer->Add(amount, 1, wxEXPAND | wxALL, 5);
    perf_column->Add(memory_sizer, 0, wxEXPAND | wxALL, 5);
    perf->SetSizer(perf_column);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(notebook, 1, wxEXPAND | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok_button, 0, wxALL, 5);
    buttons->Add(cancel_button, 0, wxALL, 5);
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
    // Fits the dialog to its content and makes that the smallest size, so the size passed in does
    // not last. Centre() follows because it needs the final size.
    SetSizerAndFit(top);
    Centre();
}

void qel_dialogperfstab::on_set_password(wxCommandEvent&)
{
    // The new password guards the next settings dialog; this one stays.
    qel_password_protector::set_password();
}

// Reads the box and not the event, so the result is right whichever event brings it here. A
// disabled field keeps its text.
void qel_dialogperfstab::on_watchdog_toggled(wxCommandEvent& event)
{
    const bool on = watchdog->GetValue();
    program_field->Enable(on);
    directory_field->Enable(on);
    event.Skip();
}

// Call it whenever the scheme box was set from code, or the slider keeps the range and unit of the
// other scheme.
void qel_dialogperfstab::show_memory_scheme()
{
    qel_settings_store& store = qel_settings();
    // The range first, so the amount is not cut to the other scheme's range.
    if (scheme->GetSelection() == 1) {
        amount->SetRange(0, 100);
        amount->SetValue(store.get_int("/memory/relative/", "amount", relative_amount_default));
        unit_label->SetLabel(_("% of Memory"));
    } else {
        // Example: going from relative to fixed with 512 stored, setting the value before the
        // range would hold it at 100, and on_memory_scheme() would then write 100 back.
        amount->SetRange(0, 2048);
        amount->SetValue(store.get_int("/memory/fixed/", "amount", fixed_amount_default));
        unit_label->SetLabel(_("MegaByte"));
    }
}

// The order protects the amounts: the slider must show the new scheme's amount before it is
// stored. With the slider at 1500 MegaByte and "relative" chosen, storing first would put 1500
// into the percentage.
void qel_dialogperfstab::on_memory_scheme(wxCommandEvent& event)
{
    qel_settings().set_string("/memory/", "scheme", scheme->GetSelection() == 1 ? "relative" : "fixed");
    show_memory_scheme();
    store_memory_amount();
    event.Skip();
}

// Each scheme has its own path, so writing one amount leaves the other untouched and switching
// back finds it again.
void qel_dialogperfstab::store_memory_amount()
{
    qel_settings().set_int(scheme->GetSelection() == 0 ? "/memory/fixed/" : "/memory/relative/", "amount",
                           amount->GetValue());
}

void qel_dialogperfstab::on_pass(wxCommandEvent& event)
{
    event.Skip();
}

void qel_dialogperfstab::on_pass_scroll(wxScrollEvent& event)
{
    event.Skip();
}

// Runs only for a move made by the user; SetValue() from show_memory_scheme() does not lead here.
void qel_dialogperfstab::on_amount_changed(wxScrollEvent& event)
{
    store_memory_amount();
    event.Skip();
}
