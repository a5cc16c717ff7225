#include "app/qelApp.h"

#include "app/qel_program.h"

#include "control/qel_iobase.h"
#include "control/qel_iotimer.h"
#include "app/qelFrame.h"
#include "app/qelGLCanvas.h"
#include "app/qel_droptarget.h"
#include "app/qelSlaveframe.h"
#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_gl.h"
#include "core/qel_helpers.h"
#include "core/qel_globals.h"
#include "core/qel_logtarget.h"
#include "core/qel_logwindow.h"
#include "core/qel_messagebox.h"
#include "core/qel_modifier_keys.h"
#include "core/qel_version.h"
#include "app/qel_splash.h"
#include "control/qel_control_globals.h"
#include "dialogs/qel_password_file.h"
#include "core/qel_window_settings.h"

#include <GL/glew.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/fs_inet.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
// FreeImage.h defines _WINDOWS_, which wx headers take for windows.h: include it last.
#include <FreeImage.h>

namespace main_settings = qel_main_window_settings;
namespace out_settings = qel_output_window_settings;
namespace start_settings = qel_startup_settings;

wxIMPLEMENT_APP_NO_MAIN(qelApp);

namespace {
std::atomic<bool> quit_requested{false};

// Every dialog shown modally, of any kind: message boxes, the native file
// and folder choosers, settings dialogs. A signal ends them as cancelled
// before the shutdown runs, so no caller wakes up on deleted objects.
class modal_dialog_list : public wxModalDialogHook {
public:
    std::vector<wxDialog*> open;

protected:
    int Enter(wxDialog* dialog) override
    {
        open.push_back(dialog);
        return wxID_NONE;  // show it
    }
    void Exit(wxDialog* dialog) override
    {
        auto it = std::find(open.rbegin(), open.rend(), dialog);
        if (it != open.rend())
            open.erase(std::next(it).base());
    }
};

modal_dialog_list& modal_dialogs()
{
    static modal_dialog_list list;
    return list;
}

std::string read_branding()
{
    std::ifstream in("branding.txt", std::ios::binary);
    if (!in)
        return std::string();
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
}

int qel_main(int argc, char** argv)
{
    // SIGTERM, SIGINT and SIGHUP (the terminal or ssh session the program
    // was started from closed) end the program through the normal shutdown,
    // so the configuration and the show are saved; one that arrives during
    // start-up takes effect once start-up is done. A program started with
    // nohup keeps ignoring SIGHUP, as its user asked.
    std::signal(SIGTERM, [](int) { qel_request_quit_from_signal(); });
    std::signal(SIGINT, [](int) { qel_request_quit_from_signal(); });
    if (std::signal(SIGHUP, [](int) { qel_request_quit_from_signal(); }) == SIG_IGN)
        std::signal(SIGHUP, SIG_IGN);
    // The settings password's hashing library, before any thread exists.
    qel_password_file::library_ready();
    // Referencing this file from main() keeps the application's registration
    // in the link; the libraries are static.
    return wxEntry(argc, argv);
}

void qel_request_quit_from_signal()
{
    quit_requested.store(true);
}

qelApp::qelApp() = default;

// Defined here, where qel_program is complete.
qelApp::~qelApp() = default;

void qelApp::startup_message(const char* step)
{
    if (!show_startup_messages_)
        return;
    // The log keeps the order for whoever reads it after the boxes are gone.
    wxLogMessage("Init protocol: %s", step);
    wxSafeShowMessage("Init protocol", step);
}

bool qelApp::OnInit()
{
    // Developer messages go to the terminal, errors also to the operator;
    // the log window passes every line on to this target.
    delete wxLog::SetActiveTarget(new qel_logtarget());
    // A failed toolkit check is a developer message, never a dialog that
    // stops the show.
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                          const wxString& msg) {
        wxFprintf(stderr, "toolkit check failed: %s:%d %s: %s %s\n", file, line, func, cond, msg);
    });

    qel_starting_up = true;
    modal_dialogs().Register();
    qel_configref config;
    show_startup_messages_ = config->get_bool("/stability/", "show_message_during_startup", false);
    qel_reset_error_counters();
    std::string config_problem = qel_configstore::take_load_problem();
    if (!config_problem.empty())
        qel_report_error(config_problem);

    startup_message("set locale");
    set_locale();
    startup_message("splash");
    wxInitAllImageHandlers();
    splash_ = qel_show_splash();
    startup_message("set_crash_handlers");
    startup_message("init freeimage");
    FreeImage_Initialise(TRUE);
    startup_message("add handlers to wxfs");
    wxFileSystem::AddHandler(new wxArchiveFSHandler);
    wxFileSystem::AddHandler(new wxInternetFSHandler);

    qel_view_width = 0;
    qel_view_height = 0;

    startup_message("create main frame");
    wxPoint pos;
    wxSize size;
    qelFrame::initial_geometry(pos, size);
    size.SetWidth(size.GetWidth() - 1);
    frame_ = new qelFrame(nullptr, wxString::FromUTF8(title()), pos, size,
                          wxDEFAULT_FRAME_STYLE & ~wxMINIMIZE_BOX);

    startup_message("set menu, accelerators, droptarget");
    capture_menu_ = frame_->build_menu_bar();

    startup_message("create log window");
    log_window_ = new qel_logwindow(frame_, wxGetTranslation("QEL Log Window"));
    wxLog::SetLogLevel(wxLOG_Status);

    startup_message("create main gl");
    wxGLAttributes attrs;
    attrs.PlatformDefaults().RGBA().DoubleBuffer().Depth(24).EndList();
    auto* canvas = new qelGLCanvas(frame_, -1, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, "mainCanvas", attrs);
    frame_->set_canvas(canvas);
    frame_->SetDropTarget(new qel_droptarget);  // owned by the window
    canvas->SetDropTarget(new qel_droptarget);
    // Sized as a client area before the window is first shown: a window
    // manager answers the mapping late, and a size the toolkit guessed while
    // the window was being mapped would then undo the stored geometry
    // applied below. One pixel narrower still, so that applying it is a
    // resize that lays the finished interface out.
    frame_->SetClientSize(size);
    frame_->Show(true);

    // Without decoration the window manager puts no caption or border
    // around the output: the picture alone, edge to edge on a projector.
    const long output_style =
        config->get_bool(out_settings::path, out_settings::remove_decoration_key, out_settings::remove_decoration_default)
            ? wxBORDER_NONE
            : wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER;
    output_ = new qelSlaveframe(nullptr, -1, wxGetTranslation("Qelvaroth Output Window"), wxDefaultPosition,
                                wxDefaultSize, output_style);
    startup_message("create second frame");
    output_->create_canvas(canvas, attrs);
    startup_message("create second gl canvas");
    output_->set_transparent_cursor(
        config->get_bool(out_settings::path, out_settings::cursor_key, out_settings::cursor_default));
    startup_message("set cursor");

    frame_->SetEvtHandlerEnabled(false);
    canvas->SetEvtHandlerEnabled(false);
    frame_->Show(true);
    if (splash_)
        splash_->SetFocus();
    // GTK realises the canvas's X window only once it is shown; the GL context
    // can't be made current before that.
    for (int i = 0; i < 200 && !canvas->IsShownOnScreen(); ++i) {
        wxYield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    bool gl_ok = qel_gl_make_current();
    std::string missing = gl_ok ? canvas->check_extensions() : std::string("OpenGL Extensions Init Error: no GL context\n\n");
    if (!missing.empty()) {
        std::string message = std::string("OpenGL init problems. Try to continue anyway?\n") +
                              "There are OpenGL extensions missing on your system\n\n" + missing + "\n\n" +
                              "But Dont Panic!\n" + "\n" + "Simply get the newest drivers,\n" +
                              "ATI and NVidia Graphics are supported\n" +
                              "(Notebook users: look for drivers on your graphics chip maker's site)";
        if (splash_)
            splash_->Hide();
        int answer = 0;
        {
            qel_messagebox box(frame_, wxString::FromUTF8(message), "OpenGL init problems", wxYES_NO);
            answer = box.ShowModal();
        }
        if (answer == wxID_NO) {
            if (splash_)
                splash_->Destroy();
            qel_gl_release();
            output_->Destroy();
            output_ = nullptr;
            frame_->Destroy();
            frame_ = nullptr;
            return false;
        }
    }
    if (gl_ok)
        measure_output_limits();
    startup_message("check ext.");
    if (splash_) {
        // The picture stays up a moment longer than the checks take.
        std::this_thread::sleep_for(std::chrono::milliseconds(5000));
        if (splash_)
            splash_->Destroy();
        splash_ = nullptr;
    }
    startup_message("destroy splash");

    program_ = std::make_unique<qel_program>();
    program_->start();
    canvas->begin_frames();
    startup_message("init gl");

    frame_->SetEvtHandlerEnabled(true);
    canvas->SetEvtHandlerEnabled(true);
    qel_gl_release();

    frame_->apply_geometry();
    int size_y = config->get_int(out_settings::path, out_settings::size_y_key, out_settings::size_y_default);
    int size_x = config->get_int(out_settings::path, out_settings::size_x_key, out_settings::size_x_default);
    if (qel_fit_output_size(size_x, size_y, output_limits_)) {
        // The stored size stays as it is: it may suit another machine.
        qel_report_error("The output window size in the settings does not fit this machine; using " +
                         std::to_string(size_x) + " x " + std::to_string(size_y));
    }
    output_->SetClientSize(size_x, size_y);
    int pos_y = config->get_int(out_settings::path, out_settings::pos_y_key, out_settings::pos_default);
    int pos_x = config->get_int(out_settings::path, out_settings::pos_x_key, out_settings::pos_default);
    output_->Move(pos_x, pos_y);
    // Placed before it is shown: a window manager answers a size asked for
    // while it is mapping the window with the size it had before, less its
    // decorations, and the toolkit then shrinks the window to nothing.
    set_output_window_shown(config->get_bool(out_settings::path, out_settings::show_key, out_settings::show_default));
    frame_->SetFocus();
    // The keys stay with the main window, but the output, the picture the
    // program is for, stands above it: a window manager maps a window that
    // does not take the focus below the focused one, where the main window
    // at its default place hides most of it.
    output_->raise_keeping_focus();
    if (config->get_bool(start_settings::path, start_settings::kiosk_key, start_settings::kiosk_default)) {
        int y = config->get_int(main_settings::path, main_settings::pos_y_key, main_settings::pos_default);
        int x = config->get_int(main_settings::path, main_settings::pos_x_key, main_settings::pos_default);
        frame_->WarpPointer(x, y);
        output_->SetFocus();
    }

    qel_starting_up = false;
    frame_->open_showfile(start_file_);
    std::string command = config->get_string(start_settings::path, start_settings::start_command_key, "");
    if (!command.empty())
        simulate_event(command);
    if (g_iotimer)
        g_iotimer->post_system_start();

    termination_watch_.SetOwner(this);
    Bind(wxEVT_TIMER, &qelApp::watch_for_termination, this, termination_watch_.GetId());
    termination_watch_.Start(50);
    return true;
}

