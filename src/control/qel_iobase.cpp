#include "control/qel_iobase.h"

#include "core/qel_globals.h"
#include "core/qel_log.h"
#include "widgets/qel_route.h"
#include "control/qel_control_globals.h"

#include <algorithm>
#include <vector>

namespace {
// The last value of a key pair on a device; 0 without the device.
double device_value(qel_iobase* device, double a, double b)
{
    return device ? device->io_value(static_cast<int>(a), static_cast<int>(b)) : 0.0;
}
}

void qel_install_route_device_functions()
{
    qel_route_device_functions f;
    f.midi = [](double a, double b) { return device_value(g_iomidi, a, b); };
    f.keyboard = [](double a, double b) { return device_value(g_iokeyboard, a, b); };
    f.dmx = [](double channel) { return device_value(g_iodmx, 0.0, channel); };
    qel_set_route_device_functions(f);
}

qel_iobase::qel_iobase() = default;

qel_iobase::~qel_iobase() = default;

void qel_iobase::send_to_receiver_key(const std::string& receiver, float value)
{
    const auto it = receiver_index_.find(receiver);
    if (it != receiver_index_.end())
        send_value(it->second.first, it->second.second, value);
}

bool qel_iobase::load_path(const std::string&)
{
    qel_log_not_built("IO mapping files");
    return false;
}

void simulate_event(const std::string& text)
{
    if (!text.empty())
        qel_log_not_built("simulated IO events");
}

void qel_iokeyboard::key_event(const wxKeyEvent&, bool)
{
    qel_log_not_built("keyboard IO events");
}

void qel_iotimer::define_time_warp()
{
    qel_log_not_built("time warps");
}

void qel_iotimer::run_time_warp()
{
    qel_log_not_built("time warps");
}

void qel_iotimer::stop_time_warp()
{
    qel_log_not_built("time warps");
}
