#include "core/qel_pending_log.h"

#include <wx/log.h>

void qel_pending_log::push(entry line)
{
    if (stopped())
        return;
    queue_.push(std::move(line));
}

qel_pending_log::entry qel_pending_log::dropped_note(size_t dropped) const
{
    // A plain message: an error-level line would open the error box.
    return {wxLOG_Message,
            "--- " + std::to_string(dropped) + " log lines dropped: more than " +
                std::to_string(queue_.capacity()) + " waited for one frame",
            last_time_ms_};
}
