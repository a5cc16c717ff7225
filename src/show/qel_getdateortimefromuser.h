// The small modal dialog in which the operator enters a calendar date or a
// time of day for a cue cell: a date picker above a time field. The caller
// disables the one not in use, fills in the current value, runs it and
// reads the value back after OK. Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <wx/dialog.h>

class wxButton;
class wxDatePickerCtrl;
class wxStaticBox;
class wxTextCtrl;

class qel_getdateortimefromuser : public wxDialog {
public:
    // The title shown is the caller's.
    qel_getdateortimefromuser(wxWindow* parent, wxWindowID id, const wxString& title,
                              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                              long style = wxDEFAULT_DIALOG_STYLE);

    // The modal run; replaceable so tests answer in place of the operator
    // (they see the dialog as set up and return wxID_OK or wxID_CANCEL).
    static std::function<int(qel_getdateortimefromuser&)> run_modal;
    int run();

    wxStaticBox* box;             // child windows
    wxDatePickerCtrl* date_picker;
    wxTextCtrl* time_field;
    wxButton* ok_button;
    wxButton* cancel_button;

private:
    void set_properties();
    void do_layout();
};

// A cell's date (ms since 1970, local midnight of the picked day) asked
// with the title "Enter date"; nullopt on Cancel.
std::optional<int64_t> qel_ask_date(int64_t current_ms);
// A time of day (ms after midnight) asked with "Enter time as hh:mm:ss";
// nullopt on Cancel or a text that is no time span.
std::optional<int64_t> qel_ask_time_of_day(int64_t current_ms);
// "HH:MM:SS" (hours may pass 23, as a span) parsed to ms; nullopt if not.
std::optional<int64_t> qel_parse_time_span(const std::string& text);
