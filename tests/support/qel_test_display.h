// A private X display for one test: an Xvfb of its own on a display number
// the server picks free, with its own pointer, keyboard and screen, so tests
// that drive windows can run side by side. The server goes with the object,
// and with the test process when that dies first.
#pragma once
#include <chrono>
#include <string>
#include <sys/types.h>

class qel_test_display {
public:
    qel_test_display() = default;
    ~qel_test_display() { stop(); }
    qel_test_display(const qel_test_display&) = delete;
    qel_test_display& operator=(const qel_test_display&) = delete;

    // Starts the server and returns once a client has connected to it, so
    // whatever starts next finds a display that answers. False (and why, in
    // error()) when the server did not come up within the timeout; it is
    // stopped again then.
    bool start(std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));
    // Whether the server is still running.
    bool running();
    // Ends the window manager and the server (SIGTERM, SIGKILL when they
    // linger) and waits for them.
    void stop();

    // Starts openbox on the running display, as a desktop has, and returns
    // once it manages windows (it has announced itself on the root window).
    // Windows then open where and as large as the window manager places
    // them, decorated, and size events come before the toolkit's layout.
    bool start_window_manager(std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));
    bool has_window_manager() const { return wm_pid_ > 0; }

    // ":N", for DISPLAY and XOpenDisplay; empty until started.
    const std::string& name() const { return name_; }
    pid_t pid() const { return pid_; }
    const std::string& error() const { return error_; }

private:
    void stop_window_manager();

    pid_t pid_ = -1;
    pid_t wm_pid_ = -1;
    int log_fd_ = -1;  // the server's stderr
    std::string name_;
    std::string error_;
};
