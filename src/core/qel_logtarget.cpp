#include "core/qel_logtarget.h"

#include "core/qel_globals.h"
#include "core/qel_messagebox.h"
#include "core/qel_main_thread.h"
#include "core/qel_report_gathering.h"

#include <cstring>
#include <wx/app.h>
#include <wx/thread.h>

bool qel_is_log_only(const wxLogRecordInfo& info)
{
    wxUIntPtr value = 0;
    return info.GetNumValue(qel_log_only_key, &value) && value == 1;
}

bool qel_gather_toolkit_error(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info)
{
    // Only this thread's own lines belong to its operation: the toolkit
    // hands other threads' lines over on the main thread later.
    if (level > wxLOG_Error || qel_is_log_only(info) || info.threadId != wxThread::GetCurrentId())
        return false;
    // The toolkit has put the system's reason after the text already.
    return qel_report_gathering::keep(msg.utf8_string());
}

bool qel_error_waits_for_box(const std::string& text)
{
    const wxString line = wxString::FromUTF8(text);
    wxLog* log = wxLog::GetActiveTarget();
    // A chain of chains would be a mistake; a few links are all there are.
    for (int link = 0; log && link < 8; ++link) {
        if (auto* own = dynamic_cast<qel_logtarget*>(log))
            return own->waiting_errors().Index(line) != wxNOT_FOUND;
        auto* chain = dynamic_cast<wxLogChain*>(log);
        log = chain && chain->IsPassingMessages() ? chain->GetOldLog() : nullptr;
    }
    return false;
}

wxString qel_log_formatter::Format(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) const
{
    const char* word = level == wxLOG_Error ? "error:" : level == wxLOG_Warning ? "warning:" : nullptr;
    if (word && msg.Left(std::strlen(word)).Lower() == word)
        return wxLogFormatter::Format(wxLOG_Message, msg, info);  // the time stamp alone
    return wxLogFormatter::Format(level, msg, info);
}

qel_logtarget::qel_logtarget(FILE* out) : wxLogStderr(out)
{
    delete SetFormatter(new qel_log_formatter);
}

void qel_logtarget::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info)
{
    if (qel_gather_toolkit_error(level, msg, info))
        return;
    wxLogStderr::DoLogRecord(level, msg, info);
    if (level == wxLOG_Error && !qel_is_log_only(info))
        errors_.push_back(msg);
}

void qel_logtarget::Flush()
{
    wxLogStderr::Flush();
    if (qel_shutting_down) {
        errors_.clear();
        return;
    }
    // Before the main loop a box would block start-up: keep the errors for
    // the first flush after it. A box already up collects what comes meanwhile.
    if (showing_ || !wxTheApp || !wxTheApp->IsMainLoopRunning() || !qel_is_main_thread())
        return;
    showing_ = true;
    while (!errors_.empty() && !qel_shutting_down) {
        wxString text;
        for (const wxString& line : errors_)
            text += (text.empty() ? "" : "\n") + line;
        errors_.clear();
        qel_messagebox box(nullptr, text, "Error", wxOK);
        box.ShowModal();
    }
    showing_ = false;
}
