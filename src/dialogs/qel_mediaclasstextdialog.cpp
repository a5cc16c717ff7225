/*
 * Builds a text area over a button and gives the text all spare height. The button's handler only
 * passes the click on, so the text stays in the control for whoever holds the dialog.
 */
#include "dialogs/qel_mediaclasstextdialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

wxBEGIN_EVENT_TABLE(qel_mediaclasstextdialog, wxDialog)
    EVT_BUTTON(qel_mediaclasstextdialog::id_update, qel_mediaclasstextdialog::on_update)
wxEND_EVENT_TABLE()

qel_mediaclasstextdialog::qel_mediaclasstextdialog(wxWindow* parent, wxWindowID id, const wxString&,
                                                   const wxPoint& pos, const wxSize& size)
    : wxDialog(parent, id, "dialog_1", pos, size, wxDEFAULT_DIALOG_STYLE)
{
    text = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                          wxTE_MULTILINE | wxTE_RICH | wxTE_RICH2 | wxTE_CENTRE | wxTE_PROCESS_ENTER | wxHSCROLL);
    update = new wxButton(this, id_update, "Update");
    SetTitle("dialog_1");
    SetSize(679, 570);
    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(text, 1, wxEXPAND, 0);
    box->Add(update, 0, wxALIGN_RIGHT | wxALL, 2);
    // SetSizer does not fit the window to its children, so the 679 by 570 set above stays,
    // replacing the size argument.
    SetSizer(box);
    Layout();
}

void qel_mediaclasstextdialog::on_update(wxCommandEvent& event)
{
    event.Skip();
}
