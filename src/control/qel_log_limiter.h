// Reports caused by what other machines send go to the log, at most one per
// key (an address) per interval, so a sender can neither flood the log nor
// use up the user-visible error reports.
//
// Main thread only (the OSC dispatch and the devices it feeds).
#pragma once
#include <chrono>
#include <map>
#include <string>

class qel_log_limiter {
public:
    using clock = std::chrono::steady_clock;
    explicit qel_log_limiter(clock::duration interval = std::chrono::seconds(10)) : interval_(interval) {}

    // Whether a report for key may go out now; if so, the interval starts.
    bool allow(const std::string& key, clock::time_point now = clock::now());
    // Logs the text when allow(key) says so. The text is data, never a
    // format string.
    void log(const std::string& key, const std::string& text);

private:
    clock::duration interval_;
    std::map<std::string, clock::time_point> last_;
};

// A received text made safe for the log and the status line: control
// characters removed, bytes that are not UTF-8 shown as "\xNN", cut at 1000
// bytes (never inside a character).
std::string qel_printable_remote_text(const std::string& text);
