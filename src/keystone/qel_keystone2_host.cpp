/*
 * Keeps a single non-owning pointer to the current host, null until one is installed.
 */
#include "keystone/qel_keystone2_host.h"

namespace {
qel_keystone2_host* installed_host = nullptr;
}

qel_keystone2_host* qel_keystone_host()
{
    return installed_host;
}

void qel_set_keystone_host(qel_keystone2_host* host)
{
    installed_host = host;
}
