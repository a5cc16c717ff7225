// The "Time Warp Setup" dialog: where and how fast a time warp starts and how
// long it runs. Main thread only; made, shown modally and destroyed by
// qel_run_timewarp_dialog.
#pragma once
#include "control/qel_timewarp.h"

#include <functional>
#include <wx/calctrl.h>  // wxCalendarCtrl is a macro on some ports: no forward declaration
#include <wx/dialog.h>

class wxChoice;
class wxComboBox;
class wxRadioBox;
class wxTextCtrl;

class qel_dialog_timewarp : public wxDialog {
public:
    explicit qel_dialog_timewarp(wxWindow* parent);

    // Shows the settings; a speed or count text that is none of the list's
    // entries joins the list.
    void fill(const qel_warp_settings& s);
    // The settings as the controls show them.
    qel_warp_settings shown() const;
    // Date and time of day are only for a dated start.
    void apply_start_type();

    // Shows the dialog modally and returns the closing id. Tests replace it
    // to work the controls; null shows the real dialog.
    static std::function<int(qel_dialog_timewarp&)> show_modal;

    // Owned by the dialog.
    wxRadioBox* start_type = nullptr;
    wxCalendarCtrl* calendar = nullptr;
    wxTextCtrl* time_field = nullptr;
    wxComboBox* speed_field = nullptr;
    wxComboBox* count_field = nullptr;
    wxChoice* step_type = nullptr;

private:
    void on_start_type(wxCommandEvent& event);
};

// Runs the dialog over the program's main window; on OK the shown settings
// are stored, on Cancel nothing is.
void qel_run_timewarp_dialog(const qel_warp_settings& s);
