// The "Stability and Performance" settings dialog: a notebook with the
// "Stability" page (log level, crash callback, the settings password,
// watchdog with a program and its folder) and the "Performance" page
// (vertical sync, frame rate, output antialiasing, disk look-ahead, VJ or
// media-server mode, texture filtering, memory budget).
//
// The dialog reads nothing itself: its menu handler fills it and stores it
// on OK (qel_show_settings_dialog "Stability"). Only a user's change of the
// memory scheme or amount, and "Set password", write at once. The crash
// callback, watchdog, program and folder are only kept and shown; nothing
// runs them. Main thread only.
#pragma once
#include <wx/dialog.h>

class wxButton;
class wxCheckBox;
class wxChoice;
class wxNotebook;
class wxPanel;
class wxRadioBox;
class wxSlider;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;

class qel_dialogperfstab : public wxDialog {
public:
    enum {
        id_crash_callback = 6999,
        id_set_password = 7001,
        id_watchdog = 7003,
        id_program = 7005,
        id_directory = 7006,
        id_vsync = 7007,
        id_framerate = 7009,
        id_antialiasing = 7011,
        id_lookahead = 7013,
        id_scheme = 7015,
        id_unit = 20016,
        id_amount = 20017,
    };

    // The title given is replaced by "Stability and Performance".
    qel_dialogperfstab(wxWindow* parent, wxWindowID id, const wxString& title,
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    // Opens the password prompts and writes or removes the password at once;
    // this dialog stays open.
    virtual void on_set_password(wxCommandEvent& event);
    // The program and folder fields are usable only while the watchdog is on.
    void on_watchdog_toggled(wxCommandEvent& event);
    // A scheme chosen by the user: written at once, the slider switches to
    // that scheme's range and amount, which is written back.
    void on_memory_scheme(wxCommandEvent& event);
    // Writes the slider to the amount of the chosen scheme.
    void store_memory_amount();
    // The slider's range, amount and unit for the chosen scheme, read (and a
    // missing amount given its default) without writing anything else: what
    // opening the dialog does.
    void show_memory_scheme();

    // Child windows, in the order they are made.
    wxStaticBox* memory_box;
    wxStaticBox* program_box;
    wxStaticBox* password_box;
    wxChoice* log_level;
    wxCheckBox* crash_callback;
    wxButton* set_password_button;
    wxCheckBox* watchdog;
    wxTextCtrl* program_field;
    wxTextCtrl* directory_field;
    wxStaticText* vsync_label;
    wxCheckBox* vsync;
    wxStaticText* framerate_label;
    wxSlider* framerate;
    wxStaticText* antialiasing_label;
    wxSlider* antialiasing;
    wxStaticText* lookahead_label;
    wxSlider* lookahead;
    wxRadioBox* mode;
    wxRadioBox* rendering;
    wxRadioBox* scheme;
    wxStaticText* unit_label;
    wxSlider* amount;
    wxPanel* stability_page;
    wxPanel* performance_page;
    wxNotebook* notebook;
    wxButton* ok_button;
    wxButton* cancel_button;

private:
    void on_pass(wxCommandEvent& event);
    void on_pass_scroll(wxScrollEvent& event);
    void on_amount_changed(wxScrollEvent& event);
    wxDECLARE_EVENT_TABLE();
};
