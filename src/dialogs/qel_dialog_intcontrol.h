// The "Integer Settings" dialog an integer field opens on a double click:
// one number, or (where the field allows it) a random pool text such as
// "1-3,4,5,2x6-8". The caller sets and reads the controls directly and runs
// update_controls after each change. Built, run modally and destroyed within
// one double click. Main thread only.
#pragma once
#include <wx/dialog.h>
#include <wx/string.h>

class qel_intcontrol;
struct qel_intcontrol_answer;
class wxRadioBox;
class wxSpinCtrl;
class wxTextCtrl;

class qel_dialog_intcontrol : public wxDialog {
public:
    enum { id_type = 6999 };
    // The title is always "Integer Settings".
    qel_dialog_intcontrol(wxWindow* parent, wxWindowID id, const wxString& title,
                          const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    // Brings the two fields in line with the type choice: the number field
    // in number mode (the pool text is kept aside), the pool field with the
    // kept text in pool mode.
    void update_controls();
    virtual void on_type_chosen(wxCommandEvent& event);

    bool pool_allowed = false;
    wxString remembered_pool;
    wxRadioBox* type_choice;  // child window
    wxSpinCtrl* number_field; // child window
    wxTextCtrl* pool_field;   // child window

private:
    wxDECLARE_EVENT_TABLE();
};

// Runs the dialog for an integer field, parented to the main window; what
// the application installs as qel_intcontrol::ask_settings.
qel_intcontrol_answer qel_run_intcontrol_dialog(qel_intcontrol& control);
