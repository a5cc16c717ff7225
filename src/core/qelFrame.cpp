/*
 * Runs the main window from its stored geometry to the end of the program. Closing the window or
 * choosing Exit leads to quit, which asks, stores the last geometry, takes down the output window,
 * shuts the canvas down and destroys canvas and frame. The canvas pointer doubles as the mark that
 * shutdown has not begun: quit clears it and does nothing more when it is null.
 */
#include "core/qelFrame.h"

#include "core/qelApp.h"
#include "core/qelGLCanvas.h"
#include "core/qelSlaveframe.h"
#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "core/qel_log.h"

#include <atomic>
#include <thread>
#include <wx/menu.h>
#include <wx/msgdlg.h>

wxBEGIN_EVENT_TABLE(qelFrame, wxFrame)
    EVT_CLOSE(qelFrame::OnClose)
    EVT_MENU(wxID_EXIT, qelFrame::OnQuit)
    EVT_ERASE_BACKGROUND(qelFrame::OnEraseBackground)
wxEND_EVENT_TABLE()

qelFrame::qelFrame(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(parent, wxID_ANY, title, pos, size, style)
{
}

qelFrame::~qelFrame() = default;

// True picks the specified values, false those that quit stored last. The store writes a default
// back when a key is missing, so the defaults here and in apply_geometry have to agree: whichever
// runs first decides.
void qelFrame::initial_geometry(wxPoint& pos, wxSize& size)
{
    qel_configref config;
    if (config->get_bool("/windows/main/", "rememberorspecify", true)) {
        int x = config->get_int("/windows/main/", "posX", 100);
        int y = config->get_int("/windows/main/", "posY", 100);
        int w = config->get_int("/windows/main/", "sizeX", 1024);
        int h = config->get_int("/windows/main/", "sizeY", 650);
        pos = wxPoint(x, y);
        size = wxSize(w, h);
    } else {
        int x = config->get_int("/windows/main/", "lastposX", 100);
        int y = config->get_int("/windows/main/", "lastposY", 100);
        int w = config->get_int("/windows/main/", "lastsizeX", 1024);
        int h = config->get_int("/windows/main/", "lastsizeY", 650);
        pos = wxPoint(x, y);
        size = wxSize(w, h);
    }
}

void qelFrame::apply_geometry()
{
    qel_configref config;
    if (config->get_bool("/windows/main/", "rememberorspecify", true)) {
        // This size is that of the client area, so the borders and menu bar come on top of 1024 by
        // 650. The other branch restores the outer size, as GetSize measured it in quit.
        SetClientSize(config->get_int("/windows/main/", "sizeX", 1024), config->get_int("/windows/main/", "sizeY", 650));
        Move(config->get_int("/windows/main/", "posX", 100), config->get_int("/windows/main/", "posY", 100));
    } else {
        SetSize(config->get_int("/windows/main/", "lastposX", 100), config->get_int("/windows/main/", "lastposY", 100),
                config->get_int("/windows/main/", "lastsizeX", 1024), config->get_int("/windows/main/", "lastsizeY", 650));
    }
}

// The frame owns the bar and the bar its menus, so the caller must not delete the returned
// submenu.
wxMenu* qelFrame::build_menu_bar()
{
    auto* bar = new wxMenuBar();
    auto* file = new wxMenu();
    file->Append(wxID_EXIT, "E&xit");
    bar->Append(file, "&File");
    auto* capture = new wxMenu();
    capture->AppendCheckItem(id_record_before_keystone, "Record before keystone")->Check(true);
    capture->AppendCheckItem(id_record_fixed_frame_times, "Record in fixed frame times")->Check(false);
    bar->Append(capture, "&Capture and Screenshot");
    SetMenuBar(bar);
    return capture;
}

void qelFrame::open_showfile(const std::string& name)
{
    std::string path = name;
    if (path.empty()) {
        qel_configref config;
        path = config->get_string("/windows/misc/", "defaultshowfile", "");
    }
    if (!path.empty())
        qel_log_not_built("showfiles");
}

void qelFrame::OnClose(wxCloseEvent&)
{
    // An exception must not escape into the toolkit's event loop. The event is not skipped, so a
    // refused confirmation leaves the window open.
    try {
        quit(true);
    } catch (...) {
    }
}

void qelFrame::OnQuit(wxCommandEvent&)
{
    try {
        quit(true);
    } catch (...) {
    }
}

void qelFrame::OnEraseBackground(wxEraseEvent&)
{
    // The GL canvas covers the window; erasing would only flicker.
}

namespace {
// Keeps the toolkit's event loop breathing while the shutdown blocks the main
// thread, so worker threads waiting on posted events can finish.
class idle_poster {
public:
    explicit idle_poster(wxWindow* target)
        : thread_([this, target] {
              while (!stop_.load()) {
                  if (target)
                      target->GetEventHandler()->AddPendingEvent(wxIdleEvent());
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    // Waits for the thread, so no event is posted to the window after this returns.
    ~idle_poster()
    {
        stop_.store(true);
        thread_.join();
    }

private:
    // Declared before thread_, because members are initialised in this order and the thread reads
    // the flag as soon as it starts.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
}

void qelFrame::quit(bool ask)
{
    qel_configref config;
    if (ask && !config->get_bool("/windows/misc/", "kiosk_mode", false)) {
        wxMessageDialog box(this, wxString("Do you want to shut down ") + "Qelvaroth" + "?",
                            wxString("Qelvaroth: ") + "Confirm Shutdown",
                            wxCENTRE | wxYES_NO | wxICON_QUESTION | wxSTAY_ON_TOP);
        if (box.ShowModal() != wxID_YES)
            return;
    }
    if (!canvas_)
        return;
    qel_shutting_down = true;
    qelGLCanvas* canvas = canvas_;
    // Cleared before the long shutdown, so a second quit arriving meanwhile returns at the test
    // above.
    canvas_ = nullptr;
    // Read before Iconize, which can change what the window reports.
    wxPoint pos = GetPosition();
    wxSize size = GetSize();
    config->set_int("/windows/main/", "lastposX", pos.x);
    config->set_int("/windows/main/", "lastposY", pos.y);
    config->set_int("/windows/main/", "lastsizeX", size.x);
    config->set_int("/windows/main/", "lastsizeY", size.y);
    // Destroy does not ask the window, whose close handler vetoes ordinary close requests.
    if (qelSlaveframe* output = wxGetApp().output_frame()) {
        output->Disable();
        output->Hide();
        output->Destroy();
        wxGetApp().forget_output_frame();
    }
    Iconize(true);
    {
        // The inner block ends the poster and joins its thread before the canvas and the frame are
        // destroyed.
        idle_poster poster(this);
        qelGLCanvas::shutdown(canvas);
    }
    canvas->Destroy();
    // The toolkit defers deleting a top-level window, so this member function can still return
    // normally.
    Destroy();
}
