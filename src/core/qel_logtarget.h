// The program's base log target, the one the log window passes every line on
// to: each line goes to stderr for the developer, and errors are shown to the
// operator in a message box once the main loop runs (collected, one box per
// flush, like the toolkit's own GUI log). Shutting down, errors only go to
// stderr, so nothing can hold the program open.
//
// The toolkit calls it on the main thread (it queues other threads' lines).
#pragma once
#include <wx/log.h>

class qel_logtarget : public wxLogStderr {
public:
    qel_logtarget();
    void Flush() override;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    wxArrayString errors_;
    bool showing_ = false;
};
