// The settings password dialog, into which the operator types the password
// kept in "password.txt" in the working directory (qel_password_file). The
// file is read on every check, so a password set or removed counts at once;
// no copy of it is kept in memory.
//
// Main thread only. A settings handler builds the dialog, checks, shows it
// when refused and checks again (qel_settings_password_granted does all of
// it).
#pragma once
#include "dialogs/qel_password_file.h"

#include <functional>
#include <optional>
#include <string>
#include <wx/dialog.h>

class wxTextCtrl;

class qel_password_protector : public wxDialog {
public:
    // The title given is replaced by "Password needed".
    qel_password_protector(wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    // True when there is no password file, or when the entry is the
    // password (qel_password_file::accepts: exact, case and blanks count). A
    // file that cannot be read, or whose first line is empty, refuses every
    // entry.
    bool check() const;
    // The same check, telling a refusal from an attempt that came too soon
    // after one.
    qel_password_file::verdict check_entry() const;
    void set_entry(const std::string& text);

    // Asks for a new password in two masked prompts, the first filled in
    // with "/stability/" "password_prefill" (empty unless set); an empty first answer removes
    // the file, Cancel or a mismatch leave it alone. True when a non-empty
    // password was written.
    static bool set_password();

    wxTextCtrl* entry = nullptr;  // child window; masked
};

// The check every settings dialog runs first: granted at once without a
// password, otherwise only when the operator typed the right one into the
// password dialog and closed it with OK. An entry made too soon after a
// refusal is not judged: the operator is told to wait and asked again.
bool qel_settings_password_granted();

// How the password dialog is shown: modally, by default; answers how it was
// closed (wxID_OK, wxID_CANCEL). Tests type into it instead; returns the one
// before.
using qel_password_prompt = std::function<int(qel_password_protector& dialog)>;
qel_password_prompt qel_set_password_prompt(qel_password_prompt prompt);

// How set_password asks for a text in a masked field: a password entry box
// centred on the screen, by default. Tests answer instead; returns the one
// before.
using qel_password_asker = std::function<std::optional<std::string>(
    const std::string& message, const std::string& caption, const std::string& filled_in)>;
qel_password_asker qel_set_password_asker(qel_password_asker ask);
