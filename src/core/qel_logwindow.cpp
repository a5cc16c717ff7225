/*
 * Writes log lines into the toolkit's log window and holds that window to a bounded length. A line
 * logged on the main thread is written at once, while one from another thread waits in pending_
 * until flush_pending hands it to write_now, which rebuilds its record. Writes happen under mutex_
 * and are followed by trim. Lines received over OSC pass a level filter first, and the window's
 * save command exports the text it currently holds.
 */
#include "core/qel_logwindow.h"

#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_filesaveable.h"
#include "core/qel_globals.h"
#include "core/qel_messagebox.h"
#include "core/qel_logtarget.h"
#include "core/qel_main_thread.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/thread.h>

qel_logwindow::qel_logwindow(wxWindow* parent, const wxString& title)
    : wxLogWindow(parent, title, false, true)
{
    // SetFormatter hands back the formatter it replaced, and the caller owns it, so it is deleted
    // here.
    delete SetFormatter(new qel_log_formatter);
    if (wxFrame* frame = GetFrame()) {
        frame->SetSize(50, 50, 600, 400);
        // The toolkit's log frame holds one text control with every line.
        for (wxWindow* child : frame->GetChildren())
            if ((text_ = dynamic_cast<wxTextCtrl*>(child)))
                break;
        // Bound handlers come before the frame's own table: its save
        // would truncate the chosen file before writing it.
        frame->Bind(wxEVT_MENU, [this](wxCommandEvent&) { save_lines(); }, wxID_SAVE);
    }
}

std::function<std::string()> qel_logwindow::choose_save_path;

void qel_logwindow::save_lines()
{
    if (!text_)
        return;
    std::string path;
    if (choose_save_path) {
        path = choose_save_path();
    } else {
        qel_modal_scope modal;
        wxFileDialog dialog(GetFrame(), "Save log", wxEmptyString, "log.txt", "*.txt", wxFD_SAVE);
        if (dialog.ShowModal() == wxID_OK)
            path = dialog.GetPath().utf8_string();
    }
    if (path.empty())
        return;
    std::string text;
    if (wxFileExists(wxString::FromUTF8(path))) {
        const int answer = qel_ask_question("Append log to file '" + path + "' (choosing [No] will overwrite it)?",
                                            "Question", wxYES_NO | wxCANCEL);
        // Cancel leaves the file alone; No goes on with text still empty, so the log lines alone
        // replace the content.
        if (answer == wxID_CANCEL)
            return;
        if (answer == wxID_YES) {
            std::ifstream old(path, std::ios::binary);
            std::ostringstream kept;
            if (old)
                kept << old.rdbuf();  // an empty file copies nothing, which is no fault
            if (!old.is_open() || old.bad()) {
                // Written without what it held, the file would lose it.
                qel_save_asked(path, [&](std::string& problem) {
                    problem = path + " could not be read to add the log to it; not replaced";
                    return false;
                });
                return;
            }
            // The old content goes in front, since the export below writes one complete text
            // rather than adding to the file.
            text = kept.str();
        }
    }
    const int lines = text_->GetNumberOfLines();
    for (int i = 0; i < lines; ++i)
        text += text_->GetLineText(i).utf8_string() + "\n";
    qel_export_asked(path, text);
}

qel_logwindow::~qel_logwindow() = default;

void qel_logwindow::write_now(wxLogLevel level, const wxString& msg, int64_t time_ms, bool log_only,
                              std::uint64_t thread_id)
{
    wxLogRecordInfo info;
    info.timestampMS = time_ms;
    // Whole seconds cut from the milliseconds: 1500 gives 1.
    info.timestamp = static_cast<time_t>(time_ms / 1000);
    // A queued line stays the line of the thread that logged it: it belongs
    // to no operation the main thread is running now.
    if (thread_id != 0)
        info.threadId = static_cast<wxThreadIdType>(thread_id);
    if (log_only)
        info.StoreValue(qel_log_only_key, 1);
    // Calls the base directly, not this class's override, which would offer the line to the
    // gathering or queue it again.
    wxLogWindow::DoLogRecord(level, msg, info);
    trim();
}

void qel_logwindow::trim()
{
    if (!text_)
        return;
    const int lines = text_->GetNumberOfLines();
    // With 4000 kept and 500 slack, 4500 lines stay untouched; at 4501 the first 501 go and 4000
    // remain.
    if (lines <= kept_lines + trim_slack)
        return;
    const long end = text_->XYToPosition(0, lines - static_cast<int>(kept_lines));
    if (end > 0)
        text_->Remove(0, end);
}

void qel_logwindow::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info)
{
    // The toolkit hands other threads' lines over on the main thread, still
    // marked with the thread that logged them.
    if (info.threadId == wxThread::GetMainId() && wxThread::IsMain()) {
        // Gathering comes before the lock and the write: a line it keeps must reach neither the
        // window nor the next target.
        if (qel_gather_toolkit_error(level, msg, info))
            return;
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        wxLogWindow::DoLogRecord(level, msg, info);
        trim();
        return;
    }
    pending_.push({level, msg.utf8_string(), static_cast<int64_t>(info.timestampMS), qel_is_log_only(info),
                   static_cast<std::uint64_t>(info.threadId)});
}

void qel_logwindow::flush_pending()
{
    // Held over the whole flush; being recursive, it lets a line logged on this thread during a
    // write enter DoLogRecord without deadlock.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    pending_.flush([this](const qel_pending_log::entry& line) {
        write_now(line.level, wxString::FromUTF8(line.text), line.time_ms, line.log_only, line.thread_id);
    });
}

void qel_logwindow::log_with_level_prefix(const std::string& line)
{
    int configured = 0;
    {
        qel_configref config;
        configured = config->get_int("/stability/", "loglevel", 1);
    }
    // At zero the line is ignored entirely, so even level 0 does not show the window.
    if (configured == 0)
        return;
    static const std::string word = "loglevel";
    if (line.compare(0, word.size(), word) != 0)
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A line that ends right after the word yields '\0', which is no digit and so counts as
    // malformed.
    const char digit = line.size() > word.size() ? line[word.size()] : '\0';
    if (!std::isdigit(static_cast<unsigned char>(digit))) {
        write_now(wxLOG_Status, "ERROR: malformed loglevel", 0);
        return;
    }
    const long n = digit - '0';
    if (n > 2) {
        write_now(wxLOG_Status, wxString::Format("ERROR: out-of-range loglevel %ld", n), 0);
        return;
    }
    // A setting of 2 writes levels 0 and 1: "loglevel1abc" appears as "abc", while "loglevel2abc"
    // is left out.
    if (configured >= n + 1)
        write_now(wxLOG_Status, wxString::FromUTF8(line.substr(word.size() + 1)), 0);
    if (n == 0 && qel_is_main_thread())
        Show(true);
}
