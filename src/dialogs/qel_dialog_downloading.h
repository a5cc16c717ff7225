// The small modeless window that lists what the shader update server offers
// while the shader dialog fetches it. Made by the shader dialog for one
// click on "Update Shaders From" and destroyed when that ends; its Cancel
// button clears `running`, which the fetching loop checks before each line.
// Main thread only.
#pragma once
#include <wx/dialog.h>

class wxButton;
class wxListCtrl;

class qel_dialog_downloading : public wxDialog {
public:
    enum { id_list = 20014, id_cancel = 20015 };

    // server: the server text the list comes from, shown in the box's label.
    qel_dialog_downloading(wxWindow* parent, const wxString& server);

    bool running = true;
    wxListCtrl* list;       // child window; columns "Shader name", "Success"
    wxButton* cancel_button;  // child window

private:
    void on_cancel(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
