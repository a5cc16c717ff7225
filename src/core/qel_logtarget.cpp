#include "core/qel_logtarget.h"

#include "core/qel_globals.h"
#include "core/qel_messagebox.h"
#include "core/qel_main_thread.h"

#include <wx/app.h>

qel_logtarget::qel_logtarget() = default;

void qel_logtarget::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info)
{
    wxLogStderr::DoLogRecord(level, msg, info);
    if (level == wxLOG_Error)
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
