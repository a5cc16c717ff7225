// What the DMX device tests share: the IO fixture with a device that a test
// makes once its settings are in place, a listener on it, and frames run
// until a received universe has become events.
#pragma once
#include "qel_io_fixture.h"

#include "control/qel_iodmx.h"

#include <functional>
#include <memory>

class dmx_fixture : public io_fixture {
protected:
    ~dmx_fixture() override { device.reset(); }
    void make_device()
    {
        device = std::make_unique<qel_iodmx>();
        device->add_listener(&heard);
    }
    // Runs frames until the condition holds (at most 5 s).
    bool frames_until(const std::function<bool()>& cond)
    {
        for (int i = 0; i < 500; ++i) {
            device->process();
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Whether channel `channel` was heard set to `value`.
    bool heard_channel(int channel, float value) const
    {
        return std::count(heard.events.begin(), heard.events.end(), heard_event{0, channel, value, 1, 4}) > 0;
    }

    std::unique_ptr<qel_iodmx> device;
    recording_listener heard;
};
