#include "control/qel_osc.h"

#include "core/qel_configstore.h"
#include "core/qel_log.h"

qel_osc::qel_osc()
{
    qel_configref config;
    if (config->get_bool("/osc/", "receive", false))
        qel_log_not_built("OSC");
}
