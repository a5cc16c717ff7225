// The application object: brings the program up in its fixed order, owns the
// windows, the title and the render size. Main thread only.
#pragma once
#include <memory>
#include <string>
#include <wx/app.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "app/qelSlaveframe.h"

class qelFrame;
class qel_program;
class qelSlaveframe;
class qel_logwindow;
class wxLocale;
class wxMenu;

class qelApp : public wxApp {
public:
    qelApp();
    ~qelApp() override;
    bool OnInit() override;
    int OnExit() override;

    void set_locale();
    // "Qelvaroth Beta Version 4.2.18 <branding> Build 1918  <file>".
    std::string title();
    void update_title(bool saved);
    void set_current_file(const std::string& name);
    void set_output_window_shown(bool shown);
    void repaint_output_window();
    void get_output_size(int& w, int& h);
    // The output window's size limits, known once the GL context was checked.
    const qel_output_limits& output_limits() const { return output_limits_; }
    void compute_render_size(int& w, int& h);
    void get_render_size(int& w, int& h) { compute_render_size(w, h); }
    void get_texcoord_scale(double out[2]);
    void get_texcoord_scale2(double out[2]) { get_texcoord_scale(out); }
    // False while "Record in fixed frame times" is checked.
    bool use_master_clock();
    void log_remote_line(const std::string& text);

    // Frame-loop hooks.
    void clear_last_key_code()
    {
        last_key_code_ = 0;
        last_key_event_.m_keyCode = 0;
    }
    void set_last_key_code(int code) { last_key_code_ = code; }
    // The key handlers' copy of the latest key-down or key-up event.
    void set_last_key_event(const wxKeyEvent& e)
    {
        last_key_event_ = e;
        last_key_code_ = e.GetKeyCode();
    }
    const wxKeyEvent& last_key_event() const { return last_key_event_; }
    int last_key_code() const { return last_key_code_; }
    // Writes the log lines other threads queued since the last frame.
    void flush_log_window();
    // The menu entry "Error and Log Window".
    void show_log_window();
    qel_logwindow* log_window() const { return log_window_; }
    void move_focused_modal_dialog_to_pointer();

    // The program's subsystems; null before start-up made them and after the
    // shutdown released them.
    qel_program* program() const { return program_.get(); }
    // The global shutdown in its fixed order, from the main window's quit.
    void shut_down_program();

    qelFrame* main_frame() const { return frame_; }
    qelSlaveframe* output_frame() const { return output_; }
    void forget_output_frame() { output_ = nullptr; }
    wxMenu* capture_menu() const { return capture_menu_; }

private:
    void startup_message(const char* step);
    void watch_for_termination(wxTimerEvent&);
    // Ends every open modal dialog (of any kind) with Cancel; true when
    // there was one.
    bool end_modal_dialogs();

    // Measures the limits; GL context current.
    void measure_output_limits();

    std::unique_ptr<qel_program> program_;
    qel_output_limits output_limits_;
    std::string start_file_;
    int last_key_code_ = 0;
    wxKeyEvent last_key_event_;
    wxMenu* capture_menu_ = nullptr;  // owned by the menu bar
    qelFrame* frame_ = nullptr;        // owned by the toolkit (top-level window)
    qelSlaveframe* output_ = nullptr;  // owned by the toolkit (top-level window)
    std::string current_file_;
    std::unique_ptr<wxLocale> locale_;
    bool catalog_found_ = false;
    bool show_startup_messages_ = false;
    qel_logwindow* log_window_ = nullptr;  // owned; deleted by OnExit
    wxWeakRef<wxWindow> splash_;           // may close itself on a click
    wxTimer termination_watch_;
};

wxDECLARE_APP(qelApp);

// Runs the toolkit's standard application entry with the one qelApp.
int qel_main(int argc, char** argv);

// Asks the program to end as if the user had confirmed the shutdown; safe to
// call from a signal handler.
void qel_request_quit_from_signal();
