// The small modal dialog the set shows when the operator stores the current
// tracks while a patch is current: a new patch, or replace which one. The
// caller works on the public controls and runs it modally (OK or Cancel).
// Main thread only.
#pragma once
#include <wx/dialog.h>

class wxChoice;
class wxSpinCtrl;
class wxStaticText;
class wxButton;

class qel_dialog_replacepatch : public wxDialog {
public:
    // Whatever title is given, the dialog shows "Replace Or Create New Patch?".
    qel_dialog_replacepatch(wxWindow* parent, wxWindowID id, const wxString& title,
                            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                            long style = wxDEFAULT_DIALOG_STYLE);

    // The number field is usable exactly while "Replace" is chosen.
    virtual void on_choice(wxCommandEvent& event);

    wxStaticText* message;      // child window
    wxChoice* mode_choice;      // "New" (0) or "Replace" (1)
    wxSpinCtrl* patch_number;   // the patch to replace
    wxButton* ok_button;        // child window
    wxButton* cancel_button;    // child window

private:
    void set_properties();
    void do_layout();

    wxDECLARE_EVENT_TABLE();
};

struct qel_replace_answer;

// Asks with the main window as parent: the number ranges over 0 .. count - 1 and
// starts at the current patch's index (0 when there is none). Cancel gives
// ok false; OK with "Replace" gives replace true and the number.
qel_replace_answer qel_ask_replace_patch(int count, int current_index);
