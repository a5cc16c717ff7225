/*
 * Asks whether to store into a new patch or over an existing one, and returns the choice as a
 * plain answer. qel_ask_replace_patch builds the dialog on the stack, fits the number field to the
 * patches there are, runs it modally and reads the controls afterwards. Within the dialog, the
 * mode choice decides whether the number field can be used.
 */
#include "show/qel_dialog_replacepatch.h"

#include "core/qel_globals.h"
#include "show/qel_set.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

// wxID_ANY catches the choice events of the whole dialog; a second wxChoice would arrive in
// on_choice too.
wxBEGIN_EVENT_TABLE(qel_dialog_replacepatch, wxDialog)
    EVT_CHOICE(wxID_ANY, qel_dialog_replacepatch::on_choice)
wxEND_EVENT_TABLE()

qel_dialog_replacepatch::qel_dialog_replacepatch(wxWindow* parent, wxWindowID id, const wxString&,
                                                 const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, _("Replace Or Create New Patch?"), pos, size, style)
{
    message = new wxStaticText(this, wxID_ANY, _("Replace specific patch or create\na new one?"), wxDefaultPosition,
                               wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    const wxString modes[] = {_("New"), _("Replace")};
    mode_choice = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 2, modes);
    // A provisional range; qel_ask_replace_patch sets the real one before showing.
    patch_number = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                                  100, 0);
    ok_button = new wxButton(this, wxID_OK);
    cancel_button = new wxButton(this, wxID_CANCEL);
    set_properties();
    do_layout();
}

void qel_dialog_replacepatch::set_properties()
{
    SetTitle(_("Replace Or Create New Patch?"));
    mode_choice->SetSelection(0);
    // Selecting by code sends no choice event, so the field is disabled by hand to match "New".
    patch_number->Enable(false);
}

void qel_dialog_replacepatch::do_layout()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    // Three by three, with spacers in the outer columns and the message, choice and number down
    // the middle.
    auto* grid = new wxFlexGridSizer(3, 3, 0, 0);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    grid->Add(20, 20, 0, 0, 0);
    grid->Add(message, 0, 0, 0);
    grid->Add(20, 20, 0, 0, 0);
    grid->Add(50, 20, 0, 0, 0);
    grid->Add(mode_choice, 0, wxEXPAND, 0);
    grid->Add(50, 20, 0, 0, 0);
    grid->Add(20, 20, 0, 0, 0);
    grid->Add(patch_number, 0, wxEXPAND, 0);
    grid->Add(20, 20, 0, 0, 0);
    column->Add(grid, 1, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    buttons->Add(ok_button, 0, 0, 0);
    buttons->Add(cancel_button, 0, 0, 0);
    column->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    SetSizer(column);
    column->Fit(this);
    Layout();
    // Comes after Fit, because centring needs the final size.
    Centre(wxBOTH);
}

void qel_dialog_replacepatch::on_choice(wxCommandEvent& event)
{
    // Lets other handlers see the event as well.
    event.Skip();
    patch_number->Enable(mode_choice->GetSelection() == 1);
}

qel_replace_answer qel_ask_replace_patch(int count, int current_index)
{
    qel_replace_answer answer;
    wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    qel_dialog_replacepatch dialog(parent, wxID_ANY, _("Update Patch Or Create New One"));
    // Only patches that exist: the number is an index into the set.
    const int last = std::max(count - 1, 0);
    // Range before value: with the constructor's limit of 100 still in force, a current index of
    // 120 would not fit.
    dialog.patch_number->SetRange(0, last);
    // With 5 patches last is 4, so an index of 7 becomes 4 and -1 becomes 0. With no patches both
    // ends are 0.
    dialog.patch_number->SetValue(std::clamp(current_index, 0, last));
    // A shared flag that is true just while the modal loop runs, so it must be cleared before any
    // return.
    qel_modal_open = true;
    const int result = dialog.ShowModal();
    qel_modal_open = false;
    if (result != wxID_OK)
        return answer;
    answer.ok = true;
    answer.replace = dialog.mode_choice->GetSelection() != 0;
    // For "New" the number is 0, whatever the disabled field shows.
    answer.number = answer.replace ? dialog.patch_number->GetValue() : 0;
    return answer;
}
