// The log window "QEL Log Window": writes the lines logged on the main thread
// at once and keeps the lines other threads logged until the frame's flush
// (at most 999 per run and 1000 waiting at a time, see qel_pending_log). It
// also filters the level-prefixed lines other machines send over OSC. Every
// line is passed on to the target that was active before it.
//
// Created by start-up, hidden, with the main window as parent; the
// application deletes it at exit. DoLogRecord may be called on any thread;
// flush_pending, show and log_with_level_prefix on the main thread only.
#pragma once
#include "core/qel_pending_log.h"

#include <functional>
#include <mutex>
#include <string>
#include <wx/log.h>

class wxTextCtrl;

class qel_logwindow : public wxLogWindow {
public:
    // The window keeps the newest kept_lines lines: a show that runs for
    // days must not grow it without end. It trims once trim_slack lines more
    // have come, so trimming is rare.
    static constexpr long kept_lines = 4000;
    static constexpr long trim_slack = 500;

    qel_logwindow(wxWindow* parent, const wxString& title);
    ~qel_logwindow() override;

    // Once per rendered frame: writes the queued lines, oldest first.
    void flush_pending();
    // One line received over OSC: "loglevel" + digit N + text. Written when
    // "/stability/" "loglevel" >= N + 1; level 0 also shows the window.
    void log_with_level_prefix(const std::string& line);

    // The window's "Save As...": the person picks a file, and when it
    // exists, whether to add the lines to its end (Yes) or to replace it
    // (No). The file is written whole through the crash-safe writer, so a
    // failure keeps the file as it was, and is answered in a box naming
    // the file and the reason. The toolkit's own save would write in place.
    void save_lines();
    // The file dialog behind save_lines (tests answer it): the chosen path,
    // empty on cancel. Empty function: the toolkit's save dialog.
    static std::function<std::string()> choose_save_path;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    // thread_id: of the thread that logged the line; log_only: an error line
    // that opens no box (qel_log_error).
    void write_now(wxLogLevel level, const wxString& msg, int64_t time_ms, bool log_only = false,
                   std::uint64_t thread_id = 0);
    // Drops the oldest lines beyond kept_lines. Under the mutex.
    void trim();

    wxTextCtrl* text_ = nullptr;  // the toolkit window's text, found once

    std::recursive_mutex mutex_;  // guards every write into the window
    qel_pending_log pending_;     // locks itself: a worker's push never waits on a flush
};
