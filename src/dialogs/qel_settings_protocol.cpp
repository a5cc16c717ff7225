/*
 * Takes a settings dialog through one modal run and hands it the store its values come from and go
 * to. qel_run_settings drives the callbacks of qel_settings_steps; on the way qel_settings picks
 * the store and qel_run_modal the way the dialog is shown. Both can be replaced through a static
 * slot, where empty means the standard behaviour. The slots have no lock, and each setter returns
 * the former content so that a caller can put it back.
 */
#include "dialogs/qel_settings_protocol.h"

#include "core/qel_configstore.h"
#include "core/qel_dialog_position.h"
#include "core/qel_globals.h"
#include "core/qel_messagebox.h"
#include "dialogs/qel_password_protector.h"
#include "core/qel_modifier_keys.h"
#include "core/qel_xml.h"

#include <cstdio>
#include <memory>
#include <wx/dialog.h>
#include <wx/event.h>

namespace {
class config_settings : public qel_settings_store {
public:
    int get_int(const std::string& path, const std::string& key, int def) override
    {
        return qel_configref()->get_int(path, key, def);
    }
    bool get_bool(const std::string& path, const std::string& key, bool def) override
    {
        return qel_configref()->get_bool(path, key, def);
    }
    std::string get_string(const std::string& path, const std::string& key, const std::string& def) override
    {
        return qel_configref()->get_string(path, key, def);
    }
    void set_int(const std::string& path, const std::string& key, int value) override
    {
        qel_configref()->set_int(path, key, value);
    }
    void set_bool(const std::string& path, const std::string& key, bool value) override
    {
        qel_configref()->set_bool(path, key, value);
    }
    void set_string(const std::string& path, const std::string& key, const std::string& value) override
    {
        qel_configref()->set_string(path, key, value);
    }
    // Overridden so that doubles go to the configuration store as they are and not through the
    // base class's text form.
    double get_double(const std::string& path, const std::string& key, double def) override
    {
        return qel_configref()->get_double(path, key, def);
    }
    void set_double(const std::string& path, const std::string& key, double value) override
    {
        qel_configref()->set_double(path, key, value);
    }
};

qel_settings_store*& store_slot()
{
    static qel_settings_store* store = nullptr;
    return store;
}

qel_modal_runner& runner_slot()
{
    static qel_modal_runner runner;
    return runner;
}

// Destroys the dialog and clears the flag however the run ends.
struct run_scope {
    // Null until build has returned; deleting null does nothing, so a throw from build leaves just
    // the flag to clear.
    wxDialog* dialog = nullptr;
    bool no_render = false;
    ~run_scope()
    {
        // Modal and closed: gone at once, as one on the stack would be.
        delete dialog;
        if (no_render)
            qel_modal_open = false;
    }
};
}  // namespace

// The default goes to get_string as text, so a missing key is stored in the form set_double
// writes. Seventeen significant digits bring a double back unchanged: 0.1 travels as
// 0.10000000000000001. Text that is no number answers def.
double qel_settings_store::get_double(const std::string& path, const std::string& key, double def)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", def);
    double value = def;
    const std::string stored = get_string(path, key, text);
    if (qel_parse_double_prefix(stored.c_str(), &value) != qel_number_text::number)
        return def;
    return value;
}

void qel_settings_store::set_double(const std::string& path, const std::string& key, double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    set_string(path, key, text);
}

qel_settings_store& qel_settings()
{
    static config_settings config;
    return store_slot() ? *store_slot() : config;
}

// The store is not owned: it has to live as long as it stands in the slot.
qel_settings_store* qel_set_settings_store(qel_settings_store* store)
{
    qel_settings_store* old = store_slot();
    store_slot() = store;
    return old;
}

qel_modal_runner qel_set_modal_runner(qel_modal_runner runner)
{
    qel_modal_runner old = std::move(runner_slot());
    runner_slot() = std::move(runner);
    return old;
}

int qel_run_modal(wxDialog& dialog)
{
    return runner_slot() ? runner_slot()(dialog) : dialog.ShowModal();
}

wxPoint qel_settings_dialog_position(wxWindow* main, const std::string& name)
{
    if (main && qel_ctrl_held())
        return main->GetPosition();
    return qel_dialog_position(name);
}

int qel_run_settings(wxWindow* main, const qel_settings_steps& steps)
{
    if (steps.password && !qel_settings_password_granted())
        return wxID_NONE;
    // Declared before config, so destroyed after it: the configuration use ends first, then the
    // dialog goes, then the flag. The restart question below therefore still runs with the dialog
    // alive.
    run_scope scope;
    if (steps.no_render) {
        qel_modal_open = true;
        scope.no_render = true;
    }
    // build is the one callback called without a test; it must be set and return a dialog, as the
    // result is dereferenced at once.
    scope.dialog = steps.build(main);
    wxDialog& dialog = *scope.dialog;
    // One use of the configuration store for the whole run, so it is neither
    // written nor discarded between the steps.
    qel_configref config;
    qel_settings_store& store = qel_settings();
    if (steps.fill)
        steps.fill(store);
    // Comes after fill, since the dependent controls follow the values just loaded.
    if (steps.follow) {
        wxCommandEvent none(wxEVT_NULL, 0);
        steps.follow(none);
    }
    dialog.Move(qel_settings_dialog_position(main, steps.name));
    const int answer = qel_run_modal(dialog);
    if (answer == wxID_OK) {
        const wxPoint at = dialog.GetPosition();
        const std::string path = "/dialog" + steps.name + "/";
        store.set_int(path, "posx", at.x);
        store.set_int(path, "posy", at.y);
        if (steps.store)
            steps.store(store);
    }
    // Reached after Cancel too, so restart_wanted itself has to tell whether a restart is due.
    if (steps.restart_wanted && steps.restart_wanted() &&
        qel_ask_question("Please restart", "Please restart", wxYES_NO) == wxID_YES && steps.quit)
        steps.quit();
    return answer;
}
