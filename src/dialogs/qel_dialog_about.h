// The about box ("About Qelvaroth"): a notebook with the page "Hints" (a
// greeting for the settings area and what the markers (r), (p), (m), (gm)
// and (s) on settings labels mean) and the page "About" (version, build and
// the libraries the program uses), with OK and Cancel. It changes no
// setting; its caller keeps its position (qel_show_settings_dialog "About").
// Main thread only.
#pragma once
#include <string>
#include <wx/dialog.h>

class wxButton;
class wxNotebook;
class wxPanel;
class wxStaticText;

// The texts of the two pages.
std::string qel_about_hints_text();
std::string qel_about_text();

class qel_dialog_about : public wxDialog {
public:
    // The title given is replaced by "About Qelvaroth"; the dialog keeps
    // 900 x 600 and is centred.
    qel_dialog_about(wxWindow* parent, wxWindowID id, const wxString& title,
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    // Child windows, owned through the toolkit's parent chain.
    wxStaticText* hints_text;
    wxPanel* hints_page;
    wxStaticText* about_text;
    wxPanel* about_page;
    wxNotebook* notebook;
    wxButton* ok_button;
    wxButton* cancel_button;
};
