// The OSC controller. Created and deleted on the main thread; poll runs once
// per drawn frame.
#pragma once

class qel_osc {
public:
    qel_osc();
    ~qel_osc() = default;
    qel_osc(const qel_osc&) = delete;
    qel_osc& operator=(const qel_osc&) = delete;
    // Dispatches received packets and sends the per-frame messages.
    void poll() {}
};
