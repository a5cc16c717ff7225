/*
 * Builds the time warp dialog and carries a qel_warp_settings into its controls and back.
 * qel_run_timewarp_dialog drives it: fill() sets the controls, apply_start_type() enables or
 * disables the date controls to match, the dialog runs modally, and on OK the result of shown() is
 * stored. Speed, count and time of day travel as plain text and are not checked here.
 */
#include "control/qel_dialog_timewarp.h"

#include "core/qel_helpers.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/calctrl.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/intl.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

std::function<int(qel_dialog_timewarp&)> qel_dialog_timewarp::show_modal;

namespace {
wxString tr(const char* text)
{
    return wxGetTranslation(text);
}

// Shows text, adding it to the list when no entry has it (in any case).
void show_in_combo(wxComboBox* combo, const std::string& text)
{
    // The comparison ignores case, so a text that differs only in case adds no second entry but is
    // still shown as it was given. For the count list, "500" is appended as a sixth entry, while
    // "100" is found and only shown.
    bool listed = false;
    for (unsigned i = 0; i < combo->GetCount(); ++i)
        listed = listed || qel_equal_ignoring_case(combo->GetString(i).utf8_string(), text);
    const wxString value = wxString::FromUTF8(text);
    if (!listed)
        combo->Append(value);
    combo->SetValue(value);
}
}

qel_dialog_timewarp::qel_dialog_timewarp(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, tr("Time Warp Setup"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
{
    auto* main = new wxBoxSizer(wxVERTICAL);
    auto* boxes = new wxBoxSizer(wxHORIZONTAL);

    auto* start = new wxStaticBoxSizer(wxVERTICAL, this, tr("Start time"));
    // The position is what gets stored: 0 for now, 1 for a date. fill(), shown() and
    // apply_start_type() rely on this order.
    const wxString start_types[] = {tr("Now"), tr("Date")};
    start_type = new wxRadioBox(start->GetStaticBox(), wxID_ANY, tr("Start time type"), wxDefaultPosition,
                                wxDefaultSize, 2, start_types, 1, wxRA_SPECIFY_COLS);
    start_type->SetSelection(0);
    start->Add(start_type, 0, 0, 0);
    calendar = new wxCalendarCtrl(start->GetStaticBox(), wxID_ANY, wxDefaultDateTime, wxDefaultPosition,
                                  wxDefaultSize, wxCAL_SHOW_HOLIDAYS, "CalendarCtrl");
    start->Add(calendar, 1, wxALL | wxEXPAND, 5);
    time_field = new wxTextCtrl(start->GetStaticBox(), wxID_ANY, "00:00:00");
    time_field->SetToolTip(tr("Enter time here, format 'hh:mm:ss'"));
    start->Add(time_field, 0, wxALL | wxEXPAND, 5);
    // An empty spacer, 180 wide, which keeps the column from getting narrower than that.
    start->Add(180, 5, 0, wxALL, 5);
    boxes->Add(start, 1, wxALL | wxEXPAND, 5);

    auto* run = new wxStaticBoxSizer(wxVERTICAL, this, tr("Run behaviour"));
    run->Add(new wxStaticText(run->GetStaticBox(), wxID_ANY, tr("Warp speed factor")), 0, wxALL, 5);
    // The factors are simulated seconds per real second: 60 makes a minute, 3600 an hour, and
    // 86400, which is 24 times 3600, a day. shown() returns the whole entry with its note, not
    // only the number.
    const wxString speeds[] = {"10.0", tr("60.0 (1sec ~ 1min)"), tr("3600.0 (1sec ~ 1hr)"), tr("86400.0 (1sec ~ 1d)")};
    speed_field = new wxComboBox(run->GetStaticBox(), wxID_ANY, speeds[0], wxDefaultPosition, wxDefaultSize, 4, speeds,
                                 wxCB_DROPDOWN);
    speed_field->SetSelection(0);
    speed_field->SetToolTip(
        tr("The runtime will speed up by this factor\nto allow testing of long playlists in short time"));
    run->Add(speed_field, 0, wxALL | wxEXPAND, 5);
    run->Add(new wxStaticText(run->GetStaticBox(), wxID_ANY, tr("Run for ..")), 0, wxALL, 5);
    const wxString counts[] = {"10", "100", "1000", "10000", "100000"};
    count_field = new wxComboBox(run->GetStaticBox(), wxID_ANY, counts[0], wxDefaultPosition, wxDefaultSize, 5, counts,
                                 wxCB_DROPDOWN);
    count_field->SetSelection(0);
    run->Add(count_field, 0, wxALL | wxEXPAND, 5);
    // Stored by position, 0 to 2, so reordering these labels would change the meaning of settings
    // already stored.
    const wxString step_types[] = {tr("Events triggered"), tr("Seconds real"), tr("Seconds simulated")};
    step_type = new wxChoice(run->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize, 3, step_types);
    step_type->SetSelection(0);
    run->Add(step_type, 0, wxALL | wxEXPAND, 5);
    boxes->Add(run, 1, wxALL | wxEXPAND, 5);

    main->Add(boxes, 1, wxEXPAND, 0);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_OK), 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, 5);
    main->Add(buttons, 0, wxALIGN_RIGHT, 0);
    SetSizerAndFit(main);

    // The radio box's command event travels up through its parents to the dialog, so it can be
    // bound here. The dialog has just one radio box, so any id will do.
    Bind(wxEVT_RADIOBOX, &qel_dialog_timewarp::on_start_type, this, wxID_ANY);
}

