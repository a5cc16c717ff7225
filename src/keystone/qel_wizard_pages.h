// Two reusable pages for the toolkit's wizard: one asks for a folder and
// remembers the last one chosen in the settings ("/filesaving/lastfile/
// wxfolderwizard" "lastdirname"), one asks for an existing file. Main
// thread only; a page lives as long as its wizard.
#pragma once
#include <string>
#include <wx/filename.h>
#include <wx/wizard.h>

class wxCommandEvent;
class wxTextCtrl;

class wxFolderPage : public wxWizardPageSimple {
public:
    // Shows the remembered folder (the home folder the first time).
    wxFolderPage(wxWizard* parent, const wxString& caption);
    // True when the folder field is not empty. A folder typed by hand
    // becomes the folder and is remembered.
    bool TransferDataFromWindow() override;
    void on_choose_directory(wxCommandEvent& event);
    // Takes a folder as the chooser does: shown, kept and remembered.
    void choose_directory(const std::string& folder);

    wxTextCtrl* text_field = nullptr;  // child window
    std::string directory;
    std::string config_path;
};

class wxFilenamePage : public wxWizardPageSimple {
public:
    wxFilenamePage(wxWizard* parent, const wxString& caption, const wxString& default_name,
                   const wxString& wildcard);
    // True when the file field is not empty; otherwise "Please select an
    // item" and the page stays.
    bool TransferDataFromWindow() override;
    void on_choose_file(wxCommandEvent& event);

    wxFileName file_name;
    wxString default_name;
    wxString wildcard;
    wxTextCtrl* text_field = nullptr;  // child window
};
