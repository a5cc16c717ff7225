// The "Javascript Console": a text area with "Close" and "Clear". The event
// map editor's script field it belongs to is disabled, so nothing opens it
// yet; it is kept so that a script line can show its output here once
// scripts run. Main thread only; a modal dialog its creator owns.
#pragma once
#include <wx/dialog.h>

class wxButton;
class wxTextCtrl;

class qel_jsconsole : public wxDialog {
public:
    explicit qel_jsconsole(wxWindow* parent);

    // Child windows.
    wxTextCtrl* output = nullptr;
    wxButton* close_button = nullptr;
    wxButton* clear_button = nullptr;

private:
    void on_close(wxCommandEvent& event);
};
