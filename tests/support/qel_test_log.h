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
