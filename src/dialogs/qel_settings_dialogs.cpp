#include "dialogs/qel_settings_dialogs.h"

#include "control/qel_control_globals.h"
#include "control/qel_iodialog.h"
#include "control/qel_iomidi.h"
#include "control/qel_osc.h"
#include "core/qel_configstore.h"
#include "core/qel_log.h"
#include "core/qel_performance_settings.h"
#include "dialogs/qel_dialog_about.h"
#include "dialogs/qel_dialogfilecache.h"
#include "dialogs/qel_dialogmedia.h"
#include "dialogs/qel_dialogperfstab.h"
#include "dialogs/qel_dialogwindows.h"
#include "dialogs/qel_settings_protocol.h"

#include <algorithm>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filename.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

namespace {
// The external IO settings; the event map editor commits its own lines
// while the dialog is open.
void run_io_settings(wxWindow* parent)
{
    qel_IOdialog* dialog = nullptr;
    qel_settings_steps steps;
    steps.name = "IO";
    steps.build = [&](wxWindow* main) { return dialog = new qel_IOdialog(main, wxID_ANY, "External IO Settings"); };
    steps.fill = [&](qel_settings_store&) {
        const std::string filter = g_osc ? g_osc->get_filter_out() : std::string();
        dialog->fill(*qel_configref(), filter, qel_iomidi::list_devices());
    };
    steps.store = [&](qel_settings_store&) { dialog->store(*qel_configref()); };
    qel_run_settings(parent, steps);
}

// The path the program was started with, and its folder.
std::string started_as()
{
    return wxTheApp && wxTheApp->argc > 0 ? wxTheApp->argv[0].utf8_string() : std::string();
}

std::string folder_of(const std::string& program)
{
    wxFileName name(wxString::FromUTF8(program));
    return name.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR).utf8_string();
}

void run_stability_settings(wxWindow* parent)
{
    namespace perf = qel_performance_settings;
    qel_dialogperfstab* d = nullptr;
    qel_settings_steps steps;
    steps.name = "Stability";
    steps.build = [&](wxWindow* main) {
        return d = new qel_dialogperfstab(main, wxID_ANY, "Stability and Performance");
    };
    steps.fill = [&](qel_settings_store& s) {
        const std::string program = started_as();
        d->program_field->SetValue(wxString::FromUTF8(s.get_string("/stability/", "executable", program)));
        d->directory_field->SetValue(
            wxString::FromUTF8(s.get_string("/stability/", "directory", folder_of(program))));
        d->crash_callback->SetValue(s.get_bool("/stability/", "crashmail", true));
        // A level outside the choice (hand-edited) shows as the nearest one.
        d->log_level->SetSelection(std::clamp(s.get_int("/stability/", "loglevel", 1), 0, 3));
        d->watchdog->SetValue(s.get_bool("/stability/", "watchdog", false));
        d->framerate->SetValue(s.get_int(perf::path, perf::framerate_key, perf::framerate_default));
        d->vsync->SetValue(s.get_bool(perf::path, perf::vsync_key, perf::vsync_default));
        d->antialiasing->SetValue(s.get_int(perf::path, "keystone_multisampling_size", 0));
        d->mode->SetSelection(s.get_int(perf::path, perf::mode_key, perf::mode_default) != 0 ? 1 : 0);
        d->rendering->SetSelection(s.get_int(perf::path, "perf_render_nearest_or_linear", 0) != 0 ? 1 : 0);
        d->lookahead->SetValue(s.get_int(perf::path, "video_disk_seconds_loadahead", 8));
        d->scheme->SetSelection(s.get_string("/memory/", "scheme", "fixed") == "fixed" ? 0 : 1);
    };
    // Opening only shows the scheme's amount; the scheme and amount are
    // written when the user changes them and on OK.
    steps.follow = [&](wxCommandEvent& none) {
        d->on_watchdog_toggled(none);
        d->show_memory_scheme();
    };
    steps.store = [&](qel_settings_store& s) {
        s.set_string("/stability/", "executable", d->program_field->GetValue().utf8_string());
        s.set_string("/stability/", "directory", d->directory_field->GetValue().utf8_string());
        s.set_bool("/stability/", "crashmail", d->crash_callback->GetValue());
        s.set_bool("/stability/", "watchdog", d->watchdog->GetValue());
        s.set_int("/stability/", "loglevel", d->log_level->GetSelection());
        s.set_int(perf::path, perf::framerate_key, d->framerate->GetValue());
        s.set_int(perf::path, "keystone_multisampling_size", d->antialiasing->GetValue());
        s.set_bool(perf::path, perf::vsync_key, d->vsync->GetValue());
        s.set_int(perf::path, perf::mode_key, d->mode->GetSelection());
        s.set_int(perf::path, "perf_render_nearest_or_linear", d->rendering->GetSelection());
        s.set_int(perf::path, "video_disk_seconds_loadahead", d->lookahead->GetValue());
        s.set_string("/memory/", "scheme", d->scheme->GetSelection() == 0 ? "fixed" : "relative");
        d->store_memory_amount();
    };
    qel_run_settings(parent, steps);
}

