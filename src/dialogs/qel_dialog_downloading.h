// The small modeless window that lists what the shader update server offers
// while the list is fetched on a thread of its own (qel_shader_list_fetch).
// Made by the shader dialog for one click on "Update Shaders From"; a timer
// takes the fetch's progress into the window (the gauge, a line of status
// and the confirmed packs, newest first). A failed fetch is reported and
// the window goes; a finished list stays until it is closed. Cancel stops
// the fetch at its next step, reports "Download aborted" and closes the
// window. Main thread only.
#pragma once
#include <memory>
#include <wx/dialog.h>
#include <wx/timer.h>

class qel_shader_list_fetch;
class wxButton;
class wxGauge;
class wxListCtrl;
class wxStaticText;

class qel_dialog_downloading : public wxDialog {
public:
    enum { id_list = 20014, id_cancel = 20015 };

    // server: the server text the list comes from, shown in the box's label.
    qel_dialog_downloading(wxWindow* parent, const wxString& server);
    ~qel_dialog_downloading() override;

    // Starts fetching the list from the server text given at construction.
    void start(int timeout_s);
    // Takes the fetch's progress into the window; the timer calls it.
    void poll();
    // The fetch has ended (listed, failed or cancelled).
    bool finished() const { return finished_; }

    bool running = true;
    wxListCtrl* list;         // child window; columns "Shader name", "Success"
    wxGauge* gauge;           // child window: packs checked of those listed
    wxStaticText* status;     // child window: what the fetch is doing
    wxButton* cancel_button;  // child window; "Close" once the fetch ended

private:
    void on_cancel(wxCommandEvent& event);
    void on_timer(wxTimerEvent& event);

    wxString server_;
    std::unique_ptr<qel_shader_list_fetch> fetch_;
    wxTimer timer_;
    size_t shown_ = 0;
    bool finished_ = false;

    wxDECLARE_EVENT_TABLE();
};
