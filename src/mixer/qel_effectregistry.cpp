#include "mixer/qel_effectregistry.h"

#include "core/qel_log.h"

qel_effectregistry::qel_effectregistry() = default;

void qel_effectregistry::scan()
{
    qel_log_not_built("effect packs");
}
