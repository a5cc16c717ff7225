/*
 * Builds a fixed column of headline, gauge and step line inside a frame, sized to its contents and
 * centred, with placeholder texts for the owner to replace.
 */
#include "dialogs/qel_progressdialog.h"

#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

qel_progressdialog::qel_progressdialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                       const wxSize& size, long)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    // Created before the controls it surrounds, which are its siblings and not its children.
    frame_box = new wxStaticBox(this, wxID_ANY, "Progress ...");
    headline = new wxStaticText(this, wxID_ANY, "label_1", wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE);
    // The range is 10, so a value of 5 shows half.
    gauge = new wxGauge(this, wxID_ANY, 10, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
    step_line = new wxStaticText(this, wxID_ANY, "label_1", wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE);

    SetTitle("Progress");
    gauge->SetMinSize(wxSize(200, 16));

    auto* box = new wxStaticBoxSizer(frame_box, wxVERTICAL);
    box->Add(headline, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    box->Add(gauge, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    box->Add(step_line, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    SetSizer(box);
    // Replaces the size passed in; centring comes last because it needs the final size.
    box->Fit(this);
    Layout();
    Centre(wxBOTH);
}
