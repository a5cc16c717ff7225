#include "show/qel_set.h"

#include "core/qel_configstore.h"
#include "core/qel_log.h"

#include <filesystem>
#include <wx/intl.h>
#include <wx/utils.h>

qel_set::qel_set(int)
    : qel_filesaveable("set", "*.qes", wxGetTranslation("Please Select a Set File").utf8_string())
{
}

void qel_set::load_default_set()
{
    qel_configref config;
    int type = config->get_int("/windows/defaultset/", "type", 1);
    std::string path = config->get_string("/windows/defaultset/", "defaultsetpath", "");
    std::string file = type == 1 ? ".lastset.qes" : type == 2 ? path : std::string();
    std::error_code ec;
    if (!file.empty() && std::filesystem::exists(file, ec))
        qel_log_not_built("loading sets");
}

void qel_set::save_last_set()
{
    qel_configref config;
    // Writing an empty ".lastset.qes" would destroy the last real set, so the
    // placeholder only says it did nothing.
    if (config->get_int("/windows/defaultset/", "type", 1) == 1)
        qel_log_not_built("saving the last set");
}

bool qel_set::load_replacing(const std::string&)
{
    qel_log_not_built("loading sets");
    return false;
}

bool qel_set::save_file(const std::string&)
{
    qel_log_not_built("set files");
    return false;
}

bool qel_set::load_file(const std::string&)
{
    qel_log_not_built("set files");
    return false;
}

void qel_set::clear()
{
    qel_log_not_built("sets");
}

void qel_set::load_with_dialog()
{
    qel_log_not_built("set files");
}

void qel_set::import()
{
    qel_log_not_built("set files");
}

void qel_set::create_patch(int)
{
    qel_log_not_built("patches");
}

int qel_set::track_count_for_modifiers(bool shift, bool ctrl)
{
    if (ctrl)
        return shift ? 3 : 0;
    return shift ? 2 : 1;
}

void qel_set::create_patch_from_drop()
{
    create_patch(track_count_for_modifiers(wxGetKeyState(WXK_SHIFT), wxGetKeyState(WXK_CONTROL)));
}
