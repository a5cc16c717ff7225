/*
 * Collects run counts, failures and wall times for named frame steps, matching names by their text
 * in a small vector. A step's failure is recorded first and its time afterwards, so a failed run
 * still counts as a run and adds its time.
 */
#include "core/qel_frame_steps.h"

#include <algorithm>
#include <exception>
#include <wx/log.h>

qel_frame_steps::figure& qel_frame_steps::entry(const char* name)
{
    for (figure& f : figures_)
        if (f.name == name)
            return f;
    figures_.push_back(figure{name});
    return figures_.back();
}

void qel_frame_steps::note(const char* name, double ms)
{
    figure& f = entry(name);
    ++f.runs;
    f.total_ms += ms;
    f.max_ms = std::max(f.max_ms, ms);
}

void qel_frame_steps::failed(const char* name, const char* what)
{
    figure& f = entry(name);
    // The test itself raises the count, so only a step's first failure since the last reset
    // reaches the log.
    if (f.failures++ == 0) {
        if (what)
            wxLogWarning("frame step %s failed: %s", name, what);
        else
            wxLogWarning("frame step %s failed", name);
    }
}

std::vector<qel_frame_steps::figure> qel_frame_steps::slowest(size_t n) const
{
    std::vector<figure> sorted = figures_;
    // Stable, so steps with equal totals keep the order in which they were first recorded.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const figure& a, const figure& b) { return a.total_ms > b.total_ms; });
    if (sorted.size() > n)
        sorted.resize(n);
    return sorted;
}

void qel_frame_steps::log_slowest(size_t n) const
{
    for (const figure& f : slowest(n)) {
        wxLogMessage("frame step %s: %lld runs, %.3f ms in all, %.3f ms at most, %lld failed", f.name,
                     static_cast<long long>(f.runs), f.total_ms, f.max_ms, static_cast<long long>(f.failures));
    }
}
