#include "dialogs/qel_settings_dialogs.h"

#include "core/qel_log.h"

void qel_show_settings_dialog(wxWindow*, const std::string& name)
{
    // One line per dialog, so the log shows which entry ran.
    const std::string what = name == "About" ? std::string("the about box") : "the " + name + " settings dialog";
    qel_log_not_built(what.c_str());
}
