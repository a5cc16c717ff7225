#include "show/qel_preloadbank.h"

#include "core/qel_log.h"

bool qel_preloadbank::load()
{
    qel_log_not_built("the preload bank");
    return false;
}

bool qel_preloadbank::save(bool)
{
    qel_log_not_built("the preload bank");
    return false;
}

bool qel_preloadbank::save_as()
{
    qel_log_not_built("the preload bank");
    return false;
}

void qel_preloadbank::clear()
{
    qel_log_not_built("the preload bank");
}

void qel_preloadbank::import_clips()
{
    qel_log_not_built("the preload bank");
}

bool qel_preloadbank::load_path(const std::string&)
{
    qel_log_not_built("preload files");
    return false;
}
