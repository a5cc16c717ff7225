#include "dialogs/qel_password_protector.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <iterator>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/filefn.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

namespace {
const char* const password_file = "password.txt";

qel_password_prompt& prompt_slot()
{
    static qel_password_prompt prompt;
    return prompt;
}
}  // namespace

qel_password_protector::qel_password_protector(wxWindow*, wxWindowID id, const wxString&, const wxPoint& pos,
                                               const wxSize& size)
    // No parent: it is shown before any settings dialog exists and centred on
    // the main window by hand.
    : wxDialog(nullptr, id, "Password needed", pos, size)
{
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Please enter a password");
    wxWindow* inside = box->GetStaticBox();
    box->Add(new wxStaticText(inside, wxID_ANY, "Please enter a password", wxDefaultPosition, wxDefaultSize,
                              wxALIGN_RIGHT),
             0, wxEXPAND | wxALL, 4);
    entry = new wxTextCtrl(inside, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    box->Add(entry, 0, wxEXPAND | wxALL, 4);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(inside, wxID_OK);
    // Return in the entry field answers OK.
    ok->SetDefault();
    buttons->Add(ok, 0, wxALL, 4);
    buttons->Add(new wxButton(inside, wxID_CANCEL), 0, wxALL, 4);
    box->Add(buttons, 1, wxALIGN_RIGHT);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(box, 1, wxEXPAND | wxALL, 6);
    SetSizerAndFit(top);
    if (wxWindow* main = wxTheApp ? wxTheApp->GetTopWindow() : nullptr) {
        const wxRect over = main->GetScreenRect();
        const wxSize mine = GetSize();
        Move(over.x + (over.width - mine.x) / 2, over.y + (over.height - mine.y) / 2);
    } else {
        Centre();
    }
}

bool qel_password_protector::check() const
{
    // Anything of that name counts: a password file that cannot be read
    // (a folder, no permission) refuses rather than opening the settings.
    std::error_code error;
    if (!std::filesystem::exists(password_file, error) && !error)
        return true;
    FILE* in = std::fopen(password_file, "rb");
    if (!in)
        return false;
    std::string password;
    for (int ch = std::fgetc(in); ch != EOF && ch != '\r' && ch != '\n'; ch = std::fgetc(in))
        password += static_cast<char>(ch);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed)
        return false;
    return !password.empty() && password == entry->GetValue().utf8_string();
}

void qel_password_protector::set_entry(const std::string& text)
{
    entry->SetValue(wxString::FromUTF8(text));
}

bool qel_password_protector::set_password()
{
    wxTextEntryDialog ask(nullptr, "Enter password\n( Empty line removes password protection )", "Enter password",
                          "wuq");
    ask.Centre(wxBOTH);
    // Cancel keeps the password as it is; only an empty line removes it.
    if (ask.ShowModal() != wxID_OK)
        return false;
    const std::string answer = ask.GetValue().utf8_string();
    if (answer.empty()) {
        if (wxFileExists(password_file))
            wxRemoveFile(password_file);
        return false;
    }
    std::ofstream out(password_file, std::ios::binary | std::ios::trunc);
    out.write(answer.data(), static_cast<std::streamsize>(answer.size()));
    out.close();
    return out.good();
}

qel_password_prompt qel_set_password_prompt(qel_password_prompt prompt)
{
    qel_password_prompt old = std::move(prompt_slot());
    prompt_slot() = std::move(prompt);
    return old;
}

bool qel_settings_password_granted()
{
    qel_password_protector dialog(nullptr, wxID_ANY, wxEmptyString);
    if (dialog.check())
        return true;
    if (prompt_slot())
        prompt_slot()(dialog);
    else
        dialog.ShowModal();
    return dialog.check();
}
