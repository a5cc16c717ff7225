// The main window: holds the main GL canvas, the menu bar and the recent-files
// list, keeps its geometry, and ends the program through quit. Its menu
// handlers only forward to the objects that do the work. Main thread only.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include <wx/frame.h>

class qelGLCanvas;
class qel_dialogshowfile;
class wxFileHistory;
class wxMenu;

class qelFrame : public wxFrame {
public:
    enum {
        id_recent_first = 5051,  // up to 9 recent files: 5051 .. 5059
        id_recent_last = 5059,
        id_reload_effects = 6009,
        id_open_movie = 6010,
        id_save_set = 6011,
        id_save_set_as = 6012,
        id_save = 6013,
        id_save_as = 6014,
        id_load = 6015,
        id_load_set = 6016,
        id_new_set = 6017,
        id_import_set = 6018,
        id_settings_shader = 6019,
        id_about = 6020,
        id_settings_io = 6021,
        id_settings_stability = 6022,
        id_settings_filecache = 6023,
        id_log_window = 6025,
        id_settings_media = 6026,
        id_settings_windows = 6027,
        id_save_keystone = 6028,
        id_save_keystone_as = 6029,
        id_load_keystone = 6030,
        id_undo = 6031,
        id_redo = 6032,
        id_record_fixed_frame_times = 6033,
        id_record_before_keystone = 6034,
        id_screenshot = 6035,
        id_load_preload = 6036,
        id_clear_preload = 6037,
        id_import_clips = 6038,
        id_save_preload = 6039,
        id_save_preload_as = 6040,
        id_load_playlist = 6041,
        id_save_playlist = 6042,
        id_save_playlist_as = 6043,
        id_clear_playlist = 6044,
        id_playlist_from_preload = 6045,
        id_define_time_warp = 6046,
        id_run_time_warp = 6047,
        id_stop_time_warp = 6048,
        id_do_only_warps = 6049,
        id_load_showfile = 6050,
        id_edit_showfile = 6051,
        id_create_showfile = 6052,
        id_kiosk_mode = 6053,
        id_check_update = 6055,
    };
    static constexpr int recent_count = 9;

    // Creates the frame and fills the recent-files list from the
    // configuration ("/filesaving/lastfile/" "mru_showfile0" .. "8").
    qelFrame(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size, long style);
    ~qelFrame() override;

    // The geometry before the window exists, from the configuration.
    static void initial_geometry(wxPoint& pos, wxSize& size);
    // Applies the stored geometry once start-up has created everything.
    void apply_geometry();
    // Builds and sets the menu bar; returns the capture submenu (owned by the
    // menu bar).
    wxMenu* build_menu_bar();

    qelGLCanvas* canvas() const { return canvas_; }
    void set_canvas(qelGLCanvas* canvas) { canvas_ = canvas; }
    void SetFocus() override;

    // Puts the file on top of the recent-files list and stores the list.
    void add_recent_file(const std::string& path);
    // The list, most recent first.
    std::vector<std::string> recent_files() const;

    // Opens a showfile, a set file or a packed show; with an empty name the
    // configured start file, if any. by_person: a person chose the file
    // (menu), so missing files may be asked for and failures are reported;
    // otherwise (start-up, remote command) nothing waits on a dialog.
    void open_showfile(const std::string& name, bool by_person = false);
    // Writes the dialog's seven paths as a showfile at path.
    void write_showfile(qel_dialogshowfile& dialog, const std::string& path);
    // Writes the dialog's seven paths as a new showfile under the name
    // chosen in the save dialog, with the showfile extension added when the
    // name lacks it (asking first when that file exists).
    void create_showfile(qel_dialogshowfile& dialog, const std::string& chosen);
    // The closing sequence. ask: confirm with the user (never in kiosk
    // mode); the user is also asked again when a file the quit writes (the
    // settings, the last set, the default preload bank) cannot be written,
    // and No keeps the program running.
    void quit(bool ask = true);
    // Runs the menu entry whose accelerator is this Shift key (Shift+L
    // "Load", Shift+1 the first settings dialog, ...): the canvases take
    // printable keys before GTK looks at the menu's accelerators, so those
    // would never fire. True when an entry ran. Ctrl and Alt combinations
    // reach the menu by themselves and are left alone.
    bool run_shift_accelerator(const wxKeyEvent& event);

    void OnClose(wxCloseEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnMove(wxMoveEvent& event);

    void OnLoad(wxCommandEvent& event);
    void OnSave(wxCommandEvent& event);
    void OnSaveAs(wxCommandEvent& event);
    void OnLoadShowfile(wxCommandEvent& event);
    void OnEditShowfile(wxCommandEvent& event);
    void OnCreateShowfile(wxCommandEvent& event);
    void OnRecentFile(wxCommandEvent& event);
    void OnOpenMovie(wxCommandEvent& event);
    void OnUndo(wxCommandEvent& event);
    void OnRedo(wxCommandEvent& event);
    void OnKioskMode(wxCommandEvent& event);

    void OnSaveSet(wxCommandEvent& event);
    void OnSaveSetAs(wxCommandEvent& event);
    void OnNewSet(wxCommandEvent& event);
    void OnLoadSet(wxCommandEvent& event);
    void OnImportSet(wxCommandEvent& event);

    void OnPreload(wxCommandEvent& event);
    void OnPlaylist(wxCommandEvent& event);
    void OnTimeWarp(wxCommandEvent& event);
    void OnKeystone(wxCommandEvent& event);

    void OnMakeScreenshot(wxCommandEvent& event);
    void OnSettings(wxCommandEvent& event);
    // "&Shader - Management,Download": lists the effect packs, lets the
    // operator toggle them and on OK renames the toggled files and rescans.
    void OnSettingsShaders(wxCommandEvent& event);
    // The same for the packs in pack_folder (a full path with a trailing
    // separator).
    void settings_shaders(const std::string& pack_folder);
    void OnShowLogWindow(wxCommandEvent& event);
    void OnCheckUpdate(wxCommandEvent& event);
    void OnReloadEffects(wxCommandEvent& event);

private:
    // Writes now every file the quit writes; when one of them could not be
    // written, asks, naming each, whether to quit all the same. True to go
    // on quitting.
    bool confirm_quit_with_unsaved_work();
    void store_recent_files();

    qelGLCanvas* canvas_ = nullptr;  // child window; null once shut down
    std::unique_ptr<wxFileHistory> recent_;
    wxDECLARE_EVENT_TABLE();
};