bool qelApp::end_modal_dialogs()
{
    bool ended = false;
    // The innermost first: its caller returns before the outer ones'.
    const std::vector<wxDialog*> open = modal_dialogs().open;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if ((*it)->IsModal()) {
            (*it)->EndModal(wxID_CANCEL);
            ended = true;
        }
    }
    return ended;
}

void qelApp::watch_for_termination(wxTimerEvent&)
{
    if (!quit_requested.load() || !frame_)
        return;
    // An open question's nested loop would outlive the windows and keep the
    // process alive: answer it with Cancel and quit once the loops unwound.
    if (end_modal_dialogs())
        return;
    // The shutdown runs only once the caller of every dialog has returned,
    // back in the main loop.
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (!modal_dialogs().open.empty() || (loop && !loop->IsMain()))
        return;
    quit_requested.store(false);
    termination_watch_.Stop();
    frame_->quit(false);
}

void qelApp::shut_down_program()
{
    program_.reset();  // its destructor runs the shutdown
}

void qelApp::flush_log_window()
{
    if (log_window_)
        log_window_->flush_pending();
}

void qelApp::show_log_window()
{
    if (log_window_)
        log_window_->Show(true);
}

int qelApp::OnExit()
{
    termination_watch_.Stop();
    while (Pending()) {
        Dispatch();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FreeImage_DeInitialise();
    // Gives the previous target back as the active one.
    delete log_window_;
    log_window_ = nullptr;
    locale_.reset();
    return 0;
}

void qelApp::set_locale()
{
    wxLocale::AddCatalogLookupPathPrefix(".");
    wxLocale::AddCatalogLookupPathPrefix(wxGetCwd());
    locale_.reset();
    {
        // A missing system locale is not worth a message.
        wxLogNull quiet;
        locale_ = std::make_unique<wxLocale>();
        locale_->Init(wxLANGUAGE_DEFAULT, wxLOCALE_LOAD_DEFAULT);
        catalog_found_ = locale_->AddCatalog("internat");
        if (!catalog_found_) {
            locale_ = std::make_unique<wxLocale>();
            locale_->Init(wxLANGUAGE_ENGLISH, wxLOCALE_LOAD_DEFAULT);
        }
    }
    // Numbers are read and written with a decimal point, whatever the user's
    // language.
    std::setlocale(LC_NUMERIC, "POSIX");
}

std::string qelApp::title()
{
    static const std::string branding = read_branding();
    return std::string(qel_product_name) + " " + qel_version_word + qel_product_version + " " + branding + " Build " +
           std::to_string(qel_build_number) + " " + " " + current_file_;
}

void qelApp::update_title(bool saved)
{
    if (frame_)
        frame_->SetTitle(wxString::FromUTF8(title() + (saved ? " " : "*")));
}

void qelApp::set_current_file(const std::string& name)
{
    current_file_ = name;
    if (frame_)
        frame_->SetTitle(wxString::FromUTF8(title()));
}

void qelApp::set_output_window_shown(bool shown)
{
    if (output_ && output_->IsShown() != shown)
        output_->Show(shown);
}

void qelApp::repaint_output_window()
{
    if (output_ && output_->IsShown())
        output_->repaint_now();
}

void qelApp::get_output_size(int& w, int& h)
{
    if (output_ && output_->IsShown() && !output_->IsIconized()) {
        output_->GetClientSize(&w, &h);
        return;
    }
    qel_configref config;
    w = config->get_int(out_settings::path, out_settings::size_x_key, out_settings::size_x_default);
    h = config->get_int(out_settings::path, out_settings::size_y_key, out_settings::size_y_default);
    qel_fit_output_size(w, h, output_limits_);
}

void qelApp::measure_output_limits()
{
    GLint viewport[2] = {0, 0};
    GLint texture = 0;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    // The screens side by side or stacked: their combined bounding box.
    wxRect screens;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i)
        screens.Union(wxDisplay(i).GetGeometry());
    // The smallest of the known limits; 0 stands for none known.
    auto tightest = [](std::initializer_list<int> limits) {
        int least = 0;
        for (int l : limits)
            if (l > 0)
                least = least > 0 ? std::min(least, l) : l;
        return least;
    };
    output_limits_.max_width = tightest({viewport[0], texture, screens.width});
    output_limits_.max_height = tightest({viewport[1], texture, screens.height});
}

