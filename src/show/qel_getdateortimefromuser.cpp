/*
 * Builds a modal dialog with a date picker and a time field and turns the entry into milliseconds.
 * Each asking function disables the control it does not use, fills the other, calls run() and
 * reads the control back only after wxID_OK. The time goes out as text and comes back through
 * qel_parse_time_span, so both must agree on hh:mm:ss.
 */
#include "show/qel_getdateortimefromuser.h"

#include "core/qel_globals.h"

#include <cstdio>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

std::function<int(qel_getdateortimefromuser&)> qel_getdateortimefromuser::run_modal;

qel_getdateortimefromuser::qel_getdateortimefromuser(wxWindow* parent, wxWindowID id, const wxString& title,
                                                     const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    // The controls must exist before do_layout() hands them to the sizers; as children of the
    // dialog they are destroyed with it.
    box = new wxStaticBox(this, wxID_ANY, _("Enter date, enter time"));
    date_picker = new wxDatePickerCtrl(this, wxID_ANY, wxDateTime::Today(), wxDefaultPosition, wxDefaultSize,
                                       wxDP_DROPDOWN | wxDP_SHOWCENTURY, wxDefaultValidator, "datectrl");
    time_field = new wxTextCtrl(this, wxID_ANY, _("00:00:00"));
    ok_button = new wxButton(this, wxID_OK);
    cancel_button = new wxButton(this, wxID_CANCEL);
    set_properties();
    do_layout();
}

void qel_getdateortimefromuser::set_properties() {}

void qel_getdateortimefromuser::do_layout()
{
    auto* column = new wxStaticBoxSizer(box, wxVERTICAL);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    column->Add(date_picker, 0, wxALL, 5);
    column->Add(time_field, 0, wxALL, 5);
    buttons->Add(ok_button, 0, wxALL, 5);
    buttons->Add(cancel_button, 0, wxALL, 5);
    column->Add(buttons, 1, wxEXPAND, 0);
    SetSizer(column);
    column->Fit(this);
    Layout();
    Centre(wxBOTH);
}

int qel_getdateortimefromuser::run()
{
    qel_modal_scope modal;
    return run_modal ? run_modal(*this) : ShowModal();
}

std::optional<int64_t> qel_parse_time_span(const std::string& text)
{
    unsigned h = 0, m = 0, s = 0;
    char rest = 0;
    // Exactly 3 means that nothing follows the seconds: one more character fills rest and makes it
    // 4. So "1:02:05" gives (3600 + 2 * 60 + 5) * 1000 = 3725000, while "1:02" and "1:02:05x" are
    // refused.
    if (std::sscanf(text.c_str(), "%u:%2u:%2u%c", &h, &m, &s, &rest) != 3 || m > 59 || s > 59 || h > 1000000)
        return std::nullopt;
    return (static_cast<int64_t>(h) * 3600 + m * 60 + s) * 1000;
}

namespace {
wxWindow* main_window()
{
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}
}

std::optional<int64_t> qel_ask_date(int64_t current_ms)
{
    qel_getdateortimefromuser dialog(main_window(), wxID_ANY, _("Enter date"));
    const wxDateTime current(static_cast<wxLongLong>(current_ms));
    // A value that makes no valid date leaves the picker on today, as the constructor set it.
    if (current.IsValid())
        dialog.date_picker->SetValue(current);
    dialog.time_field->Enable(false);
    if (dialog.run() != wxID_OK)
        return std::nullopt;
    return dialog.date_picker->GetValue().GetValue().GetValue();
}

std::optional<int64_t> qel_ask_time_of_day(int64_t current_ms)
{
    qel_getdateortimefromuser dialog(main_window(), wxID_ANY, _("Enter time as hh:mm:ss"));
    dialog.date_picker->Enable(false);
    // Parts of a second are dropped: 3725900 ms shows as 01:02:05 and, left unedited, comes back
    // as 3725000.
    const long long seconds = current_ms / 1000;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    dialog.time_field->SetValue(text);
    if (dialog.run() != wxID_OK)
        return std::nullopt;
    return qel_parse_time_span(dialog.time_field->GetValue().utf8_string());
}
