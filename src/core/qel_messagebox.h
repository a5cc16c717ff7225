// The program's own modal question box, used in place of the toolkit's:
// Yes and No (Cancel only with wxCANCEL; a single "OK" when the style is
// exactly wxOK), titled "Qelvaroth: " + caption, reopening where the user
// last left any box ("/dialog_message/" "posx", "posy").
//
// Main thread only. Construct it as a local object, call ShowModal, compare
// the result (wxID_YES, wxID_NO or wxID_CANCEL), let it go: the destructor
// remembers the position.
#pragma once
#include <wx/dialog.h>

class wxButton;
class wxStaticText;

class qel_messagebox : public wxDialog {
public:
    enum { id_yes = 6999, id_no = 7001 };

    qel_messagebox(wxWindow* parent, const wxString& message, const wxString& caption, long style,
                   const wxPoint& pos = wxDefaultPosition);
    ~qel_messagebox() override;

    virtual void OnYes(wxCommandEvent& event);
    virtual void OnNo(wxCommandEvent& event);

private:
    wxStaticText* message_;  // child window
    wxButton* yes_;          // child window
    wxButton* no_;           // child window
    wxButton* cancel_;       // child window
    wxDECLARE_EVENT_TABLE();
};
