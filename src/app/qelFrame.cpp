/*
 * Builds the main window's menu bar and turns each menu choice into a call on the editor, set,
 * playlist, timer, renderer or effect registry. Those subsystems are reached through globals and
 * the handlers test them for null, so a choice made while one is absent does nothing. Showfiles,
 * sets and packed shows share one opening path, which also serves the recent list and openings no
 * person asked for. Window geometry is read from the configuration at start and written back on
 * quitting. The canvas pointer doubles as the mark that shutdown has not begun: quit clears it,
 * and from then on a further quit returns at once.
 */
#include "app/qelFrame.h"
#include "app/qel_droptarget.h"

#include "control/qel_iotimer.h"
#include "app/qelApp.h"
#include "app/qelGLCanvas.h"
#include "app/qelSlaveframe.h"
#include "app/qel_program.h"
#include "core/qel_configstore.h"
#include "core/qel_dialog_position.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "core/qel_guarded.h"
#include "core/qel_helpers.h"
#include "core/qel_log.h"
#include "core/qel_messagebox.h"
#include "core/qel_error.h"
#include "core/qel_remote_log.h"
#include "core/qel_filesaveable.h"
#include "core/qel_modifier_keys.h"
#include "app/qel_showfile.h"
#include "dialogs/qel_dialog_shaders.h"
#include "dialogs/qel_dialogshowfile.h"
#include "dialogs/qel_settings_protocol.h"
#include "dialogs/qel_progressdialog.h"
#include "dialogs/qel_settings_dialogs.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_effectregistry.h"
#include "mixer/qel_render.h"
#include "show/qel_editor.h"
#include "show/qel_set.h"
#include "widgets/qel_undo_history.h"
#include "show/qel_show_globals.h"
#include "control/qel_control_globals.h"
#include "mixer/qel_mixer_globals.h"
#include "media/qel_media_globals.h"
#include "core/qel_window_settings.h"

#include <cctype>
#include <filesystem>
#include <wx/dir.h>
#include <wx/dirdlg.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/filehistory.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/thread.h>
#include <wx/utils.h>
// Xlib's macros (None, Status, ...) clash with wx names: include it last.
#include <X11/Xlib.h>

namespace main_settings = qel_main_window_settings;
namespace start_settings = qel_startup_settings;

// Several ids share one handler, which tells them apart by event.GetId(); a new id needs both a
// row here and a case there. The check items for warps and recording have no row, because their
// check mark is itself the state.
wxBEGIN_EVENT_TABLE(qelFrame, wxFrame)
    EVT_CLOSE(qelFrame::OnClose)
    EVT_ACTIVATE(qelFrame::OnActivate)
    EVT_ERASE_BACKGROUND(qelFrame::OnEraseBackground)
    EVT_MOVE(qelFrame::OnMove)

    EVT_MENU(qelFrame::id_load, qelFrame::OnLoad)
    EVT_MENU(qelFrame::id_save, qelFrame::OnSave)
    EVT_MENU(qelFrame::id_save_as, qelFrame::OnSaveAs)
    EVT_MENU(qelFrame::id_load_showfile, qelFrame::OnLoadShowfile)
    EVT_MENU(qelFrame::id_edit_showfile, qelFrame::OnEditShowfile)
    EVT_MENU(qelFrame::id_create_showfile, qelFrame::OnCreateShowfile)
    EVT_MENU_RANGE(qelFrame::id_recent_first, qelFrame::id_recent_last, qelFrame::OnRecentFile)
    EVT_MENU(qelFrame::id_open_movie, qelFrame::OnOpenMovie)
    EVT_MENU(qelFrame::id_undo, qelFrame::OnUndo)
    EVT_MENU(qelFrame::id_redo, qelFrame::OnRedo)
    EVT_MENU(wxID_EXIT, qelFrame::OnQuit)
    EVT_MENU(qelFrame::id_kiosk_mode, qelFrame::OnKioskMode)

    EVT_MENU(qelFrame::id_save_set, qelFrame::OnSaveSet)
    EVT_MENU(qelFrame::id_save_set_as, qelFrame::OnSaveSetAs)
    EVT_MENU(qelFrame::id_new_set, qelFrame::OnNewSet)
    EVT_MENU(qelFrame::id_load_set, qelFrame::OnLoadSet)
    EVT_MENU(qelFrame::id_import_set, qelFrame::OnImportSet)

    EVT_MENU(qelFrame::id_load_preload, qelFrame::OnPreload)
    EVT_MENU(qelFrame::id_save_preload, qelFrame::OnPreload)
    EVT_MENU(qelFrame::id_save_preload_as, qelFrame::OnPreload)
    EVT_MENU(qelFrame::id_clear_preload, qelFrame::OnPreload)
    EVT_MENU(qelFrame::id_import_clips, qelFrame::OnPreload)

    EVT_MENU(qelFrame::id_load_playlist, qelFrame::OnPlaylist)
    EVT_MENU(qelFrame::id_save_playlist, qelFrame::OnPlaylist)
    EVT_MENU(qelFrame::id_save_playlist_as, qelFrame::OnPlaylist)
    EVT_MENU(qelFrame::id_clear_playlist, qelFrame::OnPlaylist)
    EVT_MENU(qelFrame::id_playlist_from_preload, qelFrame::OnPlaylist)
    EVT_MENU(qelFrame::id_define_time_warp, qelFrame::OnTimeWarp)
    EVT_MENU(qelFrame::id_run_time_warp, qelFrame::OnTimeWarp)
    EVT_MENU(qelFrame::id_stop_time_warp, qelFrame::OnTimeWarp)

    EVT_MENU(qelFrame::id_load_keystone, qelFrame::OnKeystone)
    EVT_MENU(qelFrame::id_save_keystone, qelFrame::OnKeystone)
    EVT_MENU(qelFrame::id_save_keystone_as, qelFrame::OnKeystone)

    EVT_MENU(qelFrame::id_screenshot, qelFrame::OnMakeScreenshot)

    EVT_MENU(qelFrame::id_settings_io, qelFrame::OnSettings)
    EVT_MENU(qelFrame::id_settings_media, qelFrame::OnSettings)
    EVT_MENU(qelFrame::id_settings_shader, qelFrame::OnSettingsShaders)
    EVT_MENU(qelFrame::id_settings_windows, qelFrame::OnSettings)
    EVT_MENU(qelFrame::id_settings_stability, qelFrame::OnSettings)
    EVT_MENU(qelFrame::id_settings_filecache, qelFrame::OnSettings)
    EVT_MENU(qelFrame::id_about, qelFrame::OnSettings)
    EVT_MENU(qelFrame::id_log_window, qelFrame::OnShowLogWindow)
    EVT_MENU(qelFrame::id_check_update, qelFrame::OnCheckUpdate)
    EVT_MENU(qelFrame::id_reload_effects, qelFrame::OnReloadEffects)
