/*
 * Builds two wizard pages, each a text field with a browse button, where the field's text counts
 * when the operator leaves the page. A dialog result goes into the field and the page's own member
 * at once; typed text reaches that member only in TransferDataFromWindow, which the wizard calls
 * on leaving and whose false keeps the page up. The folder page also writes its choice to the
 * settings and starts from it next time, while the file page starts empty.
 */
#include "keystone/qel_wizard_pages.h"

#include "core/qel_configstore.h"

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

namespace {
const char* const folder_key = "lastdirname";

// Caption, field and "..." button in one column, as both pages show them.
void lay_out(wxWizardPageSimple* page, const wxString& caption, wxTextCtrl* field, wxButton* button)
{
    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(new wxStaticText(page, wxID_ANY, caption), 0, wxALL, 2);
    box->Add(field, 0, wxEXPAND | wxALL, 5);
    box->Add(button, 0, wxALL, 5);
    page->SetSizer(box);
    box->Fit(page);
    page->Centre(wxBOTH);
}
}

wxFolderPage::wxFolderPage(wxWizard* parent, const wxString& caption)
    : wxWizardPageSimple(parent), config_path("/filesaving/lastfile/wxfolderwizard")
{
    qel_configref config;
    // Has to come before the text field is made, because the field takes its first text from
    // directory.
    directory = config->get_string(config_path, folder_key, wxGetHomeDir().utf8_string());
    auto* button = new wxButton(this, wxID_ANY, "...");
    text_field = new wxTextCtrl(this, wxID_ANY, wxString::FromUTF8(directory));
    lay_out(this, caption, text_field, button);
    button->Bind(wxEVT_BUTTON, &wxFolderPage::on_choose_directory, this);
    // The folder can be typed (or pasted) as soon as the page shows.
    Bind(wxEVT_WIZARD_PAGE_SHOWN, [this](wxWizardEvent& event) {
        // With all the text selected, the first key or a paste replaces the remembered folder
        // instead of adding to it.
        text_field->SetFocus();
        text_field->SelectAll();
        event.Skip();
    });
}

void wxFolderPage::on_choose_directory(wxCommandEvent&)
{
    wxDirDialog chooser(this, _("Select a new directory"), wxString::FromUTF8(directory), 0);
    if (chooser.ShowModal() == wxID_OK)
        choose_directory(chooser.GetPath().utf8_string());
}

void wxFolderPage::choose_directory(const std::string& folder)
{
    directory = folder;
    // ChangeValue, unlike SetValue, sends no text event.
    text_field->ChangeValue(wxString::FromUTF8(folder));
    qel_configref config;
    config->set_string(config_path, folder_key, folder);
}

bool wxFolderPage::TransferDataFromWindow()
{
    // Compared with directory below, so a field left as it was causes no write to the settings.
    const std::string typed = text_field->GetValue().utf8_string();
    if (typed.empty())
        return false;
    // A folder typed or pasted into the field is what the operator means.
    if (typed != directory)
        choose_directory(typed);
    return true;
}

wxFilenamePage::wxFilenamePage(wxWizard* parent, const wxString& caption, const wxString& default_name_,
                               const wxString& wildcard_)
    : wxWizardPageSimple(parent), default_name(default_name_), wildcard(wildcard_)
{
    auto* button = new wxButton(this, wxID_ANY, "...");
    text_field = new wxTextCtrl(this, wxID_ANY, wxString());
    lay_out(this, caption, text_field, button);
    button->Bind(wxEVT_BUTTON, &wxFilenamePage::on_choose_file, this);
}

void wxFilenamePage::on_choose_file(wxCommandEvent&)
{
    // The must-exist flag binds this dialog only: a path typed into the field is taken by
    // TransferDataFromWindow without a look at the disk.
    wxFileDialog chooser(this, _("Select file"), wxGetHomeDir(), default_name, wildcard,
                         wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (chooser.ShowModal() != wxID_OK)
        return;
    text_field->ChangeValue(chooser.GetPath());
    file_name = wxFileName(text_field->GetValue());
}

bool wxFilenamePage::TransferDataFromWindow()
{
    if (!text_field->GetValue().empty()) {
        file_name = wxFileName(text_field->GetValue());
        return true;
    }
    wxMessageBox(_("Please select an item"), wxMessageBoxCaptionStr, wxOK | wxCENTRE, this);
    return false;
}
