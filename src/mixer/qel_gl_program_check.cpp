/*
 * Turns a driver's shader log into the text an operator reads, quoting the source lines the log
 * complains about. Each log line is tried against two error forms, and the numbers found become an
 * ordered set of 0-based indices. The report builder then walks the source once and prints the
 * lines in that set.
 */
#include "mixer/qel_gl_program_check.h"

#include "core/qel_helpers.h"

#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>
#include <vector>

namespace {
// A decimal number at the start of text after blanks; false when there is
// none. What follows the digits is not looked at.
bool leading_number(const std::string& text, long& n)
{
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    // strtol would also take a sign, so a digit is required first; the cast keeps isdigit defined
    // for negative chars.
    if (!std::isdigit(static_cast<unsigned char>(*begin)))
        return false;
    char* end = nullptr;
    n = std::strtol(begin, &end, 10);
    return end != begin;
}

// "ERROR: 0:12: message": the third ':'-separated field.
bool error_colon_line(const std::string& line, long& n)
{
    const std::vector<std::string> fields = qel_split(line, ':');
    return fields.size() >= 3 && leading_number(fields[2], n);
}

// Mesa: "0:12(45): error: message" (source, line, column).
bool mesa_error_line(const std::string& line, long& n)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return false;
    long source = 0;
    if (!leading_number(line.substr(0, colon), source))
        return false;
    const size_t open = line.find('(', colon);
    // Looking for "): error" leaves out Mesa's warnings. In "0:12(45): error: x" the colon is at 1
    // and the "(" at 4, so two characters from 2 give "12".
    const size_t close = line.find("): error", colon);
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    return leading_number(line.substr(colon + 1, open - colon - 1), n);
}

// The 0-based source line indices the log names.
std::set<long> failing_lines(const std::string& log)
{
    std::set<long> lines;
    const bool error_form = log.find("ERROR") != std::string::npos;
    for (const std::string& line : qel_split(log, '\n')) {
        if (line.empty())
            continue;
        long n = 0;
        if ((error_form && error_colon_line(line, n)) || mesa_error_line(line, n))
            lines.insert(n - 1);
    }
    return lines;
}
}

std::string qel_shader_report(const std::string& context, const std::string& log, const std::string& source)
{
    std::string report = "Qelvaroth Shader Load Error:\n\n" + log + "\n\nin shader " + context +
                         ".fxpack\n\n---------------------\n\n";
    const std::set<long> wanted = failing_lines(log);
    if (wanted.empty() || source.empty())
        return report;
    const std::vector<std::string> lines = qel_split(source, '\n');
    for (long i = 0; i < static_cast<long>(lines.size()); ++i) {
        if (wanted.count(i))
            report += "(" + std::to_string(i + 1) + ")\t\t" + lines[static_cast<size_t>(i)] + "\n";
    }
    return report;
}
