// The dialog in which the operator assembles or edits a showfile: one row per
// member file with a path field and a "..." button that picks the file. It
// only holds the seven path texts; its callers fill and read them. Lives for
// one modal run on its caller's stack. Main thread only.
#pragma once
#include <array>
#include <string>
#include <wx/dialog.h>

class wxTextCtrl;

class qel_dialogshowfile : public wxDialog {
public:
    // Rows in the order of the showfile's attributes' use: set, preload,
    // playlist, keystone, MIDI, DMX, keyboard.
    enum row : int { set = 0, preload, playlist, keystone, midi, dmx, keyboard, row_count };
    // Picker button ids, one per row: 6999, 7001, ... 7011.
    static constexpr int picker_id(int r) { return 6999 + 2 * r; }

    // The title is always "Showfile Dialog", whatever is passed.
    qel_dialogshowfile(wxWindow* parent, wxWindowID id, const wxString& title,
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                       long style = wxDEFAULT_DIALOG_STYLE);

    void set_path(int r, const std::string& path);
    std::string get_path(int r) const;
    // The picker's file dialog title and wildcard of a row.
    static const char* picker_title(int r);
    static const char* picker_wildcard(int r);

    // Child windows, owned by the dialog.
    std::array<wxTextCtrl*, row_count> fields{};

private:
    void on_pick(wxCommandEvent& event);
    wxDECLARE_EVENT_TABLE();
};
