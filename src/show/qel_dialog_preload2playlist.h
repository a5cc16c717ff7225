// "Create Playlist from Preload": asks for a run of preload places (first
// place and how many) and the settings every generated cue cell gets. It
// only collects the values; the playlist sets the ranges that depend on the
// preload bank before showing it and builds the cells after "Create".
// Main thread only.
#pragma once
#include <wx/dialog.h>

class wxButton;
class wxChoice;
class wxRadioBox;
class wxSpinCtrl;
class wxStaticBox;
class wxStaticText;
struct qel_preload_wizard_answer;

class qel_dialog_preload2playlist : public wxDialog {
public:
    // Whatever title is given, the dialog shows "Create Playlist from
    // Preload".
    qel_dialog_preload2playlist(wxWindow* parent, wxWindowID id, const wxString& title,
                                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                                long style = wxDEFAULT_DIALOG_STYLE);

    // The controls as they stand.
    qel_preload_wizard_answer answer() const;

    wxStaticBox* box;            // child windows
    wxStaticText* intro_text;
    wxSpinCtrl* start_preload;   // 1-based first place
    wxSpinCtrl* amount;          // how many places
    wxSpinCtrl* fade_in_ms;
    wxSpinCtrl* fade_out_ms;
    wxChoice* loop_mode;         // "onestop" or "loop"
    wxRadioBox* fade_mode;       // 0 no fade .. 3 manual with end of loop
    wxButton* create_button;
    wxButton* cancel_button;

private:
    void set_properties();
    void do_layout();
    wxStaticText* start_label;
    wxStaticText* amount_label;
    wxStaticText* fade_in_label;
    wxStaticText* fade_out_label;
    wxStaticText* loop_label;
};
