#include "core/qel_error.h"

#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "core/qel_logtarget.h"
#include "core/qel_main_thread.h"
#include "core/qel_remote_log.h"
#include "core/qel_report_gathering.h"

#include <mutex>
#include <wx/log.h>
#include <wx/thread.h>

namespace {
const char* const stability = "/stability/";

// Guards the read-modify-write of the counters, so reports from several
// threads count each one.
std::mutex& report_mutex()
{
    static std::mutex m;
    return m;
}

void hand_over(const std::string& message, bool last_one)
{
    const wxString text = wxString::FromUTF8(message);
    // The flag is main-thread state; a worker's line is queued by the toolkit
    // and shown later by the main thread anyway.
    const bool main_thread = qel_is_main_thread();
    const bool was_modal = qel_modal_open;
    if (main_thread)
        qel_modal_open = true;
    if (last_one)
        wxLogError("%s %s", text, " / reported 10 errors, stop reporting now");
    else
        wxLogError("%s", text);
    if (main_thread)
        qel_modal_open = was_modal;
}
}

void qel_log_error(const std::string& text)
{
    if (!wxLog::IsLevelEnabled(wxLOG_Error, wxLOG_COMPONENT))
        return;
    wxLogger logger(wxLOG_Error, __FILE__, __LINE__, __func__, wxLOG_COMPONENT);
    logger.Store(qel_log_only_key, 1).Log("%s", wxString::FromUTF8(text));
}

void qel_reset_error_counters()
{
    qel_configref config;
    config->set_int(stability, "lasterrcount", 0);
    config->set_int(stability, "allerrcount", 0);
    config->set_string(stability, "lasterror", "noerror");
}

void qel_report_error(const std::string& text)
{
    // Part of an operation that will say once what went wrong.
    if (qel_report_gathering::keep(text))
        return;
    // What another machine started is its own affair: a log line, neither
    // a box nor one of the run's reports.
    if (qel_remote_cause::log(text))
        return;
    std::lock_guard<std::mutex> lock(report_mutex());
    qel_configref config;
    if (config->get_int(stability, "loglevel", 1) == 0)
        return;
    if (config->get_bool("/windows/misc/", "kiosk_mode", false))
        return;
    // A box names each failure once: a text already waiting for it (one
    // missing movie met by a bank place and by every layer that plays it)
    // adds nothing there, nor to the log, and spends none of the run's
    // reports. Once that box has shown, the text is reported again.
    if (qel_is_main_thread() && qel_error_waits_for_box(text))
        return;

    const int run_length = config->get_int(stability, "lasterrcount", 0);
    const int total = config->get_int(stability, "allerrcount", 0);
    const std::string last = config->get_string(stability, "lasterror", "noerror");

    int n = 0;
    bool shown = true;
    if (text == last) {
        n = run_length + 1;
        shown = n <= 4;
    }
    if (shown) {
        std::string message = text;
        if (n == 4)
            message += " (last message repeated more than 4 times)";
        // The boxes are spent, not the log: whoever looks later still finds
        // what failed.
        if (total <= 10)
            hand_over(message, total == 10);
        else
            qel_log_error(message);
    }

    config->set_string(stability, "lasterror", text);
    config->set_int(stability, "lasterrcount", n);
    config->set_int(stability, "allerrcount", total + 1);
}

void qel_report_error(const char* text)
{
    qel_report_error(std::string(text ? text : ""));
}
