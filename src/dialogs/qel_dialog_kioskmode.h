// The kiosk mode dialog ("Kiosk Mode"): the shows listed in "kioskmode.xml"
// in the working folder, "Select" to start the chosen one, and "End Kiosk
// Mode" with the settings password typed into the dialog's own field. Both
// buttons are guarded by the settings password; without a password file
// both act at once. The caller runs it modally and reads `leave` afterwards.
// Main thread only.
//
// "kioskmode.xml" is prepared by hand: the document's root element (any
// name) holds one element per show (any name), each with the attributes
// EntryTitle, EntryCommand (a text for simulate_event, as the I/O panel
// writes events) and EntryDescription; a missing attribute reads as empty.
// Deeper elements are not read. The file is read each time the dialog is
// built; nothing writes it.
#pragma once
#include <cstddef>
#include <string>
#include <vector>
#include <wx/dialog.h>

class wxButton;
class wxChoice;
class wxStaticBox;
class wxTextCtrl;

struct qel_kiosk_entry {
    std::string title;
    std::string command;
    std::string description;
};

// A kiosk list larger than this is not read: it is a short list typed by
// hand, and anything this size is not one.
constexpr size_t qel_kiosk_file_limit = 1u << 20;

// The entries of a kiosk list held in memory; empty when the text is larger
// than the limit, not a well-formed document, or has no root element.
std::vector<qel_kiosk_entry> qel_read_kiosk_entries(const char* data, size_t size);
// The same from a file; empty when it is missing or unreadable.
std::vector<qel_kiosk_entry> qel_load_kiosk_file(const std::string& path);

class qel_dialog_kioskmode : public wxDialog {
public:
    enum { id_show_list = 6999, id_select = 7001, id_end = 7003 };

    // The title given is replaced by "Kiosk Mode". Reads "kioskmode.xml"
    // from the working folder and shows the first entry, if any.
    qel_dialog_kioskmode(wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    // The list's choice changed: its entry's description shows.
    virtual void on_show_chosen(wxCommandEvent& event);
    // "End Kiosk Mode": leave becomes whether the password field holds the
    // settings password (true without a password file); the dialog closes
    // with OK either way.
    virtual void on_end_kiosk(wxCommandEvent& event);
    // "Select": after the settings password, runs the chosen entry's
    // command and closes with OK (kiosk mode goes on). Nothing happens with
    // an empty list or a refused password.
    virtual void on_select(wxCommandEvent& event);

    const std::vector<qel_kiosk_entry>& entries() const { return entries_; }

    // The dialog's answer: true only after "End Kiosk Mode" with an accepted
    // password.
    bool leave = false;

    // Child windows, owned by the dialog.
    wxStaticBox* leave_box;
    wxStaticBox* show_box;
    wxChoice* show_list;
    wxTextCtrl* description;  // read-only
    wxButton* select_button;
    wxTextCtrl* password;     // masked
    wxButton* end_button;

private:
    std::vector<qel_kiosk_entry> entries_;

    wxDECLARE_EVENT_TABLE();
};

// What the editor's kiosk button runs: the dialog over `parent`, modal;
// true when the operator ended kiosk mode in it.
bool qel_run_kiosk_dialog(wxWindow* parent);
