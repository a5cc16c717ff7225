// Reports caused by what other machines send (remote commands, the texts and
// time codes they carry, the replies they ask for) go to the log only, at
// most one line per kind of report in an interval: never to the error report,
// so a sender can neither raise boxes over the output nor use up the run's
// error reports and hide the real ones. Any thread.
#pragma once
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class qel_remote_log {
public:
    using clock = std::chrono::steady_clock;
    explicit qel_remote_log(clock::duration interval = std::chrono::seconds(10)) : interval_(interval) {}

    // Whether a line of this kind may go out now; if so, its interval
    // starts. The kind is one of the program's own words, never received
    // text, so there are only ever a few.
    bool allow(const std::string& kind, clock::time_point now = clock::now());
    // Logs the text (data, never a format string; control characters and
    // bytes that are not UTF-8 shown as '?', cut at 1000 bytes) when allowed.
    void log(const std::string& kind, const std::string& text);
    // Forgets every interval, so the next line of any kind goes out (tests).
    void forget();

    // The program's one instance.
    static qel_remote_log& instance();

private:
    std::mutex mutex_;
    clock::duration interval_;
    std::unordered_map<std::string, clock::time_point> last_;
};

// qel_remote_log::instance().log(kind, text).
void qel_log_remote(const std::string& kind, const std::string& text);

// Marks work that another machine started (a show or keystone file loaded
// by remote command): while a scope lives, the error reports made on its
// thread go to the remote log under the scope's kind instead of the error
// report (qel_report_error), whoever makes them, each text after the kind
// and ": ". Scopes nest; the innermost kind counts. One scope is one
// command: its first report asks the kind's interval, and once that lets
// it out, every other text the same command reports follows (each text
// once, at most max_lines), so a show's refused members are all named
// while a flood of commands still writes one command's lines an interval.
// Not copyable; lives on one thread's stack.
class qel_remote_cause {
public:
    static constexpr size_t max_lines = 32;

    explicit qel_remote_cause(const char* kind);
    ~qel_remote_cause();
    qel_remote_cause(const qel_remote_cause&) = delete;
    qel_remote_cause& operator=(const qel_remote_cause&) = delete;

    // The innermost live scope's kind on this thread; null when none.
    static const char* current();
    // Logs the text as the innermost live scope's report (kind, ": ",
    // text) through the remote log, when the scope's turn allows; false
    // when no scope lives on this thread (nothing logged).
    static bool log(const std::string& text);

private:
    enum class turn { unasked, granted, refused };
    const char* kind_;
    qel_remote_cause* previous_;
    turn turn_ = turn::unasked;
    std::vector<std::string> told_;
};

// A received text made safe for one log line, as log() writes it.
std::string qel_remote_log_text(const std::string& text);
