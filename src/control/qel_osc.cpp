#include "control/qel_osc.h"

#include "core/qel_configstore.h"
#include "core/qel_log.h"

qel_osc::qel_osc()
{
    qel_configref config;
    if (config->get_bool("/osc/", "receive", false))
        qel_log_not_built("OSC");
}

bool qel_osc::send_reply(const std::string& packet)
{
    {
        qel_configref config;
        if (!config->get_bool("/osc/", "sendingreply", false))
            return false;
    }
    if (!reply_sink_)
        return false;
    reply_sink_(packet);
    return true;
}
