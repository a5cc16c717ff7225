#include "support/qel_test_sanitizer.h"

#include <gtest/gtest.h>

std::string qel_sanitizer_report(const std::string& output)
{
    static const char* const report_lines[] = {
        "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",          "WARNING: ThreadSanitizer",
        "ERROR: ThreadSanitizer",  "ERROR: UndefinedBehaviorSanitizer", "runtime error:",
    };
    size_t first = std::string::npos;
    for (const char* line : report_lines)
        first = std::min(first, output.find(line));
    if (first == std::string::npos)
        return {};
    // From the start of its line: the process id and the source place stand
    // before the words.
    const size_t line_start = output.rfind('\n', first);
    return output.substr(line_start == std::string::npos ? 0 : line_start + 1);
}

bool qel_fail_on_sanitizer_report(const std::string& output, const std::string& who)
{
    std::string report = qel_sanitizer_report(output);
    if (report.empty())
        return false;
    // A report with its stacks is a few kB; a flood of them is cut.
    constexpr size_t shown = 32 * 1024;
    if (report.size() > shown)
        report = report.substr(0, shown) + "\n[... " + std::to_string(report.size() - shown) + " more bytes]";
    ADD_FAILURE() << who << " made a sanitizer report:\n" << report;
    return true;
}
