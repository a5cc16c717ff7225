#include "support/qel_test_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using ms = std::chrono::milliseconds;
using clock_type = std::chrono::steady_clock;

namespace {
// Reads the display number the server writes once it listens ("5\n"); empty
// when the server ends or stays silent until the deadline.
std::string read_display_number(int fd, clock_type::time_point deadline)
{
    std::string text;
    for (;;) {
        const auto left = std::chrono::duration_cast<ms>(deadline - clock_type::now()).count();
        if (left <= 0)
            return "";
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return "";
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return "";
        if (c == '\n')
            return text;
        text += c;
    }
}

bool display_answers(const std::string& name)
{
    Display* d = XOpenDisplay(name.c_str());
    if (!d)
        return false;
    XCloseDisplay(d);
    return true;
}

// Whether a window manager has announced itself on the display's root
// window (the EWMH check window a compliant one sets once it runs).
bool window_manager_announced(const std::string& name)
{
    Display* d = XOpenDisplay(name.c_str());
    if (!d)
        return false;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    bool found = false;
    if (check != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &items, &after,
                               &data) == Success) {
            found = type == XA_WINDOW && items == 1;
            if (data)
                XFree(data);
        }
    }
    XCloseDisplay(d);
    return found;
}

// The last of what the server said on stderr, for a failure message.
std::string server_log(int fd)
{
    std::string text;
    char buf[4096];
    ssize_t n;
    for (off_t at = 0; fd >= 0 && (n = pread(fd, buf, sizeof buf, at)) > 0; at += n)
        text.append(buf, static_cast<size_t>(n));
    if (text.size() > 2000)
        text = "..." + text.substr(text.size() - 2000);
    return text;
}
}

bool qel_test_display::start(ms timeout)
{
    stop();
    error_.clear();
    const auto deadline = clock_type::now() + timeout;

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // The server's stderr goes to a file without a name, so nothing is left
    // behind however the test ends.
    log_fd_ = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Everything the child needs is made before the fork.
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1200x24",
                                     "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();

    pid_ = fork();
    if (pid_ < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        stop();
        return false;
    }
    if (pid_ == 0) {
        // The server ends with the test process even when that one is killed
        // or crashes, so no server outlives its test.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(125);
        fcntl(fds[1], F_SETFD, 0);  // the server writes its number here
        const int in = open("/dev/null", O_RDONLY);
        if (in >= 0)
            dup2(in, 0);
        if (log_fd_ >= 0) {
            dup2(log_fd_, 1);
            dup2(log_fd_, 2);
        }
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    close(fds[1]);
    const std::string number = read_display_number(fds[0], deadline);
    close(fds[0]);
    if (number.empty()) {
        error_ = "Xvfb did not report a display number: " + server_log(log_fd_);
        stop();
        return false;
    }
    name_ = ":" + number;
    // The number comes once the server listens; a client's connection is
    // what a program needs, so wait for one to succeed.
    while (!display_answers(name_)) {
        if (!running() || clock_type::now() >= deadline) {
            error_ = "display " + name_ + " does not answer: " + server_log(log_fd_);
            stop();
            return false;
        }
        std::this_thread::sleep_for(ms(20));
    }
    return true;
}

bool qel_test_display::running()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

bool qel_test_display::start_window_manager(ms timeout)
{
    if (name_.empty() || !running()) {
        error_ = "no display for the window manager";
        return false;
    }
    stop_window_manager();
    const auto deadline = clock_type::now() + timeout;
    const std::string display = "DISPLAY=" + name_;
    const pid_t parent = getpid();
    wm_pid_ = fork();
    if (wm_pid_ < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        wm_pid_ = -1;
        return false;
    }
    if (wm_pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(125);
        const int in = open("/dev/null", O_RDWR);
        if (in >= 0) {
            dup2(in, 0);
            dup2(in, 1);
        }
        if (log_fd_ >= 0)
            dup2(log_fd_, 2);
        putenv(const_cast<char*>(display.c_str()));
        // No session, no autostart: only the window manager.
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    while (!window_manager_announced(name_)) {
        int status = 0;
        if (waitpid(wm_pid_, &status, WNOHANG) == wm_pid_) {
            wm_pid_ = -1;
            error_ = "openbox ended at start: " + server_log(log_fd_);
            return false;
        }
        if (clock_type::now() >= deadline) {
            error_ = "openbox did not take the display: " + server_log(log_fd_);
            stop_window_manager();
            return false;
        }
        std::this_thread::sleep_for(ms(20));
    }
    return true;
}

void qel_test_display::stop_window_manager()
{
    if (wm_pid_ <= 0)
        return;
    kill(wm_pid_, SIGTERM);
    const auto deadline = clock_type::now() + ms(5000);
    int status = 0;
    while (waitpid(wm_pid_, &status, WNOHANG) == 0) {
        if (clock_type::now() >= deadline) {
            kill(wm_pid_, SIGKILL);
            waitpid(wm_pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(ms(10));
    }
    wm_pid_ = -1;
}

void qel_test_display::stop()
{
    stop_window_manager();
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        const auto deadline = clock_type::now() + ms(5000);
        while (running() && clock_type::now() < deadline)
            std::this_thread::sleep_for(ms(10));
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    pid_ = -1;
    name_.clear();
    if (log_fd_ >= 0)
        close(log_fd_);
    log_fd_ = -1;
}
