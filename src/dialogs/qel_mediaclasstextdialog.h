// A small editor window for the text media: a large text area above an
// "Update" button, which has no effect. Nothing in the program opens it yet.
//
// Main thread only.
#pragma once
#include <wx/dialog.h>

class wxButton;
class wxTextCtrl;

class qel_mediaclasstextdialog : public wxDialog {
public:
    enum { id_update = 6999 };

    // The title given is replaced by "dialog_1".
    qel_mediaclasstextdialog(wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    virtual void on_update(wxCommandEvent& event);

    wxTextCtrl* text = nullptr;       // child window
    wxButton* update = nullptr;       // child window

private:
    wxDECLARE_EVENT_TABLE();
};
