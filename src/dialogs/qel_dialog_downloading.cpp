#include "dialogs/qel_dialog_downloading.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

wxBEGIN_EVENT_TABLE(qel_dialog_downloading, wxDialog)
    EVT_BUTTON(qel_dialog_downloading::id_cancel, qel_dialog_downloading::on_cancel)
wxEND_EVENT_TABLE()

qel_dialog_downloading::qel_dialog_downloading(wxWindow* parent, const wxString& server)
    : wxDialog(parent, wxID_ANY, _("Downloading, please be patient ..."), wxDefaultPosition, wxSize(410, 320))
{
    SetTitle("Updating shaders ... ");
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Downloading from " + server);
    list = new wxListCtrl(box->GetStaticBox(), id_list, wxDefaultPosition, wxDefaultSize,
                          wxLC_REPORT | wxBORDER_SUNKEN);
    cancel_button = new wxButton(box->GetStaticBox(), id_cancel, _("Cancel"));
    box->Add(list, 1, wxEXPAND | wxALL, 5);
    box->Add(cancel_button, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    SetSizer(box);
    Layout();
}

void qel_dialog_downloading::on_cancel(wxCommandEvent& event)
{
    running = false;
    Close();
    event.Skip();
}
