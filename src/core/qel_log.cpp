/*
 * Logs a feature's name only the first time, using a locked set, and releases the lock before
 * logging.
 */
#include "core/qel_log.h"

#include <mutex>
#include <set>
#include <string>
#include <wx/log.h>

void qel_log_not_built(const char* feature)
{
    static std::mutex mutex;
    static std::set<std::string> said;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!said.insert(feature).second)
            return;
    }
    wxLogWarning("%s: not built yet", feature);
}
