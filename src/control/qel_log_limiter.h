// Reports caused by what other machines send go to the log, at most one per
// key (an address) per interval, so a sender can neither flood the log nor
// use up the user-visible error reports.
//
// Main thread only (the OSC dispatch and the devices it feeds).
#pragma once
#include <chrono>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

class qel_log_limiter {
public:
    using clock = std::chrono::steady_clock;
    // The most keys remembered at once; while that many are within their
    // interval, reports for new keys stay quiet.
    static constexpr size_t key_limit = 4096;
    // Keys are told apart by their first this many bytes.
    static constexpr size_t key_bytes = 256;
    // The most reports of all keys together in one interval: a sender that
    // makes up a new key for every packet still writes few lines (each
    // costs the log window).
    static constexpr size_t reports_per_interval = 100;

    explicit qel_log_limiter(clock::duration interval = std::chrono::seconds(10)) : interval_(interval) {}

    // Whether a report for key may go out now; if so, the interval starts.
    // Constant time whatever the number of keys remembered (times given are
    // expected not to go back).
    bool allow(const std::string& key, clock::time_point now = clock::now());
    // Logs the text when allow(key) says so; the first report held back by
    // the interval's limit says so in one line. The text is data, never a
    // format string.
    void log(const std::string& key, const std::string& text);

private:
    using entry = std::pair<std::string, clock::time_point>;
    clock::duration interval_;
    // Keys oldest report first; each key once, found through the index.
    std::list<entry> order_;
    std::unordered_map<std::string, std::list<entry>::iterator> index_;
    // The interval that counts reports against reports_per_interval.
    clock::time_point window_start_{};
    bool window_started_ = false;
    size_t window_reports_ = 0;
    size_t window_held_ = 0;
    bool say_held_ = false;  // the last allow held back the window's first
};

// A received text made safe for the log and the status line: control
// characters removed, bytes that are not UTF-8 shown as "\xNN", cut at 1000
// bytes (never inside a character).
std::string qel_printable_remote_text(const std::string& text);
