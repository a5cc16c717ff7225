// The timer device (clock, calendar and sun-time events). Until its events
// and time warps are built it is an IO device with a map and no events of
// its own. Main thread only; created and deleted by the start-up owner.
#pragma once
#include "control/qel_iobase.h"

class qel_iotimer : public qel_iobase {
public:
    qel_iotimer() : qel_iobase("timermappings") {}
    std::string get_name() override { return "Timer"; }
    std::string key_to_text(int keyA, int keyB) override { return numeric_key_text(keyA, keyB); }
    void text_to_key(const std::string& text, int& keyA, int& keyB) override
    {
        read_numeric_key(text, keyA, keyB);
    }
    // Posts the "system start" event when the timer maps it; with no timer
    // events there is nothing to post.
    void post_system_start() {}
    // The "Time Warp Setup" dialog; settings under "/io/dialog_timewarp".
    void define_time_warp();
    // Stops a running time warp, otherwise starts one.
    void run_time_warp();
    // The timer's time goes back to now.
    void stop_time_warp();
};
