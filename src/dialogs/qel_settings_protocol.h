// The one sequence every Settings entry runs: the settings password, the
// no-render flag for the dialogs that need it, building the dialog, filling
// it from the settings (every missing key gets its default), letting its
// dependent controls follow, opening it at its remembered position (the main
// window's while Ctrl is held), the modal run, and on OK the position
// ("posx", then "posy" under "/dialog" + name + "/") and then the dialog's
// values; then the restart question where a dialog asks for it. Cancel or
// the close box store nothing.
//
// Main thread only.
#pragma once
#include <functional>
#include <string>
#include <wx/gdicmn.h>

class wxCommandEvent;
class wxDialog;
class wxWindow;

// What the settings dialogs read and write: the configuration store, or in
// tests one that records the accesses. A read that finds no value stores
// and answers its default, as the configuration store does.
class qel_settings_store {
public:
    virtual ~qel_settings_store() = default;
    virtual int get_int(const std::string& path, const std::string& key, int def) = 0;
    virtual bool get_bool(const std::string& path, const std::string& key, bool def) = 0;
    virtual std::string get_string(const std::string& path, const std::string& key, const std::string& def) = 0;
    virtual void set_int(const std::string& path, const std::string& key, int value) = 0;
    virtual void set_bool(const std::string& path, const std::string& key, bool value) = 0;
    virtual void set_string(const std::string& path, const std::string& key, const std::string& value) = 0;
    // Doubles travel as text unless a store keeps them itself.
    virtual double get_double(const std::string& path, const std::string& key, double def);
    virtual void set_double(const std::string& path, const std::string& key, double value);
};

// The store the dialogs use: the configuration store unless one was put in
// its place. Put one (null: back to the configuration store); returns the
// one before.
qel_settings_store& qel_settings();
qel_settings_store* qel_set_settings_store(qel_settings_store* store);

// How a settings dialog is run: ShowModal, by default. Tests work the dialog
// and answer instead; returns the one before.
using qel_modal_runner = std::function<int(wxDialog& dialog)>;
qel_modal_runner qel_set_modal_runner(qel_modal_runner runner);
int qel_run_modal(wxDialog& dialog);

struct qel_settings_steps {
    // The position name: "/dialog" + name + "/".
    std::string name;
    bool password = true;
    // Set the no-render flag while the dialog is up (media and windows).
    bool no_render = false;
    // Makes the dialog as a child of the main window; the run destroys it.
    std::function<wxDialog*(wxWindow* main)> build;
    // Fills every control from the store.
    std::function<void(qel_settings_store& store)> fill;
    // The dependent-control handlers, called with an empty command event.
    std::function<void(wxCommandEvent& none)> follow;
    // On OK, after the position: every value, in the dialog's order.
    std::function<void(qel_settings_store& store)> store;
    // Whether the dialog asks for a restart, and what Yes to that runs.
    std::function<bool()> restart_wanted;
    std::function<void()> quit;
};

// Runs the sequence. Answers how the dialog was closed (wxID_OK,
// wxID_CANCEL, ...), or wxID_NONE when the password kept it closed.
int qel_run_settings(wxWindow* main, const qel_settings_steps& steps);

// Where the settings dialog `name` opens: the main window's position while
// Ctrl is held, otherwise the one remembered for it.
wxPoint qel_settings_dialog_position(wxWindow* main, const std::string& name);
