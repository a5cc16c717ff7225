#include "control/qel_iotimer.h"

#include "core/qel_log.h"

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
