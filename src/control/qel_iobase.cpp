#include "control/qel_iobase.h"

#include "core/qel_log.h"

#include <algorithm>
#include <vector>

namespace {
std::vector<qel_iobase*>& devices()
{
    static std::vector<qel_iobase*> list;
    return list;
}
}

qel_iobase::qel_iobase()
{
    devices().push_back(this);
}

qel_iobase::~qel_iobase()
{
    auto& list = devices();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

bool qel_iobase::load_path(const std::string&)
{
    qel_log_not_built("IO mapping files");
    return false;
}

void process_all_io_devices()
{
    for (qel_iobase* d : std::vector<qel_iobase*>(devices()))
        d->process_events();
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
