#include "core/qel_pending_log.h"

void qel_pending_log::push(entry line)
{
    if (stopped())
        return;
    queue_.push_front(std::move(line));
}
