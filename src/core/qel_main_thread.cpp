#include "core/qel_main_thread.h"

#include <atomic>
#include <thread>

namespace {
// Written by start-up, read by every thread; atomic so a late record is not a
// data race with a worker asking.
std::atomic<std::thread::id>& main_thread_id()
{
    static std::atomic<std::thread::id> id{std::this_thread::get_id()};
    return id;
}

// Static initialisation runs on the thread that then runs main().
const bool recorded_at_load = (main_thread_id(), true);
}

void qel_record_main_thread()
{
    main_thread_id().store(std::this_thread::get_id());
}

bool qel_is_main_thread()
{
    return std::this_thread::get_id() == main_thread_id().load();
}
