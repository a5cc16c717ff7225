// Sanitizer reports in the output of a process a test started: a program run
// by qel_test_program, a probe. A sanitizer build ends such a process at its
// first report, but its output goes to a file the test deletes, and its exit
// status is not every test's concern; a test fails on the report instead.
#pragma once
#include <string>

// The output from the line of its first sanitizer report to its end; empty
// when it holds none. The report lines are those the sanitizer builds fail a
// test's own output on (QEL_SANITIZER_REPORT_LINES in the top CMakeLists.txt).
std::string qel_sanitizer_report(const std::string& output);

// Adds a test failure that shows the report when `output` holds one;
// `who` names the process ("the program"). True when it did.
bool qel_fail_on_sanitizer_report(const std::string& output, const std::string& who);
