#include "dialogs/qel_settings_dialogs.h"

#include "control/qel_control_globals.h"
#include "control/qel_iodialog.h"
#include "control/qel_iomidi.h"
#include "control/qel_osc.h"
#include "core/qel_configstore.h"
#include "core/qel_dialog_position.h"
#include "core/qel_log.h"
#include "dialogs/qel_dialog_about.h"
#include "dialogs/qel_password_protector.h"

namespace {
// Builds, fills, runs and on OK stores the external IO settings. The event
// map editor commits its own lines while the dialog is open.
void run_io_settings(wxWindow* parent)
{
    if (!qel_settings_password_granted())
        return;
    qel_IOdialog dialog(parent, wxID_ANY, "External IO Settings");
    qel_configref config;
    const std::string filter = g_osc ? g_osc->get_filter_out() : std::string();
    dialog.fill(*config, filter, qel_iomidi::list_devices());
    dialog.Move(qel_dialog_position("IO"));
    if (dialog.ShowModal() != wxID_OK)
        return;
    qel_store_dialog_position("IO", dialog.GetPosition());
    dialog.store(*config);
}

// The about box keeps only its position; it changes no setting, so it asks
// for no password.
void run_about(wxWindow* parent)
{
    qel_dialog_about dialog(parent, wxID_ANY, wxEmptyString);
    qel_configref config;
    dialog.Move(qel_dialog_position("About"));
    if (dialog.ShowModal() == wxID_OK)
        qel_store_dialog_position("About", dialog.GetPosition());
}
}  // namespace

void qel_show_settings_dialog(wxWindow* parent, const std::string& name)
{
    if (name == "IO") {
        run_io_settings(parent);
        return;
    }
    if (name == "About") {
        run_about(parent);
        return;
    }
    // One line per dialog, so the log shows which entry ran.
    qel_log_not_built(("the " + name + " settings dialog").c_str());
}
