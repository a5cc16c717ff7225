// The settings password: the first line of "password.txt" in the working
// directory, and the dialog into which the operator types it. The file is
// read on every check, so a password set or removed counts at once; no copy
// of it is kept in memory.
//
// Main thread only. A settings handler builds the dialog, checks, shows it
// when refused and checks again (qel_settings_password_granted does all of
// it).
#pragma once
#include <functional>
#include <string>
#include <wx/dialog.h>

class wxTextCtrl;

class qel_password_protector : public wxDialog {
public:
    // The title given is replaced by "Password needed".
    qel_password_protector(wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    // True when there is no password file, or when its first line (every
    // byte up to the first CR or LF, nothing trimmed) is not empty and equals
    // the entry exactly. A file that cannot be read, or whose first line is
    // empty, refuses every entry.
    bool check() const;
    void set_entry(const std::string& text);

    // Asks for a new password; an empty line removes the file, Cancel leaves
    // it alone. True when a non-empty password was written.
    static bool set_password();

    wxTextCtrl* entry = nullptr;  // child window; masked
};

// The check every settings dialog runs first: granted at once without a
// password, otherwise after the operator typed the right one into the
// password dialog (its OK or Cancel is not consulted).
bool qel_settings_password_granted();

// How the password dialog is shown: modally, by default. Tests type into it
// instead; returns the one before.
using qel_password_prompt = std::function<void(qel_password_protector& dialog)>;
qel_password_prompt qel_set_password_prompt(qel_password_prompt prompt);
