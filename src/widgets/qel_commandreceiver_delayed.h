// A command receiver that holds a received value back for a fixed time and
// hands only the last value of a burst on, `delay` ms after it arrived. The
// receiver sees the value as received (e.g. 2.0); the widget keeps it
// clamped. Main thread only: it sits in the registry's update set for its
// whole life and hands on from update().
#pragma once
#include "widgets/qel_commandreceiver.h"

class qel_commandreceiver_delayed : public qel_commandreceiver {
public:
    // Throws "No strong pointer yet" without a widget registry.
    explicit qel_commandreceiver_delayed(int delay_ms);

    // Hands on a pending value once the delay has passed, then the base update.
    void update() override;
    // Arms the receiver with v at the current program clock; nothing changes
    // or is reported yet.
    void set_value(float v) override;
    // No argument arms with 1.0; a float or int argument (after the first one
    // when text is not empty) arms with it; anything else, NaN and infinity
    // included, returns false and leaves the receiver as it was.
    bool handle_osc_message(const std::vector<qel_osc_argument>& args, const std::string& text) override;

    bool is_armed() const { return armed; }
    float get_pending() const { return pending; }

private:
    int stamp = 0;  // program clock ms of the last value received
    int delay = 0;  // ms
    float pending = 0.0f;
    bool armed = false;
};