void qel_dialog_timewarp::fill(const qel_warp_settings& s)
{
    // Any value other than 0 shows as a date. SetSelection sends no event, so on_start_type does
    // not run and the caller has to call apply_start_type() afterwards.
    start_type->SetSelection(s.start_type == 0 ? 0 : 1);
    show_in_combo(speed_field, s.speed);
    show_in_combo(count_field, s.count);
    // A number outside the list, such as 3 with its three entries, leaves the selection alone; in
    // a new dialog that is the first entry.
    if (s.step_type >= 0 && s.step_type < static_cast<int>(step_type->GetCount()))
        step_type->SetSelection(s.step_type);
    time_field->SetValue(wxString::FromUTF8(s.start_time));
    calendar->SetDate(wxDateTime(static_cast<time_t>(s.start_date_s)));
}

qel_warp_settings qel_dialog_timewarp::shown() const
{
    qel_warp_settings s;
    s.start_type = start_type->GetSelection();
    wxDateTime day = calendar->GetDate();
    // Cuts the date to midnight local time, since the time of day is kept apart in start_time. A
    // date filled in as 15:30 comes back as 00:00 of the same day. wxDateTime counts milliseconds,
    // hence the division by 1000.
    day.ResetTime();
    // 64-bit seconds: a start in 2040 is as good as one today.
    s.start_date_s = day.GetValue().GetValue() / 1000;
    s.step_type = step_type->GetSelection();
    s.speed = speed_field->GetValue().utf8_string();
    s.count = count_field->GetValue().utf8_string();
    s.start_time = time_field->GetValue().utf8_string();
    return s;
}

void qel_dialog_timewarp::apply_start_type()
{
    // The controls are disabled, not cleared, so shown() still returns their date and time for a
    // start of now.
    const bool dated = start_type->GetSelection() != 0;
    calendar->Enable(dated);
    time_field->Enable(dated);
}

void qel_dialog_timewarp::on_start_type(wxCommandEvent&)
{
    apply_start_type();
}

void qel_run_timewarp_dialog(const qel_warp_settings& s)
{
    qel_dialog_timewarp dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
    dialog.fill(s);
    dialog.apply_start_type();
    // The replacement's return value is treated just like that of ShowModal: only wxID_OK stores
    // anything.
    const int answer = qel_dialog_timewarp::show_modal ? qel_dialog_timewarp::show_modal(dialog) : dialog.ShowModal();
    // The settings are read while the dialog still exists; it is a local object and goes when this
    // function returns.
    if (answer == wxID_OK)
        dialog.shown().store();
}
