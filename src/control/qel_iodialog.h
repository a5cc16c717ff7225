// The External IO settings dialog: six notebook pages holding every setting
// of external control. Page 1 is the IO event map editor; pages 2 to 6 show
// the rows of qel_io_settings(), which fill and store them. The dialog starts
// or restarts nothing itself, except the audio page's "Reopen", which
// reopens the audio stream at once.
//
// Main thread only. Built, run modally and destroyed by the IO settings
// handler; its child windows belong to it.
#pragma once
#include "control/qel_io_settings.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <wx/dialog.h>

class qel_configstore;
class qel_ioevent_editor;
class wxBookCtrlEvent;
class wxButton;
class wxChoice;
class wxKeyEvent;
class wxListBox;
class wxNotebook;
class wxPanel;
class wxScrollEvent;
class wxSizer;
class wxSlider;

class qel_IOdialog : public wxDialog {
public:
    enum { id_reopen = 7101, id_latency = 7102, id_notebook = 7103 };

    // The title given is replaced by "Midi,Keyboard,DMX". Resizable whatever
    // style is passed.
    qel_IOdialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    ~qel_IOdialog() override;

    // Shows the stored values: every row read from the store (missing keys
    // are written with their defaults), the filter row defaulting to
    // osc_filter; the MIDI list shows midi_names with the stored ones
    // selected.
    void fill(qel_configstore& config, const std::string& osc_filter, const std::vector<std::string>& midi_names);
    // Writes every row back as the controls show it. Address texts keep
    // their host part only; stored MIDI names that are not listed now are
    // kept.
    void store(qel_configstore& config) const;
    // What the controls show now, one value per row of qel_io_settings().
    std::vector<qel_io_value> values() const;

    // The IO event map editor's commit question. True to go on (another
    // page, the end of the dialog); asked on every page change and when the
    // dialog goes.
    bool commit_events_if_needed();

    void OnReopenAudio(wxCommandEvent& event);
    void OnLatencySlider(wxScrollEvent& event);

    // Page 1, "DMX/MIDI/Keyboard Events": the IO event map editor lives on
    // this panel. Child window.
    wxPanel* events_page = nullptr;
    // The editor of that page; goes before the page does.
    std::unique_ptr<qel_ioevent_editor> events_editor;
    wxNotebook* notebook = nullptr;  // child window
    // The control of each row of qel_io_settings(), in the same order.
    std::vector<wxWindow*> row_controls;
    wxListBox* midi_list = nullptr;  // child window; the device_list row
    // Audio page, stored by no key. Child windows.
    wxChoice* output_device = nullptr;
    wxChoice* input_device = nullptr;
    wxChoice* samplerate = nullptr;
    wxSlider* latency = nullptr;  // ms
    wxButton* reopen = nullptr;

    // How "Reopen" tells its outcome: a message with an OK button on the
    // main window. Tests replace it; returns the one before.
    using message_hook = std::function<void(const std::string& text)>;
    static message_hook set_message_hook(message_hook hook);
    // Where key presses that reach the dialog itself go: the main canvas's
    // key handlers, which hand them to the keyboard device, so a keyboard
    // learn completes on a key pressed here. Installed by the application.
    using key_hook = std::function<void(wxKeyEvent& event, bool down)>;
    static key_hook set_key_hook(key_hook hook);

private:
    void build_pages();
    void build_settings_page(wxWindow* page, int number);
    void build_audio_grid(wxWindow* parent, wxSizer* sizer);
    void fill_audio_page();
    void OnPageChanging(wxBookCtrlEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);

    std::vector<std::string> listed_midi_;   // as shown by the MIDI list
    std::vector<std::string> stored_midi_;   // as read by fill

    wxDECLARE_EVENT_TABLE();
};
