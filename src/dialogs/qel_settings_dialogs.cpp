#include "dialogs/qel_settings_dialogs.h"

#include "core/qel_log.h"

void qel_show_settings_dialog(wxWindow*, const std::string& name)
{
    qel_log_not_built(name == "About" ? "the about box" : "the settings dialogs");
}
