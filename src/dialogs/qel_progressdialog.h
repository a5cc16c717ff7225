// A small modeless window that shows how far a multi-step load has come: a
// framed headline, a gauge and a line naming the current step. Its owner
// writes the members directly and calls Update after each change; it has no
// behaviour of its own. Main thread only; the owner destroys it.
#pragma once
#include <wx/dialog.h>

class wxGauge;
class wxStaticBox;
class wxStaticText;

class qel_progressdialog : public wxDialog {
public:
    // The title is always "Progress" and the style the default dialog style,
    // whatever is passed.
    qel_progressdialog(wxWindow* parent, wxWindowID id, const wxString& title,
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                       long style = wxDEFAULT_DIALOG_STYLE);

    // Child windows, owned by the dialog.
    wxStaticBox* frame_box;
    wxStaticText* headline;
    wxGauge* gauge;
    wxStaticText* step_line;
};
