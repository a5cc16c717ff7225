/*
 * Polls a condition against a steady clock, with the time limit multiplied by the build's time
 * scale.
 */
#include "support/qel_test_time.h"

#include <thread>

bool qel_test_wait_for(const std::function<bool()>& cond, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout * qel_test_time_scale();
    for (;;) {
        if (cond())
            return true;
        // Checked after cond(), so even a zero timeout gets one try.
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool qel_test_frames_keep_pace()
{
    return qel_test_time_scale() == 1;
}
