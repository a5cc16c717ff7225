// The program's base log target, the one the log window passes every line on
// to: each line goes to stderr for the developer, and errors are shown to the
// operator in a message box once the main loop runs (collected, one box per
// flush, like the toolkit's own GUI log). Shutting down, errors only go to
// stderr, so nothing can hold the program open. An error line marked log-only
// (qel_log_error) is written and never boxed.
//
// The toolkit calls it on the main thread (it queues other threads' lines).
#pragma once
#include <cstdio>
#include <string>
#include <wx/log.h>

// The key a log record carries, with the value 1, when it is for the log
// only: written like any error line, never shown in a box.
inline const char* const qel_log_only_key = "qel.log_only";
bool qel_is_log_only(const wxLogRecordInfo& info);

// For the log targets: keeps an error line the toolkit logged on this
// thread in the thread's report gathering (qel_report_gathering.h). True
// when it was kept and must not be written or shown.
bool qel_gather_toolkit_error(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info);

// True when an error line of exactly `text` waits for the next box in the
// program's log target: the active target, or the one it passes lines on
// to (the log window's). Main thread.
bool qel_error_waits_for_box(const std::string& text);

// The line format of the program's log targets (stderr, the log window):
// the toolkit's time stamp and level word ("Error: ", "Warning: "), except
// that a text which begins with its level's word already ("Error: Cannot
// open this media type: ...", as several reports are worded) gets no second
// one. Any thread.
class qel_log_formatter : public wxLogFormatter {
public:
    wxString Format(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) const override;
};

class qel_logtarget : public wxLogStderr {
public:
    // Lines go to `out` (stderr unless a test gives a file).
    explicit qel_logtarget(FILE* out = nullptr);
    void Flush() override;

    // The error lines waiting for the next box.
    const wxArrayString& waiting_errors() const { return errors_; }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    wxArrayString errors_;
    bool showing_ = false;
};