// The windows and start-up settings; the frame does not paint while the
// dialog is up.
void run_windows_settings(wxWindow* parent)
{
    qel_dialogwindows* d = nullptr;
    qel_settings_steps steps;
    steps.name = "Windows";
    steps.no_render = true;
    steps.build = [&](wxWindow* main) { return d = new qel_dialogwindows(main, wxID_ANY, "Output Windows"); };
    steps.fill = [&](qel_settings_store& s) { d->fill(s); };
    steps.store = [&](qel_settings_store& s) { d->store(s); };
    steps.restart_wanted = [&] { return d->restart_wanted(); };
    // A close request the main window may still refuse, as its close box.
    steps.quit = [parent] {
        if (parent)
            parent->Close(false);
    };
    qel_run_settings(parent, steps);
}

// The media settings; part of them is written while the dialog is open.
void run_media_settings(wxWindow* parent)
{
    qel_dialogmedia* d = nullptr;
    qel_settings_steps steps;
    steps.name = "Media";
    steps.no_render = true;
    steps.build = [&](wxWindow* main) { return d = new qel_dialogmedia(main, wxID_ANY, "Media Settings"); };
    steps.fill = [&](qel_settings_store& s) { d->fill(s); };
    steps.store = [&](qel_settings_store& s) { d->store(s); };
    qel_run_settings(parent, steps);
}

// The file cache settings: the dialog fills its tree and list itself; only
// the mode waits for OK.
void run_filecache_settings(wxWindow* parent)
{
    qel_dialogfilecache* d = nullptr;
    qel_settings_steps steps;
    steps.name = "Filecache";
    steps.build = [&](wxWindow* main) { return d = new qel_dialogfilecache(main, wxID_ANY, "File Cache Settings"); };
    steps.fill = [&](qel_settings_store& s) {
        d->fill(s);
        // The file on disk holds what the dialog shows from its first
        // opening on.
        qel_configref()->save_now();
    };
    steps.store = [&](qel_settings_store& s) { d->store(s); };
    qel_run_settings(parent, steps);
}

// The about box keeps only its position; it changes no setting, so it asks
// for no password.
void run_about(wxWindow* parent)
{
    qel_settings_steps steps;
    steps.name = "About";
    steps.password = false;
    steps.build = [](wxWindow* main) { return new qel_dialog_about(main, wxID_ANY, wxEmptyString); };
    qel_run_settings(parent, steps);
}
}  // namespace

void qel_show_settings_dialog(wxWindow* parent, const std::string& name)
{
    if (name == "IO") {
        run_io_settings(parent);
        return;
    }
    if (name == "Stability") {
        run_stability_settings(parent);
        return;
    }
    if (name == "Windows") {
        run_windows_settings(parent);
        return;
    }
    if (name == "Media") {
        run_media_settings(parent);
        return;
    }
    if (name == "Filecache") {
        run_filecache_settings(parent);
        return;
    }
    if (name == "About") {
        run_about(parent);
        return;
    }
    // One line per dialog, so the log shows which entry ran.
    qel_log_not_built(("the " + name + " settings dialog").c_str());
}
