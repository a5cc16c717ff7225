/*
 * Builds the dialog's controls, gives them their starting choices, lays them out and copies their
 * values into a plain answer. The constructor creates every control before set_properties and
 * do_layout, since both use the pointers. The controls are public, so a caller can adjust them
 * between construction and showing. answer reads whatever they hold and checks nothing, which
 * means the caller has to look at the dialog's result first.
 */
#include "show/qel_dialog_preload2playlist.h"

#include "show/qel_playlist.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

qel_dialog_preload2playlist::qel_dialog_preload2playlist(wxWindow* parent, wxWindowID id, const wxString&,
                                                         const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, _("Create Playlist from Preload"), pos, size, style)
{
    // Created ahead of the controls it surrounds: they are its siblings in the dialog, and
    // wxWidgets expects the box first in that order.
    box = new wxStaticBox(this, wxID_ANY, _("Playlist Creation Wizard"));
    intro_text = new wxStaticText(this, wxID_ANY,
                                  _("Create Playlist from Preload:\nEnter the first preload and the \nnumber of "
                                    "preloads\nto be integrated into the playlist.\n"));
    start_label = new wxStaticText(this, wxID_ANY, _("Start at preload"));
    // The range 1 to 20 is a starting point that a caller can replace through the public control.
    start_preload = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                                   1, 20, 1);
    amount_label = new wxStaticText(this, wxID_ANY, _("Amount"));
    // Zero is a permitted amount, so code that uses the answer must cope with an empty run.
    amount = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 20,
                            20);
    fade_in_label = new wxStaticText(this, wxID_ANY, _("Fade In Time in Milliseconds"));
    // Both fades start at 1000 ms, one second, and go up to 1000000 ms, or 1000 seconds.
    fade_in_ms = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                                1000000, 1000);
    fade_out_label = new wxStaticText(this, wxID_ANY, _("Fade Out Time in Milliseconds"));
    fade_out_ms = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                                 1000000, 1000);
    loop_label = new wxStaticText(this, wxID_ANY, _("Loop Mode"));
    const wxString loops[] = {_("onestop"), _("loop")};
    loop_mode = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 2, loops);
    // The order matters: answer returns the position in this list as the fade mode, so reordering
    // the labels changes what the numbers mean.
    const wxString fades[] = {_("No Fade"), _("Auto Crossfade"), _("Manual Crossfade"),
                              _("Manual Crossfade, End loop")};
    // One column, so the four modes stand below each other.
    fade_mode = new wxRadioBox(this, wxID_ANY, _("Fade Mode"), wxDefaultPosition, wxDefaultSize, 4, fades, 1,
                               wxRA_SPECIFY_COLS);
    // The standard OK and Cancel ids let wxDialog end the modal loop by itself, without handlers
    // here.
    create_button = new wxButton(this, wxID_OK, _("Create"));
    cancel_button = new wxButton(this, wxID_CANCEL, _("Cancel"));
    set_properties();
    do_layout();
}

void qel_dialog_preload2playlist::set_properties()
{
    SetTitle(_("Create Playlist from Preload"));
    // Without this the choice could start with nothing selected and answer would return an empty
    // loop mode.
    loop_mode->SetSelection(0);
    // Position 2 is "Manual Crossfade".
    fade_mode->SetSelection(2);
    create_button->SetDefault();
}

void qel_dialog_preload2playlist::do_layout()
{
    auto* column = new wxStaticBoxSizer(box, wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    grid->Add(intro_text, 0, wxALL, 2);
    // Fills the second column beside the intro text, so that each label below starts a new row
    // with its field to the right.
    grid->Add(20, 20, 0, 0, 0);
    // The first pair spells out its type; the braces after it take theirs from that.
    for (auto [label, field] : {std::pair<wxStaticText*, wxSpinCtrl*>{start_label, start_preload},
                                {amount_label, amount},
                                {fade_in_label, fade_in_ms},
                                {fade_out_label, fade_out_ms}}) {
        grid->Add(label, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
        grid->Add(field, 1, wxALL | wxEXPAND, 2);
    }
    grid->Add(loop_label, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
    grid->Add(loop_mode, 0, wxALL | wxEXPAND, 2);
    grid->Add(fade_mode, 0, 0, 0);
    grid->Add(20, 20, 0, 0, 0);
    column->Add(grid, 1, wxALL | wxEXPAND, 10);
    buttons->Add(create_button, 0, wxALL, 2);
    buttons->Add(cancel_button, 0, wxALL, 2);
    column->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    SetSizer(column);
    // Sizes the dialog to its contents, whatever size was passed to the constructor.
    column->Fit(this);
    Layout();
}

qel_preload_wizard_answer qel_dialog_preload2playlist::answer() const
{
    qel_preload_wizard_answer a;
    a.start_preload = start_preload->GetValue();
    a.amount = amount->GetValue();
    a.fade_in_ms = fade_in_ms->GetValue();
    a.fade_out_ms = fade_out_ms->GetValue();
    // The loop mode goes out as the selected label in UTF-8, the fade mode as a position.
    a.loop_mode = loop_mode->GetStringSelection().utf8_string();
    a.fade_mode = fade_mode->GetSelection();
    return a;
}
