/*
 * Edits an integer field as either one number or a random pool text. qel_run_intcontrol_dialog
 * copies range, value and pool from the field into the controls, shows the dialog and hands the
 * result back as text; the field itself is not written here. update_controls ties the two entries
 * to the type choice and parks the pool text in remembered_pool during number mode, so it has to
 * run after a change of type, pool_allowed or pool text.
 */
#include "dialogs/qel_dialog_intcontrol.h"

#include "core/qel_globals.h"
#include "widgets/qel_intcontrol.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

wxBEGIN_EVENT_TABLE(qel_dialog_intcontrol, wxDialog)
    EVT_RADIOBOX(qel_dialog_intcontrol::id_type, qel_dialog_intcontrol::on_type_chosen)
wxEND_EVENT_TABLE()

qel_dialog_intcontrol::qel_dialog_intcontrol(wxWindow* parent, wxWindowID id, const wxString&, const wxPoint& pos,
                                             const wxSize& size)
    : wxDialog(parent, id, _("Integer Settings"), pos, size)
{
    auto* box = new wxStaticBox(this, wxID_ANY, _("Enter Number"));
    auto* column = new wxStaticBoxSizer(box, wxVERTICAL);
    const wxString types[] = {_("Number"), _("Number from random pool")};
    type_choice = new wxRadioBox(box, id_type, _("Select Type"), wxDefaultPosition, wxDefaultSize, 2, types, 1,
                                 wxRA_SPECIFY_COLS);
    type_choice->SetSelection(0);
    number_field = new wxSpinCtrl(box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxSP_ARROW_KEYS, 0, 100000000, 0);
    number_field->SetMinSize(wxSize(150, -1));
    pool_field = new wxTextCtrl(box, wxID_ANY, "1,2,3,3x4,2-4,5x7-9");
    pool_field->SetToolTip(_("Enter eg. '1-3,4,5,2x6-8'\nThis will form a pool of numbers\nfrom which one is chosen"));
    column->Add(type_choice, 0, wxEXPAND | wxALL, 5);
    column->Add(number_field, 0, wxEXPAND | wxALL, 5);
    column->Add(pool_field, 0, wxEXPAND | wxALL, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxButton(box, wxID_OK), 0, wxALL, 5);
    column->Add(row, 0, wxALIGN_CENTER_HORIZONTAL);
    SetSizer(column);
    column->SetSizeHints(this);
    Centre();
    pool_allowed = false;
    update_controls();
}

void qel_dialog_intcontrol::update_controls()
{
    // A field without pool support is forced back to number mode here, even when the caller has
    // just selected pool mode because the field carries a pool text.
    if (!pool_allowed)
        type_choice->SetSelection(0);
    number_field->Enable(false);
    pool_field->Enable(false);
    if (type_choice->GetSelection() == 0) {
        number_field->Enable(true);
        number_field->SetFocus();
        number_field->SetSelection(-1, -1);
        // The text is saved before the field is emptied. A second call in number mode saves the
        // emptied field over it, so code that sets remembered_pool must also put the same text
        // into pool_field.
        remembered_pool = pool_field->GetValue();
        pool_field->SetValue(wxEmptyString);
    } else {
        pool_field->Enable(true);
        pool_field->SetFocus();
        pool_field->SetValue(remembered_pool);
    }
}

void qel_dialog_intcontrol::on_type_chosen(wxCommandEvent& event)
{
    event.Skip();
    update_controls();
}

qel_intcontrol_answer qel_run_intcontrol_dialog(qel_intcontrol& c)
{
    qel_intcontrol_answer answer;
    wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    qel_dialog_intcontrol dialog(parent, -1, _("Integer Settings"));
    // The range comes first because the control does not take a value outside it: -5 would not fit
    // the constructor's range of 0 to 100000000.
    dialog.number_field->SetRange(c.min_value, c.max_value);
    dialog.number_field->SetValue(c.get_int());
    dialog.update_controls();
    dialog.pool_allowed = c.is_pool_allowed();
    dialog.type_choice->Show(c.is_pool_allowed());
    dialog.pool_field->Show(c.is_pool_allowed());
    // Fit follows the Show calls, so the window's size leaves out pool controls that are hidden.
    dialog.Fit();
    dialog.update_controls();
    dialog.remembered_pool = wxString::FromUTF8(c.get_pool());
    dialog.pool_field->SetValue(dialog.remembered_pool);
    if (!c.get_pool().empty())
        dialog.type_choice->SetSelection(1);
    dialog.update_controls();
    qel_modal_open = true;
    const int result = dialog.ShowModal();
    qel_modal_open = false;
    if (result != wxID_OK)
        return answer;
    answer.ok = true;
    answer.pool = dialog.type_choice->GetSelection() != 0;
    // Both kinds leave as text: the number 42 becomes "42", and a pool such as "1-3,5" goes out as
    // typed, without being parsed here.
    answer.text = answer.pool ? std::string(dialog.pool_field->GetValue().utf8_str())
                              : std::to_string(dialog.number_field->GetValue());
    return answer;
}

