#include "show/qel_preloadbank.h"

#include "core/qel_log.h"

#include <wx/intl.h>

qel_preloadbank::qel_preloadbank()
    : qel_filesaveable("preloadbank", "*.qelpreload", wxGetTranslation("Please Select a Preload File").utf8_string())
{
}

// Nothing writes these files yet: a save asks for no name and says so.
std::string qel_preloadbank::save_unavailable() const
{
    return "saving preload files is not built yet";
}

bool qel_preloadbank::save_file(const std::string&)
{
    qel_log_not_built("preload files");
    return false;
}

bool qel_preloadbank::load_file(const std::string&)
{
    qel_log_not_built("preload files");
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

