// Runs one step of a sequence on its own: an exception it throws is logged
// with the step's name and swallowed, so the steps after it still run (the
// shutdown must join every worker thread even when one teardown fails).
// Any thread.
#pragma once
#include <exception>
#include <wx/log.h>

// True when the step ran through.
template <class F>
bool qel_run_guarded(const char* what, F&& step)
{
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        wxLogWarning("%s failed: %s", what, e.what());
    } catch (...) {
        wxLogWarning("%s failed", what);
    }
    return false;
}
