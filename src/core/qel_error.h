// The user-visible error report: one text per call, filtered and limited so a
// failing show can't bury the operator under boxes. Any thread.
//
// Silent while "/stability/" "loglevel" is 0 or "/windows/misc/" "kiosk_mode"
// is on. One text is shown at most five times in a row (the fifth with
// " (last message repeated more than 4 times)"), and at most eleven reports
// per run open a box (the eleventh with " / reported 10 errors, stop
// reporting now"); the reports after those still reach the log window and
// the log (stderr), without a box. "/stability/" "lasterror", "lasterrcount"
// and "allerrcount" keep the state; start-up resets them, so the limits count
// per run. A report made while a qel_report_gathering lives on the same
// thread is kept there instead (qel_report_gathering.h).
#pragma once
#include <string>

// Start-up: "/stability/" lasterrcount and allerrcount to 0, lasterror to
// "noerror".
void qel_reset_error_counters();
// Hands the text to the toolkit's error log. On a worker thread the toolkit
// queues it and the main thread shows it. A null text counts as "".
void qel_report_error(const char* text);
void qel_report_error(const std::string& text);
// Writes the text as an error line to the log window and the log, with no
// box and without counting it among the run's reports: for a failure the
// user is told of in a box of the caller's own. Any thread.
void qel_log_error(const std::string& text);
