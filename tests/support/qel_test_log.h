// A log target that keeps every line it is given, for tests that check what
// the program logged. Install it with wxLog::SetActiveTarget and put the
// previous target back afterwards.
#pragma once
#include <string>
#include <vector>
#include <wx/log.h>

class qel_capture_log : public wxLog {
public:
    std::vector<std::string> lines;

protected:
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override
    {
        lines.push_back(msg.utf8_string());
    }
};

// Captures the error reports (and other log lines) made while it lives.
class qel_report_capture {
public:
    qel_report_capture() : previous_(wxLog::SetActiveTarget(&log_)) {}
    ~qel_report_capture() { wxLog::SetActiveTarget(previous_); }
    qel_report_capture(const qel_report_capture&) = delete;
    qel_report_capture& operator=(const qel_report_capture&) = delete;
    const std::vector<std::string>& lines() const { return log_.lines; }

private:
    qel_capture_log log_;
    wxLog* previous_;
};
