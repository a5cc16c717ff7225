// The media settings dialog, "Media Settings": the settings of each media
// kind on eight pages (a ninth, "FFMpeg Info", is built and taken out
// again). The rows of qel_dialogmedia_rows() build, fill and store them.
//
// Two ways of storing are mixed, visibly: the boxes that switch a media kind
// on or off, the AVI load choice, both size choices and edge spins, the
// ignore box and the virtual device box are written the moment they change
// (Cancel keeps them); the rest only on OK.
//
// The "Live Devices" page lists the media engine's live capture devices;
// activating a row opens qel_dialog_livedevice_settings. Its sizes and rate
// are stored when that dialog ends with OK, the row states only with this
// dialog's OK. A changed device may restart the program.
//
// Main thread only; built, run modally and destroyed by the "Media"
// settings handler.
#pragma once
#include "dialogs/qel_settings_rows.h"

#include <functional>
#include <string>
#include <vector>
#include <wx/dialog.h>

class qel_settings_store;
class wxButton;
class wxChoice;
class wxListCtrl;
class wxListEvent;
class wxNotebook;
class wxSpinCtrl;
class wxSpinEvent;
class wxStaticText;
class wxTextCtrl;

enum qel_media_page {
    media_page_avi,
    media_page_quicktime,
    media_page_flash,
    media_page_sequences,
    media_page_pictures,
    media_page_live,
    media_page_virtual,
    media_page_jitter,
    media_page_formats,
    media_page_count
};

// The dialog's rows. fill_rank below 100: loaded by the constructor (the
// device list comes after rank media_rows_list_after); from 100: by the
// handler. store_rank: OK's order; the device states come after rank
// media_rows_states_after.
const std::vector<qel_settings_row>& qel_dialogmedia_rows();
constexpr int media_rows_list_after = 12;
constexpr int media_rows_handler_fill = 100;
constexpr int media_rows_states_after = 9;

// The settings of one live device.
class qel_dialog_livedevice_settings : public wxDialog {
public:
    // The title given is replaced by "Live Devices".
    qel_dialog_livedevice_settings(wxWindow* parent, wxWindowID id, const wxString& title,
                                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);
    // "fail" cannot be chosen: it turns into "unknown".
    virtual void on_state_choice(wxCommandEvent& event);

    wxStaticText* name = nullptr;
    wxChoice* state = nullptr;
    wxSpinCtrl* width = nullptr;
    wxSpinCtrl* height = nullptr;
    wxSpinCtrl* rate = nullptr;

private:
    wxDECLARE_EVENT_TABLE();
};

class qel_dialogmedia : public wxDialog {
public:
    enum {
        id_avi_open = 6999,
        id_avi_load = 7001,
        id_quicktime_open = 7003,
        id_swf_open = 7005,
        id_swf_handler = 7007,
        id_swf_limit = 7009,
        id_sequences_open = 7010,
        id_sequences_size = 7012,
        id_sequences_edge = 7014,
        id_images_open = 7016,
        id_images_size = 7018,
        id_images_edge = 7020,
        id_images_compress = 7022,
        id_live_open = 7024,
        id_live_list = 7026,
        id_live_ignore = 7028,
        id_virtual_open = 7030,
        id_capture_width = 7032,
        id_capture_height = 7034,
    };

    // Loads its own part of the settings and fills the device list; the
    // title given is replaced by "Media Settings".
    qel_dialogmedia(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize);

    // The handler's part: its settings, then the size and virtual device
    // handlers once (which write their values back unchanged).
    void fill(qel_settings_store& store);
    // On OK: the on-OK rows with every device's state among them.
    void store(qel_settings_store& store);

    wxWindow* control(const std::string& path, const std::string& key) const;
    wxNotebook* notebook() const { return notebook_; }
    wxListCtrl* live_list() const { return live_list_; }
    wxSpinCtrl* capture_width() const { return capture_width_; }
    wxSpinCtrl* capture_height() const { return capture_height_; }
    // True once the device list asked to end with OK and restart.
    bool ended_for_restart() const { return ended_for_restart_; }

    void on_immediate(wxCommandEvent& event);
    void on_immediate_spin(wxSpinEvent& event);
    void on_sequence_size(wxCommandEvent& event);
    void on_picture_size(wxCommandEvent& event);
    void on_virtual_device(wxCommandEvent& event);
    void on_live_device_activated(wxListEvent& event);

    // What "Restart now?" Yes does after this dialog ends with OK: a close
    // request the main window may refuse. Tests capture it; answers the one
    // before.
    using restart_hook = std::function<void(wxWindow* main)>;
    static restart_hook set_restart_hook(restart_hook hook);

private:
    void fill_live_devices(qel_settings_store& store);
    void store_row(int id);

    wxNotebook* notebook_ = nullptr;
    std::vector<wxWindow*> pages_;
    qel_settings_controls controls_;
    wxListCtrl* live_list_ = nullptr;
    wxSpinCtrl* capture_width_ = nullptr;
    wxSpinCtrl* capture_height_ = nullptr;
    wxTextCtrl* formats_ = nullptr;
    bool ended_for_restart_ = false;

    wxDECLARE_EVENT_TABLE();
};