void qelApp::compute_render_size(int& w, int& h)
{
    qel_configref config;
    if (config->get_bool(out_settings::path, out_settings::different_render_size_key,
                         out_settings::different_render_size_default)) {
        w = config->get_int(out_settings::path, out_settings::render_size_x_key, out_settings::render_size_x_default);
        h = config->get_int(out_settings::path, out_settings::render_size_y_key, out_settings::render_size_y_default);
    } else {
        get_output_size(w, h);
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
}

void qelApp::get_texcoord_scale(double out[2])
{
    int w = 1, h = 1;
    compute_render_size(w, h);
    out[0] = static_cast<double>(w) / qel_next_power_of_two(w);
    out[1] = static_cast<double>(h) / qel_next_power_of_two(h);
}

bool qelApp::use_master_clock()
{
    if (!capture_menu_)
        return false;
    wxMenuItem* item = capture_menu_->FindItem(qelFrame::id_record_fixed_frame_times);
    return !(item && item->IsChecked());
}

void qelApp::log_remote_line(const std::string& text)
{
    if (log_window_)
        log_window_->log_with_level_prefix(text);
}

void qelApp::move_focused_modal_dialog_to_pointer()
{
    wxDialog* dialog = qel_focused_modal_dialog();
    if (dialog && qel_shift_held() && qel_ctrl_held())
        dialog->Move(wxGetMousePosition());
}
