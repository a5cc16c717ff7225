#include "dialogs/qel_password_protector.h"

#include "core/qel_configstore.h"
#include "core/qel_messagebox.h"
#include "dialogs/qel_password_file.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

namespace {
qel_password_prompt& prompt_slot()
{
    static qel_password_prompt prompt;
    return prompt;
}

qel_password_asker& asker_slot()
{
    static qel_password_asker ask;
    return ask;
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
    return check_entry() == qel_password_file::verdict::accepted;
}

qel_password_file::verdict qel_password_protector::check_entry() const
{
    return qel_settings_password().check(entry->GetValue().utf8_string());
}

void qel_password_protector::set_entry(const std::string& text)
{
    entry->SetValue(wxString::FromUTF8(text));
}

bool qel_password_protector::set_password()
{
    std::string filled_in;
    {
        qel_configref config;
        // Empty unless the operator chose a text: a prompt filled with masked
        // characters nobody typed would make "an empty line removes it" a
        // matter of first clearing what cannot be seen.
        filled_in = config->get_string("/stability/", "password_prefill", "");
    }
    qel_password_asker ask = asker_slot();
    if (!ask) {
        ask = [](const std::string& message, const std::string& caption,
                 const std::string& text) -> std::optional<std::string> {
            wxPasswordEntryDialog dialog(nullptr, wxString::FromUTF8(message), wxString::FromUTF8(caption),
                                         wxString::FromUTF8(text));
            dialog.Centre(wxBOTH);
            if (dialog.ShowModal() != wxID_OK)
                return std::nullopt;
            return dialog.GetValue().utf8_string();
        };
    }
    const auto say = [](const std::string& text) { qel_ask_question(text, "Enter password", wxOK); };
    return qel_settings_password().change(ask, say, filled_in);
}

qel_password_asker qel_set_password_asker(qel_password_asker ask)
{
    qel_password_asker old = std::move(asker_slot());
    asker_slot() = std::move(ask);
    return old;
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
    for (;;) {
        const int answer = prompt_slot() ? prompt_slot()(dialog) : dialog.ShowModal();
        // Cancel or the close box means no, whatever stands in the field.
        if (answer != wxID_OK)
            return false;
        switch (dialog.check_entry()) {
        case qel_password_file::verdict::accepted:
            return true;
        case qel_password_file::verdict::refused:
            return false;
        case qel_password_file::verdict::too_soon:
            // Not looked at, so not wrong either: said, and asked again with
            // the entry as it was typed.
            qel_ask_question(qel_password_file::wait_text, "Password needed", wxOK);
            break;
        }
    }
}