wxEND_EVENT_TABLE()

namespace {
const char* const main_path = "/windows/main/";
const char* const recent_path = "/filesaving/lastfile/";

// Index 0 is the newest file, stored under "mru_showfile0"; the constructor and store_recent_files
// must agree on this order.
std::string recent_key(size_t index)
{
    return "mru_showfile" + std::to_string(index);
}

// The lookup happens at call time, so texts built before the locale is set stay in the source
// language. A text without a translation comes back unchanged.
wxString tr(const char* text)
{
    return wxGetTranslation(text);
}

// A label and its accelerator are one text, joined by a tab.
wxString item(const char* label, const char* accel)
{
    // Only the label is translated: "Load" and "SHIFT+L" give the translated label, a tab and
    // "SHIFT+L". The toolkit parses the part after the tab as the key.
    return tr(label) + "\t" + accel;
}

// The window's outer rectangle on the screen: the frame a window manager
// put around it, or the toolkit's own window without one. False while the
// window is not on the screen.
bool outer_rect_on_screen(qelGLCanvas* canvas, wxRect& out)
{
    Display* display = wxGetX11Display();
    if (!display || !canvas)
        return false;
    // The top-level window that holds the canvas is the root's child among
    // its ancestors.
    Window window = static_cast<Window>(canvas->GetXWindow());
    // Climbs from the canvas until the parent is the root. If the climb runs past the root, window
    // becomes 0 and the test after the loop answers false.
    while (window) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return false;
        // Xlib allocates the child list even though just the parent is wanted here; without the
        // free, each level of the climb would leak one.
        if (children)
            XFree(children);
        if (parent == root)
            break;
        window = parent;
    }
    // IsViewable requires the window and all its ancestors to be mapped, so a window still hidden
    // gives false and the caller takes its fallback.
    XWindowAttributes attributes;
    if (!window || !XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    // X reports width and height without the border, which lies on both sides: a width of 1000
    // with a border of 1 makes 1002.
    const int border = 2 * attributes.border_width;
    out = wxRect(attributes.x, attributes.y, attributes.width + border, attributes.height + border);
    return true;
}
}

