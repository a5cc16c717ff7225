#include "show/qel_editor.h"

#include "core/qel_log.h"

#include <wx/intl.h>

qel_editor::qel_editor()
    : qel_filesaveable("packed_showfile", "*.qel", wxGetTranslation("Please Select a Qelvaroth File").utf8_string())
{
}

bool qel_editor::save_file(const std::string&)
{
    qel_log_not_built("packed show files");
    return false;
}

bool qel_editor::load_file(const std::string&)
{
    qel_log_not_built("packed show files");
    return false;
}

bool qel_editor::load_keystone()
{
    qel_log_not_built("keystone files");
    return false;
}

bool qel_editor::load_keystone_file(const std::string&)
{
    qel_log_not_built("keystone files");
    return false;
}

bool qel_editor::save_keystone(bool)
{
    qel_log_not_built("keystone files");
    return false;
}

bool qel_editor::save_keystone_as()
{
    qel_log_not_built("keystone files");
    return false;
}

void qel_editor::show_live_editor_tab()
{
    qel_log_not_built("the editor panel");
}

void qel_editor::enter_kiosk_mode()
{
    qel_log_not_built("the editor's kiosk mode");
}
