// The main window: holds the main GL canvas and the menu bar, and ends the
// program through quit. Main thread only.
#pragma once
#include <string>
#include <wx/frame.h>

class qelGLCanvas;
class wxMenu;

class qelFrame : public wxFrame {
public:
    enum {
        id_record_fixed_frame_times = 6033,
        id_record_before_keystone = 6034,
        id_do_only_warps = 6049,
    };

    qelFrame(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size, long style);
    ~qelFrame() override;

    // The geometry before the window exists, from the configuration.
    static void initial_geometry(wxPoint& pos, wxSize& size);
    // Applies the stored geometry once start-up has created everything.
    void apply_geometry();
    // Builds and sets the menu bar; returns the capture submenu.
    wxMenu* build_menu_bar();

    qelGLCanvas* canvas() const { return canvas_; }
    void set_canvas(qelGLCanvas* canvas) { canvas_ = canvas; }

    // Opens a showfile; with an empty name the configured default, if any.
    void open_showfile(const std::string& name);
    // The closing sequence. ask: confirm with the user (never in kiosk mode).
    void quit(bool ask = true);

    void OnClose(wxCloseEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnEraseBackground(wxEraseEvent& event);

private:
    qelGLCanvas* canvas_ = nullptr;  // child window; null once shut down
    wxDECLARE_EVENT_TABLE();
};