// Restores just the recent list; the menu that shows it is attached later by build_menu_bar.
qelFrame::qelFrame(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(parent, wxID_ANY, title, pos, size, style)
    , recent_(std::make_unique<wxFileHistory>(recent_count, id_recent_first))
{
    std::vector<std::string> stored;
    {
        // The configuration reference is held in its own block and released before the history is
        // filled. Empty keys are skipped, so gaps in the stored numbering close up.
        qel_configref config;
        for (int i = 0; i < recent_count; ++i) {
            std::string file = config->get_string(recent_path, recent_key(i), "");
            if (!file.empty())
                stored.push_back(file);
        }
    }
    // Each addition goes on top: add the oldest first.
    for (auto it = stored.rbegin(); it != stored.rend(); ++it)
        recent_->AddFileToHistory(wxString::FromUTF8(*it));
}

qelFrame::~qelFrame()
{
    canvas_ = nullptr;
}

// Fills both outputs from one of two sources: the fixed geometry of the window settings when that
// is switched on, else what the last quit stored, with 100,100 and 1024x650 when nothing was
// stored. The size is settled first because the clamping of the position needs it.
void qelFrame::initial_geometry(wxPoint& pos, wxSize& size)
{
    qel_configref config;
    if (config->get_bool(main_settings::path, main_settings::specify_key, main_settings::specify_default)) {
        int y = config->get_int(main_settings::path, main_settings::pos_y_key, main_settings::pos_default);
        int x = config->get_int(main_settings::path, main_settings::pos_x_key, main_settings::pos_default);
        int h = config->get_int(main_settings::path, main_settings::size_y_key, main_settings::size_y_default);
        int w = config->get_int(main_settings::path, main_settings::size_x_key, main_settings::size_x_default);
        pos = wxPoint(x, y);
        size = wxSize(w, h);
    } else {
        int y = config->get_int(main_path, "lastposY", 100);
        int x = config->get_int(main_path, "lastposX", 100);
        int h = config->get_int(main_path, "lastsizeY", 650);
        int w = config->get_int(main_path, "lastsizeX", 1024);
        pos = wxPoint(x, y);
        size = wxSize(w, h);
    }
    // A position remembered on a monitor that is gone stays reachable.
    pos = qel_clamp_onto_display(pos, size);
}

// The two branches read the size differently: the fixed setting is a client size, the remembered
// one an outer size. Mixing them up makes the window grow or shrink by its frame and menu bar.
void qelFrame::apply_geometry()
{
    qel_configref config;
    if (config->get_bool(main_settings::path, main_settings::specify_key, main_settings::specify_default)) {
        int h = config->get_int(main_settings::path, main_settings::size_y_key, main_settings::size_y_default);
        int w = config->get_int(main_settings::path, main_settings::size_x_key, main_settings::size_x_default);
        // Sized before moved, since the clamping below takes GetSize(), the outer size that
        // results from this client size.
        SetClientSize(w, h);
        int y = config->get_int(main_settings::path, main_settings::pos_y_key, main_settings::pos_default);
        int x = config->get_int(main_settings::path, main_settings::pos_x_key, main_settings::pos_default);
        Move(qel_clamp_onto_display(wxPoint(x, y), GetSize()));
    } else {
        int y = config->get_int(main_path, "lastposY", 100);
        int x = config->get_int(main_path, "lastposX", 100);
        int h = config->get_int(main_path, "lastsizeY", 650);
        int w = config->get_int(main_path, "lastsizeX", 1024);
        const wxPoint pos = qel_clamp_onto_display(wxPoint(x, y), wxSize(w, h));
        // The remembered size is the outer one, as quitting keeps it: the
        // client area takes what the menu bar and the window manager's frame
        // leave of it, which are known only now that the window is shown.
        // Given as the client size it would grow by both at every start.
        wxRect outer;
        // The difference between wanted and actual outer size is applied to the client size. With
        // a client of 1000x600 inside an outer 1010x660, a remembered 1024x650 gives
        // 1000+1024-1010 = 1014 by 600+650-660 = 590.
        if (outer_rect_on_screen(canvas_, outer)) {
            const wxSize client = GetClientSize();
            SetClientSize(client.x + w - outer.width, client.y + h - outer.height);
        } else {
            // Without a viewable X window the frame's share cannot be measured, so the toolkit's
            // own notion of the outer size has to do.
            SetSize(w, h);
        }
        Move(pos);
    }
}

// Creates all menus, hands the bar to the frame and returns the capture menu so that the caller
// can reach its check items later. The returned pointer belongs to the bar and must not be
// deleted. The key texts given here also feed run_shift_accelerator, which finds plain Shift
// entries by searching the finished menus.
wxMenu* qelFrame::build_menu_bar()
{
    auto* bar = new wxMenuBar();

    auto* file = new wxMenu();
    file->Append(id_load, item("Load", "SHIFT+L"));
    file->Append(id_save, item("Save", "SHIFT+S"));
    file->Append(id_save_as, item("Save as..", "CTRL+SHIFT+S"));
    auto* showfile = new wxMenu();
    showfile->Append(id_load_showfile, tr("Load Showfile"));
    showfile->Append(id_edit_showfile, tr("Edit Showfile"));
    showfile->Append(id_create_showfile, tr("Create Showfile"));
    file->AppendSubMenu(showfile, tr("Showfile"));
    auto* recent = new wxMenu();
    // UseMenu registers the submenu, so later additions to the history show up in it;
    // AddFilesToMenu puts in the entries the constructor already loaded. Both are needed.
    recent_->UseMenu(recent);
    recent_->AddFilesToMenu(recent);
    file->AppendSubMenu(recent, tr("Recent files"));
    file->AppendSeparator();
    file->Append(id_open_movie, item("Open M&ovie", "CTRL+O"));
    file->AppendSeparator();
    file->Append(id_undo, item("Undo", "CTRL+Z"));
    file->Append(id_redo, item("Redo", "CTRL+SHIFT+Z"));
    file->Append(wxID_EXIT, item("E&xit", "CTRL+X"));
    file->AppendSeparator();
    file->Append(id_kiosk_mode, tr("Go Kiosk Mode"));
    bar->Append(file, tr("&File"));

    auto* set = new wxMenu();
    set->Append(id_save_set, tr("Save &Set"));
    set->Append(id_save_set_as, tr("Save &Set as.."));
    set->Append(id_new_set, tr("New &Set"));
    set->Append(id_load_set, tr("Load &Set"));
    set->Append(id_import_set, tr("Import &Set"));
    bar->Append(set, tr("S&et"));

    auto* preload = new wxMenu();
    preload->Append(id_load_preload, tr("Load &Preload"));
    preload->Append(id_save_preload, tr("Save &Preload"));
    preload->Append(id_save_preload_as, tr("Save &Preload as.."));
    preload->Append(id_clear_preload, tr("Clear &Preload"));
    preload->Append(id_import_clips, tr("&Import Multiple Clips"));
    bar->Append(preload, tr("&Preload"));

    auto* playlist = new wxMenu();
    playlist->Append(id_load_playlist, tr("Load &Playlist"));
    playlist->Append(id_save_playlist, tr("Save &Playlist"));
    playlist->Append(id_save_playlist_as, tr("Save &Playlist as.."));
    playlist->Append(id_clear_playlist, tr("Clear &Playlist"));
    playlist->Append(id_playlist_from_preload, tr("&Create Playlist from Preload"));
    playlist->AppendSeparator();
    playlist->Append(id_define_time_warp, tr("Define Time Warp"));
    playlist->Append(id_run_time_warp, item("Run Time Warp", "CTRL+t"));
    playlist->Append(id_stop_time_warp, item("Stop Time Warp", "CTRL+SHIFT+t"));
    playlist->AppendCheckItem(id_do_only_warps, tr("Do only warps"))->Check(false);
    bar->Append(playlist, tr("P&laylist"));

    auto* keystone = new wxMenu();
    keystone->Append(id_load_keystone, tr("Load Output &Correction"));
    keystone->Append(id_save_keystone, tr("Save Output &Correction"));
    keystone->Append(id_save_keystone_as, tr("Save Output &Correction As"));
    bar->Append(keystone, tr("&Keystone+Softedge"));

    auto* capture = new wxMenu();
    // The items start as "before keystone" on and "fixed frame times" off at each build of the
    // menu.
    capture->AppendCheckItem(id_record_before_keystone, tr("Record before keystone"))->Check(true);
    capture->AppendCheckItem(id_record_fixed_frame_times, tr("Record in fixed frame times"))->Check(false);
    capture->AppendSeparator();
    capture->Append(id_screenshot, item("&Make Screenshot", "SHIFT+CTRL+P"));
    bar->Append(capture, tr("&Capture and Screenshot"));

    auto* settings = new wxMenu();
    settings->Append(id_settings_io, item("&Input and Output - Keyboard, Midi, DMX etc.", "SHIFT+1"));
    settings->Append(id_settings_media, item("&Media - Clips,Images,Live,Virtual", "SHIFT+2"));
    settings->Append(id_settings_shader, item("&Shader - Management,Download", "SHIFT+3"));
    settings->Append(id_settings_windows, item("&Windows - Misc", "SHIFT+4"));
    settings->Append(id_settings_stability, item("&Stability - Memory,Performance", "SHIFT+5"));
    settings->Append(id_settings_filecache, item("&Filecache - Behaviour,Management", "SHIFT+6"));
    settings->Append(id_log_window, item("Error and Log Window", "SHIFT+CTRL+L"));
    settings->AppendSeparator();
    settings->Append(id_about, tr("About Qelvaroth"));
    settings->AppendSeparator();
    settings->Append(id_check_update, tr("Check for update"));
    settings->AppendSeparator();
    settings->Append(id_reload_effects, item("Reload Effects", "SHIFT+CTRL+R"));
    bar->Append(settings, tr("&Settings"));

    // The frame takes ownership of the bar, and through it of every menu and submenu appended
    // above.
    SetMenuBar(bar);
    return capture;
}

// Focus given to the window is passed on to the canvas so that keys arrive there. Once quit has
// cleared canvas_, the frame takes it itself; the explicit wxFrame:: call keeps this from calling
// itself.
void qelFrame::SetFocus()
{
    if (canvas_)
        canvas_->SetFocus();
    else
        wxFrame::SetFocus();
}

void qelFrame::add_recent_file(const std::string& path)
{
    // Nothing bound yet: an empty entry would only be skipped at the next start.
    if (path.empty())
        return;
    // A path already in the history moves to the top instead of appearing twice, and the oldest
    // entry drops out when the list is full. The list is stored right away, so it does not depend
    // on an orderly quit.
    recent_->AddFileToHistory(wxString::FromUTF8(path));
    store_recent_files();
}

// Returns copies as UTF-8, newest first, in the same order as the menu.
std::vector<std::string> qelFrame::recent_files() const
{
    std::vector<std::string> files;
    for (size_t i = 0; i < recent_->GetCount(); ++i)
        files.push_back(recent_->GetHistoryFile(i).utf8_string());
    return files;
}

// One addition shifts the entries below it, so every index is written again and not just the
// first.
void qelFrame::store_recent_files()
{
    qel_configref config;
    for (size_t i = 0; i < recent_->GetCount(); ++i)
        config->set_string(recent_path, recent_key(i), recent_->GetHistoryFile(i).utf8_string());
}

// Opens a showfile, a set or a packed show, whichever the path turns out to be. An empty name
// means the start-up showfile from the settings, and nothing happens if none is set there.
// by_person says whether somebody is at the screen to answer: it decides between a box and a log
// line for an unreadable showfile, and is passed on to the member loading.
void qelFrame::open_showfile(const std::string& name, bool by_person)
{
    std::string path = name;
    if (path.empty()) {
        qel_configref config;
        path = config->get_string(start_settings::path, start_settings::showfile_key, "");
        if (path.empty())
            return;
    }
    // Sets and packed shows go to their owners and return before any showfile reading or progress
    // window; while the owner is null the request is dropped quietly.
    const qel_show_kind kind = qel_show_kind_of(path);
    // Set and packed-show owners ask for a missing file; nobody would answer
    // that at start-up or for a remote command.
    if (!by_person && kind != qel_show_kind::showfile && !wxFileName::FileExists(wxString::FromUTF8(path))) {
        qel_report_error("Could not find " + path);
        return;
    }
    if (kind == qel_show_kind::set_file) {
        if (g_set)
            g_set->load_replacing(path);
        return;
    }
    if (kind == qel_show_kind::packed_show) {
        if (g_editor)
            g_editor->load_path(path);
        return;
    }

    qel_showfile_members members;
    std::string problem;
    // A file that is XML but no showfile would load nothing; it is answered
    // as an unreadable one is, never as a load that found nothing to do.
    if (qel_read_showfile(path, members, &problem) != qel_showfile_read::ok) {
        if (by_person) {
            qel_report_error("Could not read showfile " + path + ": " + problem);
        } else {
            // Start-up goes on without a box; a remote command's sender
            // finds the line in the remote log under its cause.
            const std::string line = "showfile " + path + " could not be read: " + problem;
            // The ordinary log takes the line just when the remote log did not accept it.
            if (!qel_remote_cause::log(line))
                wxLogMessage("%s", wxString::FromUTF8(line));
        }
        return;
    }

    qel_progressdialog progress(this, wxID_ANY, tr("Progress..."));
    progress.headline->SetLabel(tr("Load showfile ") + wxFileName(wxString::FromUTF8(path)).GetFullName());
    progress.Update();
    // The range is the number of steps and the callback sets step + 1, so of seven steps, step 0
    // shows 1 and step 6 shows 7, a full bar.
    progress.gauge->SetRange(static_cast<int>(qel_showfile_steps().size()));
    progress.Update();
    progress.Show();
    // The callback refers to the local progress dialog, so it may be used only while this call
    // runs. Its step number indexes qel_showfile_steps() directly and must stay within that list.
    qel_load_showfile_members(members, by_person, [&progress](size_t step) {
        progress.step_line->SetLabel(tr(qel_showfile_steps()[step].name));
        progress.gauge->SetValue(static_cast<int>(step) + 1);
        // Refresh merely marks the window for painting; Update paints it at once. The load
        // occupies the main thread, so without Update the dialog would not be redrawn between
        // steps.
        progress.Refresh();
        progress.Update();
    });
    progress.Hide();
}

// Collects the paths from the dialog and writes them to path, for both Edit and Create Showfile.
void qelFrame::write_showfile(qel_dialogshowfile& dialog, const std::string& path)
{
    // The file is written from this fresh object, not merged into the old one. A member added to
    // showfiles must be copied here and also put into the dialog by OnEditShowfile, or editing an
    // existing file would lose its entry.
    qel_showfile_members m;
    m.setfile = dialog.get_path(qel_dialogshowfile::set);
    m.preloadfile = dialog.get_path(qel_dialogshowfile::preload);
    m.playlistfile = dialog.get_path(qel_dialogshowfile::playlist);
    m.keystonefile = dialog.get_path(qel_dialogshowfile::keystone);
    m.midifile = dialog.get_path(qel_dialogshowfile::midi);
    m.dmxfile = dialog.get_path(qel_dialogshowfile::dmx);
    m.keyboardfile = dialog.get_path(qel_dialogshowfile::keyboard);
    // Edit Showfile and Create Showfile are saves a person waits on: a
    // failed one is answered in a box with the reason, as the menu saves
    // are, and never counts among the run's limited reports.
    qel_save_asked(path, [&](std::string& problem) { return qel_write_showfile(path, m, &problem); });
}

void qelFrame::OnClose(wxCloseEvent&)
{
    // Neither vetoed nor passed on: the window goes only when quit destroys it.
    qel_run_guarded("quit", [this] { quit(true); });
}

// The menu's Exit and the window's close button take the same route, with the person asked first.
void qelFrame::OnQuit(wxCommandEvent&)
{
    qel_run_guarded("quit", [this] { quit(true); });
}

// Skipping passes the event on, so the toolkit's own activation handling still runs.
void qelFrame::OnActivate(wxActivateEvent& event)
{
    event.Skip();
}

void qelFrame::OnEraseBackground(wxEraseEvent&)
{
    // The GL canvas covers the window; erasing would only flicker.
}

// Holds a locked window in place by undoing: the move has already happened when this runs, so size
// and position are set again from the window settings. Start-up and shutdown are exempt because
// the program moves and iconizes the window itself then.
void qelFrame::OnMove(wxMoveEvent& event)
{
    event.Skip();
    // Ctrl held lets the operator move a locked window.
    if (qel_starting_up || qel_shutting_down || qel_ctrl_held())
        return;
    qel_configref config;
    if (!config->get_bool(main_settings::path, main_settings::lock_key, main_settings::lock_default))
        return;
    int h = config->get_int(main_settings::path, main_settings::size_y_key, main_settings::size_y_default);
    int w = config->get_int(main_settings::path, main_settings::size_x_key, main_settings::size_x_default);
    SetClientSize(w, h);
    int y = config->get_int(main_settings::path, main_settings::pos_y_key, main_settings::pos_default);
    int x = config->get_int(main_settings::path, main_settings::pos_x_key, main_settings::pos_default);
    Move(x, y);
}

void qelFrame::OnLoad(wxCommandEvent&)
{
    if (!g_editor)
        return;
    // A failed load leaves the previous file current, which may never have
    // been written: only a file that loaded is remembered.
    if (g_editor->load())
        add_recent_file(g_editor->get_current_file());
}

void qelFrame::OnSave(wxCommandEvent&)
{
    // The second argument separates the two menu entries: false for Save, true for Save as. Plain
    // Save leaves the recent list alone.
    if (g_editor)
        qel_save_asked(*g_editor, false);
}

// The current file is asked for after the save has returned true, so that the name chosen during
// it is the one remembered.
void qelFrame::OnSaveAs(wxCommandEvent&)
{
    if (g_editor && qel_save_asked(*g_editor, true))
        add_recent_file(g_editor->get_current_file());
}

namespace {
// The open dialog of "Load Showfile" and "Edit Showfile"; empty on cancel.
std::string ask_showfile(wxWindow* parent)
{
    // The dialog does not demand that the file exists; a typed name that is missing reaches the
    // reader and is answered there with the reason.
    wxFileDialog dialog(parent, tr("Load Showfile"), "", "", "*.qelshowfile", wxFD_OPEN);
    dialog.Centre();
    if (dialog.ShowModal() != wxID_OK)
        return {};
    return dialog.GetPath().utf8_string();
}
}

void qelFrame::OnLoadShowfile(wxCommandEvent&)
{
    const std::string path = ask_showfile(this);
    if (!path.empty())
        open_showfile(path, true);
}

// Reads the chosen file, shows its members in the dialog and writes the result back to the same
// path. Cancelling either dialog leaves the file untouched.
void qelFrame::OnEditShowfile(wxCommandEvent&)
{
    const std::string path = ask_showfile(this);
    if (path.empty())
        return;
    qel_showfile_members m;
    std::string problem;
    // Only an unreadable file stops the edit, whereas open_showfile insists on ok. Any other
    // result opens the dialog with whatever members were read, so such a file can be filled in and
    // saved.
    if (qel_read_showfile(path, m, &problem) == qel_showfile_read::unreadable) {
        qel_report_error("Could not read showfile " + path + ": " + problem);
        return;
    }
    qel_dialogshowfile dialog(this, wxID_ANY, tr("Assemble a Showfile"));
    dialog.set_path(qel_dialogshowfile::set, m.setfile);
    dialog.set_path(qel_dialogshowfile::preload, m.preloadfile);
    dialog.set_path(qel_dialogshowfile::playlist, m.playlistfile);
    dialog.set_path(qel_dialogshowfile::keystone, m.keystonefile);
    dialog.set_path(qel_dialogshowfile::midi, m.midifile);
    dialog.set_path(qel_dialogshowfile::dmx, m.dmxfile);
    dialog.set_path(qel_dialogshowfile::keyboard, m.keyboardfile);
    // The paths are fetched from the dialog after it has closed but while the object still exists,
    // so this must stay within its scope.
    if (dialog.ShowModal() == wxID_OK)
        write_showfile(dialog, path);
}

// The members are chosen first and the file name second; cancelling at either point writes
// nothing.
void qelFrame::OnCreateShowfile(wxCommandEvent&)
{
    qel_dialogshowfile dialog(this, wxID_ANY, tr("Assemble a Showfile"));
    if (dialog.ShowModal() != wxID_OK)
        return;
    wxFileDialog save(this, tr("Save Showfile As ..."), "", "", "*.qelshowfile", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    save.Centre();
    if (save.ShowModal() == wxID_OK && !save.GetPath().empty())
        create_showfile(dialog, save.GetPath().utf8_string());
}

// Without a value from qel_name_with_extension nothing is written. Otherwise the returned path is
// used, not the chosen one: "gig" is written as "gig.qelshowfile".
void qelFrame::create_showfile(qel_dialogshowfile& dialog, const std::string& chosen)
{
    // Load Showfile and Edit Showfile list only the files that carry the
    // extension: a name typed without it gets it.
    if (const std::optional<std::string> path = qel_name_with_extension(chosen, ".qelshowfile", true))
        write_showfile(dialog, *path);
}

void qelFrame::OnRecentFile(wxCommandEvent& event)
{
    // The menu ids are consecutive, so id_recent_first + 2 means entry 2. An id below the range
    // would wrap to a huge unsigned number and fail the same check as one past the end.
    const size_t index = static_cast<size_t>(event.GetId() - id_recent_first);
    if (index >= recent_->GetCount())
        return;
    // The list mixes kinds, since OnLoad, OnSaveAs and OnLoadSet add to it too; open_showfile
    // sorts them out by the path.
    const std::string path = recent_->GetHistoryFile(index).utf8_string();
    if (!path.empty())
        open_showfile(path, true);
}

void qelFrame::OnOpenMovie(wxCommandEvent&)
{
    // The two globals are tested separately, so the live editor tab is still shown when there is
    // no media manager.
    if (g_mediamanager)
        qel_open_media_dialog(*g_mediamanager, true);
    if (g_editor)
        g_editor->show_live_editor_tab();
}

void qelFrame::OnUndo(wxCommandEvent&)
{
    qel_undo_history::undo();
}

void qelFrame::OnRedo(wxCommandEvent&)
{
    qel_undo_history::redo();
}

void qelFrame::OnKioskMode(wxCommandEvent&)
{
    // The editor's own flag; the setting "/windows/misc/" "kiosk_mode" stays.
    if (g_editor)
        g_editor->enter_kiosk_mode();
}

void qelFrame::OnSaveSet(wxCommandEvent&)
{
    if (g_set)
        qel_save_asked(*g_set, false);
}

void qelFrame::OnSaveSetAs(wxCommandEvent&)
{
    if (g_set)
        qel_save_asked(*g_set, true);
}

void qelFrame::OnNewSet(wxCommandEvent&)
{
    if (g_set)
        g_set->clear();
}

void qelFrame::OnLoadSet(wxCommandEvent&)
{
    if (!g_set)
        return;
    // A load that returns false adds nothing, so the set that stayed current is not listed as
    // newly opened.
    if (g_set->load_with_dialog())
        add_recent_file(g_set->get_current_file());
}

void qelFrame::OnImportSet(wxCommandEvent&)
{
    if (g_set)
        g_set->import();
}

void qelFrame::OnPreload(wxCommandEvent& event)
{
    if (!g_editor)
        return;
    qel_preloadbank& bank = g_editor->preloadbank();
    switch (event.GetId()) {
    case id_load_preload: bank.load(); break;
    case id_save_preload: qel_save_asked(bank, false); break;
    case id_save_preload_as: qel_save_asked(bank, true); break;
    case id_clear_preload:
        // Nothing brings the places back, and the next quit writes the
        // empty bank over the default one: asked as a place's own delete is.
        if (qel_ask_question(tr("Clear preload?").utf8_string(), tr("Clear preload?").utf8_string(), wxYES_NO) ==
            wxID_YES)
            bank.clear();
        break;
    case id_import_clips: bank.import_clips(); break;
    default: break;
    }
}

void qelFrame::OnPlaylist(wxCommandEvent& event)
{
    // Two things can be absent, the editor or its playlist; both end up as a null pointer here and
    // are handled by one test.
    qel_playlist* playlist = g_editor ? g_editor->playlist() : nullptr;
    if (!playlist)
        return;
    switch (event.GetId()) {
    case id_load_playlist: playlist->load(); break;
    case id_save_playlist: qel_save_asked(*playlist, false); break;
    case id_save_playlist_as: qel_save_asked(*playlist, true); break;
    case id_clear_playlist: playlist->clear(); break;
    case id_playlist_from_preload: playlist->create_from_preloads(); break;
    default: break;
    }
}

void qelFrame::OnTimeWarp(wxCommandEvent& event)
{
    if (!g_iotimer)
        return;
    // "Do only warps" sits beside these entries in the menu but does not arrive here; quit reads
    // its check mark and stores it.
    switch (event.GetId()) {
    case id_define_time_warp: g_iotimer->define_time_warp(); break;
    case id_run_time_warp: g_iotimer->run_time_warp(); break;
    case id_stop_time_warp: g_iotimer->stop_time_warp(); break;
    default: break;
    }
}

void qelFrame::OnKeystone(wxCommandEvent& event)
{
    if (!g_editor)
        return;
    switch (event.GetId()) {
    case id_load_keystone: g_editor->load_keystone(); break;
    case id_save_keystone: qel_save_asked(g_editor->keystone(), false); break;
    case id_save_keystone_as: qel_save_asked(g_editor->keystone(), true); break;
    default: break;
    }
}

void qelFrame::OnMakeScreenshot(wxCommandEvent&)
{
    if (!g_render)
        return;
    // The folder is asked for just while none is set; after that, screenshots are requested
    // without a dialog.
    if (g_render->screenshot_folder().empty()) {
        wxDirDialog dialog(this, tr("Select directory for screenshot"), wxEmptyString,
                           wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER);
        const bool chosen = dialog.ShowModal() == wxID_OK;
        // The render output may be gone once the dialog returns.
        if (!g_render)
            return;
        // The chosen directory comes without a trailing separator, so one is added: "/home/shots"
        // becomes "/home/shots/".
        if (chosen)
            g_render->set_screenshot_folder((dialog.GetPath() + wxFileName::GetPathSeparator()).utf8_string());
        // Still empty after a cancelled dialog: no request is made, and the next screenshot asks
        // again.
        if (g_render->screenshot_folder().empty())
            return;
    }
    g_render->request_screenshot("");
}

void qelFrame::OnSettings(wxCommandEvent& event)
{
    // The names select the dialog. An id not listed returns early, so a null name is never passed
    // on. The shader entry is missing here because it has its own handler, which first works out
    // the effects folder.
    const char* name = nullptr;
    switch (event.GetId()) {
    case id_settings_io: name = "IO"; break;
    case id_settings_media: name = "Media"; break;
    case id_settings_windows: name = "Windows"; break;
    case id_settings_stability: name = "Stability"; break;
    case id_settings_filecache: name = "Filecache"; break;
    case id_about: name = "About"; break;
    default: return;
    }
    qel_show_settings_dialog(this, name);
}

void qelFrame::OnSettingsShaders(wxCommandEvent&)
{
    std::string folder;
    if (g_effectregistry) {
        folder = g_effectregistry->folder();
    } else {
        // Without a registry the folder is derived from the program's path and made absolute. The
        // ending separator is required, because settings_shaders joins folder and file name by
        // plain concatenation.
        wxFileName name = wxFileName::DirName(wxString::FromUTF8(qel_app_path("./effects/")));
        name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
        folder = name.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR).utf8_string();
    }
    settings_shaders(folder);
}

// Describes the shader dialog as three steps and lets qel_run_settings carry them out. The steps
// capture local variables by reference, so they are valid only until this method returns. build
// sets the dialog pointer that fill and store use, so it has to run first. pack_folder must end
// with a separator.
void qelFrame::settings_shaders(const std::string& pack_folder)
{
    qel_dialog_shaders* dialog = nullptr;
    const wxString folder = wxString::FromUTF8(pack_folder);
    qel_settings_steps steps;
    steps.name = "Shader";
    steps.build = [&](wxWindow* main) { return dialog = new qel_dialog_shaders(main, wxID_ANY, "Shaders"); };
    // The list comes from the effects folder, not from the settings.
    steps.fill = [&](qel_settings_store&) {
        wxListCtrl* list = dialog->list;
        // Removes columns as well as rows, so both are built anew and a second fill does not
        // double them.
        list->ClearAll();
        list->InsertColumn(0, "Shader name", wxLIST_FORMAT_LEFT);
        list->InsertColumn(1, "active/inactive/system", wxLIST_FORMAT_LEFT);
        {
            wxLogNull quiet;  // a missing folder lists nothing
            wxDir dir(folder);
            wxString file;
            long row = 0;
            for (bool more = dir.IsOpened() && dir.GetFirst(&file, "*.fxpack", wxDIR_FILES); more;
                 more = dir.GetNext(&file)) {
                // InsertItem answers with the row the entry really got, and the state text must go
                // to that row. Names from the directory listing carry no folder part.
                const long at = list->InsertItem(row++, file);
                list->SetItem(at, 1, qel_pack_state_text(qel_shader_pack_state(file.utf8_string())));
            }
        }
        // Widths are set after the rows are in, since automatic sizing measures the texts already
        // present.
        list->SetColumnWidth(1, wxLIST_AUTOSIZE_USEHEADER);
        list->SetColumnWidth(0, wxLIST_AUTOSIZE);
        // The keyboard starts on the first pack: arrows and Enter toggle
        // packs without a mouse.
        list->SetFocus();
        // An empty list has no row 0 to focus.
        if (list->GetItemCount() > 0)
            list->SetItemState(0, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    };
    steps.store = [&](qel_settings_store&) {
        wxListCtrl* list = dialog->list;
        // The first column holds the name each pack should have, and the disk is brought in line
        // with it. A wanted name that already exists needs no work, so rows left unchanged are
        // skipped.
        for (long row = 0; row < list->GetItemCount(); ++row) {
            // The test for an empty name must come first, because wanted[0] is read further down.
            // A name with a slash is skipped so that the rename stays inside the folder.
            const std::string wanted = list->GetItemText(row, 0).utf8_string();
            if (wanted.empty() || wanted.find('/') != std::string::npos || qel_is_protected_pack(wanted) ||
                wxFileName::Exists(folder + wxString::FromUTF8(wanted)))
                continue;
            // The present name is the wanted one with its leading underscore toggled: for
            // "_glow.fxpack" the source is "glow.fxpack", and for "glow.fxpack" it is
            // "_glow.fxpack". The source is checked for protection as well, so a protected pack
            // cannot be renamed away by asking for its counterpart.
            const std::string source = wanted[0] == '_' ? wanted.substr(1) : "_" + wanted;
            if (qel_is_protected_pack(source))
                continue;
            // A rename that fails leaves the file as it is; the rescan shows it.
            wxLogNull quiet;
            // The last argument forbids overwriting, in case the wanted file has appeared since
            // the check.
            wxRenameFile(folder + wxString::FromUTF8(source), folder + wxString::FromUTF8(wanted), false);
        }
    };
    if (qel_run_settings(this, steps) != wxID_OK)
        return;
    // The handler ignores its event, so an empty one serves to call it. The rescan follows every
    // OK, whether or not a file was renamed.
    wxCommandEvent none;
    OnReloadEffects(none);
}

void qelFrame::OnShowLogWindow(wxCommandEvent&)
{
    wxGetApp().show_log_window();
}

void qelFrame::OnCheckUpdate(wxCommandEvent&)
{
    qel_messagebox box(this, "qelFrame::OnCheckUpdate: Not implemented by now", "", wxOK);
    box.ShowModal();
}

void qelFrame::OnReloadEffects(wxCommandEvent&)
{
    // The scope object lives until the handler returns, so the whole scan runs inside it.
    qel_gl_scope gl;
    if (g_effectregistry)
        g_effectregistry->scan();
}

namespace {
// Posts an idle event to the main window every 5 ms while the shutdown blocks
// the main thread. Joinable; lives for the duration of the shutdown.
class msgsender : public wxThread {
public:
    // A joinable thread is not deleted by the toolkit when it ends, so the object can live on
    // quit's stack, but quit has to wait for it before leaving.
    explicit msgsender(wxEvtHandler* target) : wxThread(wxTHREAD_JOINABLE), target_(target) {}

protected:
    ExitCode Entry() override
    {
        // TestDestroy turns true once Delete is called. With a pause of 5 ms per round, the wait
        // in quit is short.
        while (!TestDestroy()) {
            // AddPendingEvent queues a copy and may be called from another thread, so the
            // temporary event may vanish at once and no handler runs on this thread.
            if (target_)
                target_->AddPendingEvent(wxIdleEvent());
            wxMilliSleep(5);
        }
        return 0;
    }

private:
    wxEvtHandler* target_;  // non-owning; the main window outlives the thread
};
}

// Saves the session and answers whether quitting may go on. This is more than a check:
// save_session_now has already written what it could when the question appears. Without a program
// object there is nothing to save and the answer is true.
bool qelFrame::confirm_quit_with_unsaved_work()
{
    qel_program* program = wxGetApp().program();
    const std::vector<std::string> problems = program ? program->save_session_now() : std::vector<std::string>();
    if (problems.empty())
        return true;
    std::string message;
    for (const std::string& line : problems)
        message += line + "\n";
    message += "\nQuit anyway? What could not be saved is lost.\n"
               "No goes back to the program, where the show can be saved elsewhere.";
    // Logged before the box opens, so the reasons are kept whatever the answer is.
    wxLogMessage("%s", wxString::FromUTF8(message));
    qel_messagebox box(this, wxString::FromUTF8(message), tr("Quit anyway?"),
                       wxCENTRE | wxYES_NO | wxNO_DEFAULT | wxICON_WARNING | wxSTAY_ON_TOP);
    // No is the default button, so a hasty Enter keeps the program running. The box runs an event
    // loop in which another quit may complete; canvas_ is null then, and answering false keeps the
    // caller from shutting down twice.
    return box.ShowModal() == wxID_YES && canvas_;
}

// Runs the shutdown once, in a fixed order: questions, geometry, output window, frames,
// subsystems, then the windows themselves. With ask false, or in kiosk mode, both questions are
// left out.
void qelFrame::quit(bool ask)
{
    qel_configref config;
    // Once the shutdown has begun there is nothing left to confirm.
    if (!canvas_)
        return;
    if (ask && !config->get_bool(start_settings::path, start_settings::kiosk_key, start_settings::kiosk_default)) {
        qel_messagebox box(this, tr("Do you want to shut down ") + "Qelvaroth" + "?", tr("Confirm Shutdown"),
                           wxCENTRE | wxYES_NO | wxICON_QUESTION | wxSTAY_ON_TOP);
        if (box.ShowModal() != wxID_YES)
            return;
        // While the box was open its event loop may have let another quit through, so the mark is
        // checked again before anything is touched.
        if (!canvas_)
            return;
    }
    // Read while the menu bar still exists, and stored ahead of the session save that the second
    // question triggers. It is therefore kept even if that question is answered with No.
    if (wxMenuBar* bar = GetMenuBar()) {
        if (wxMenuItem* warps = bar->FindItem(id_do_only_warps))
            config->set_bool("/io/dialog_timewarp", "do_only_warps", warps->IsChecked());
    }
    // A person who quits hears now when a file the quit writes (the
    // settings, the last set, the default preload bank) cannot be kept,
    // while the show can still be saved elsewhere; a signal or a kiosk
    // has nobody to ask, and the shutdown only logs it.
    if (ask && !config->get_bool(start_settings::path, start_settings::kiosk_key, start_settings::kiosk_default) &&
        !confirm_quit_with_unsaved_work())
        return;

    // Set before the window is touched, so that OnMove no longer forces a locked window back while
    // it is iconized.
    qel_shutting_down = true;
    // From here on, files dropped on either window are no longer accepted, as their receivers are
    // about to go.
    SetDropTarget(nullptr);
    canvas_->SetDropTarget(nullptr);
    // The local copy is needed for stopping and destroying the canvas; clearing the member makes
    // any nested or later quit return at once.
    qelGLCanvas* canvas = canvas_;
    canvas_ = nullptr;

    // Taken before iconizing, which can change what the window reports. GetSize is the outer size,
    // matching how apply_geometry reads these keys back.
    wxPoint pos = GetPosition();
    wxSize size = GetSize();
    config->set_int(main_path, "lastposX", pos.x);
    config->set_int(main_path, "lastposY", pos.y);
    config->set_int(main_path, "lastsizeX", size.x);
    config->set_int(main_path, "lastsizeY", size.y);

    // Destroying a top-level window is deferred by the toolkit, so the application's pointer is
    // cleared right here and nobody picks up a window that is on its way out.
    if (qelSlaveframe* output = wxGetApp().output_frame()) {
        output->Disable();
        output->Hide();
        output->Destroy();
        wxGetApp().forget_output_frame();
    }
    Iconize(true);

    msgsender sender(GetEventHandler());
    // If the thread could not be started, the shutdown goes on without it, and Delete must then
    // not wait for it.
    const bool sending = sender.Run() == wxTHREAD_NO_ERROR;
    // Frames stop before the subsystems are released, since a frame drawn afterwards would use
    // objects that are gone.
    canvas->stop_frames();
    wxGetApp().shut_down_program();
    // Waits for the thread to finish. This must come before the windows are destroyed, because the
    // thread posts to this one, and before sender leaves scope.
    if (sending)
        sender.Delete(nullptr, wxTHREAD_WAIT_BLOCK);

    canvas->Destroy();
    Destroy();
}

namespace {
// The menu item (in any submenu) whose accelerator is exactly this key.
wxMenuItem* item_with_accelerator(wxMenu* menu, int flags, int code)
{
    // Searches depth first and returns the first match. An item that opens a submenu is not
    // compared itself, just its contents.
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (wxMenu* sub = item->GetSubMenu()) {
            if (wxMenuItem* found = item_with_accelerator(sub, flags, code))
                return found;
            continue;
        }
        // GetAccel hands over a new object, or null for an item without a key, so the pointer owns
        // and frees it.
        std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
        // The flags must be equal, not merely included: "SHIFT+CTRL+P" does not answer a search
        // for Shift alone. The entry's key is raised to upper case here, and the caller must pass
        // code in upper case too.
        if (accel && accel->GetFlags() == flags && std::toupper(accel->GetKeyCode()) == code)
            return item;
    }
    return nullptr;
}
}

// Lets a key handler run menu entries bound to Shift plus one key. True means a command was queued
// and the key is used up; false leaves the key to the caller. Shift+L, for example, finds "Load"
// in the File menu and queues id_load, which arrives at OnLoad.
bool qelFrame::run_shift_accelerator(const wxKeyEvent& event)
{
    if (!event.ShiftDown() || event.ControlDown() || event.AltDown() || event.MetaDown())
        return false;
    wxMenuBar* bar = GetMenuBar();
    // While a modal dialog holds the program (the IO settings pass their
    // keys to the canvas), an entry run now would open a dialog over it.
    if (!bar || !IsEnabled())
        return false;
    const int code = std::toupper(event.GetKeyCode());
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
        wxMenuItem* item = item_with_accelerator(bar->GetMenu(i), wxACCEL_SHIFT, code);
        // A disabled match does not end the search; the next menu may hold an enabled entry with
        // the same key.
        if (!item || !item->IsEnabled())
            continue;
        // A real menu click toggles the mark before the command is sent. The command made here
        // bypasses that, so the toggle is done by hand, and it must precede SetInt, which reports
        // the new state.
        if (item->IsCheckable())
            item->Check(!item->IsChecked());
        // This event is local; a clone is queued, which the event queue then owns and deletes.
        wxCommandEvent command(wxEVT_MENU, item->GetId());
        command.SetEventObject(this);
        command.SetInt(item->IsCheckable() && item->IsChecked());
        // After the key handler returns, as a menu choice would come.
        wxQueueEvent(GetEventHandler(), command.Clone());
        return true;
    }
    return false;
}
