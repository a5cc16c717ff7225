// The user-visible error report.
#pragma once
#include <string>

// Start-up: "/stability/" lasterrcount and allerrcount to 0, lasterror to
// "noerror".
void qel_reset_error_counters();
// Reports an error to the user and records it under "/stability/".
void qel_report_error(const std::string& text);
