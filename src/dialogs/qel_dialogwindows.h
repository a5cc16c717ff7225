// The windows settings dialog: a notebook of ten pages holding the main and
// output windows' places, what the program does when it starts and the
// defaults of new layers, patches, tracks, preload banks and playlists.
// Every value is a row of qel_dialogwindows_rows(), which builds, fills and
// stores the pages.
//
// While it is open, the main window's "X", "Y", "Width" and "Height" move
// the main window at once (Width and Height its inner size, menu bar left
// out, as at start-up) and "do!" places the output window; both stay
// where they were put after Cancel. The "SDI Output" page only shows its
// values: it is disabled and its keys are never stored.
//
// Main thread only; built, run modally and destroyed by the "Windows"
// settings handler.
#pragma once
#include "dialogs/qel_settings_rows.h"

#include <functional>
#include <string>
#include <vector>
#include <wx/dialog.h>
#include <wx/panel.h>

class qel_settings_store;
class wxButton;
class wxNotebook;

// A panel that draws nothing; the preview area of a page.
class qel_wxPanel : public wxPanel {
public:
    using wxPanel::wxPanel;

private:
    void OnPaint(wxPaintEvent& event);
    wxDECLARE_EVENT_TABLE();
};

// The notebook pages, as built.
enum qel_windows_page {
    windows_page_ui,
    windows_page_output,
    windows_page_misc,
    windows_page_sdi,
    windows_page_lumitrex,
    windows_page_startup,
    windows_page_layers,
    windows_page_set,
    windows_page_track,
    windows_page_grids,
    windows_page_count
};

// The dialog's rows, in page order.
const std::vector<qel_settings_row>& qel_dialogwindows_rows();

class qel_dialogwindows : public wxDialog {
public:
    enum {
        id_main_place = 7201,  // the radio pair and the four spins of "Window UI"
        id_main_spin,
        id_place_output,       // "do!"
        id_render_size_toggle,
        id_clip_picker,
        id_showfile_picker,
        id_set_type,
        id_set_picker,
        id_wizard,
    };

    // The title given is replaced by "Windows Startup Misc".
    qel_dialogwindows(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);

    // Reads every row (a missing key gets its default, the "SDI Output"
    // keys included), then lets the dependent controls follow.
    void fill(qel_settings_store& store);
    // Writes the rows on OK: "layer_blitmode" only when it names a layer
    // mode, the opacity only when its slider was moved, no "SDI Output" key.
    void store(qel_settings_store& store);

    // The control of a row; null when the dialog has none for it.
    wxWindow* control(const std::string& path, const std::string& key) const;
    // A button by its label ("do!", "...", ...); the n-th of that label.
    wxButton* button(const std::string& label, int nth = 0) const;
    wxNotebook* notebook() const { return notebook_; }
    bool restart_wanted() const { return restart_; }

    // The enable rules.
    void on_main_place(wxCommandEvent& event);
    void on_render_size_toggle(wxCommandEvent& event);
    void on_set_type(wxCommandEvent& event);
    // Immediate actions.
    void on_main_spin(wxSpinEvent& event);
    void on_place_output(wxCommandEvent& event);
    void on_wizard(wxCommandEvent& event);
    // The three file pickers.
    void on_pick_clip(wxCommandEvent& event);
    void on_pick_showfile(wxCommandEvent& event);
    void on_pick_set(wxCommandEvent& event);

    // What the dialog reaches outside itself; the program installs them,
    // tests replace them. Each answers the one before.
    //   output window: the output window, or null when there is none;
    //   wizard: runs the partner correction wizard modally (by default
    //   run_lumitrex_correction_wizard);
    //   file picker: (parent, message, default file, wildcard) -> the chosen
    //   full path, empty when cancelled.
    using window_hook = std::function<wxWindow*()>;
    using wizard_hook = std::function<void()>;
    using file_picker = std::function<std::string(wxWindow* parent, const std::string& message,
                                                  const std::string& default_file, const std::string& wildcard)>;
    static window_hook set_output_window_hook(window_hook hook);
    static wizard_hook set_wizard_hook(wizard_hook hook);
    static file_picker set_file_picker(file_picker picker);
    // The layer-mode names a blit mode must be one of; by default the track
    // manager's.
    using modes_hook = std::function<std::vector<std::string>()>;
    static modes_hook set_layer_modes_hook(modes_hook hook);
    static std::vector<std::string> layer_modes();

private:
    void pick_into(const char* path, const char* key, const std::string& message, const std::string& default_file,
                   const std::string& wildcard);

    wxNotebook* notebook_ = nullptr;
    std::vector<wxWindow*> pages_;
    qel_settings_controls controls_;
    wxButton* ok_ = nullptr;
    wxButton* cancel_ = nullptr;
    // No control sets it; the restart question stays behind it.
    bool restart_ = false;

    wxDECLARE_EVENT_TABLE();
};
