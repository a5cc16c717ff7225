/*
 * Builds the console window in its constructor: the text area takes the spare space, the two
 * buttons sit centred below it, and the one bound button ends the modal loop.
 */
#include "control/qel_jsconsole.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

qel_jsconsole::qel_jsconsole(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, _("Javascript Console"), wxDefaultPosition, wxSize(500, 300),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    output = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
    close_button = new wxButton(this, wxID_ANY, _("Close"));
    // "Clear" has nothing to clear until scripts write here.
    clear_button = new wxButton(this, wxID_ANY, _("Clear"));
    close_button->Bind(wxEVT_BUTTON, &qel_jsconsole::on_close, this);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(close_button, 0, wxALL, 5);
    buttons->Add(clear_button, 0, wxALL, 5);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(output, 1, wxEXPAND);
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
    SetSizer(top);
    Layout();
}

void qel_jsconsole::on_close(wxCommandEvent&)
{
    // EndModal is only valid while the dialog runs under ShowModal, which then returns wxID_OK.
    EndModal(wxID_OK);
}
