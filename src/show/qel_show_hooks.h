// What the show structure asks of the rooms above it: the dialogs it opens.
// The application fills the table at start-up (qel_install_room_hooks);
// tests fill their own. An empty entry answers "nothing there". Main thread
// only.
#pragma once
#include <functional>
#include <string>

struct qel_show_hooks {
    // Runs the kiosk dialog modally over the main window; true when the
    // operator ended kiosk mode in it. Empty: false, kiosk mode goes on.
    std::function<bool()> run_kiosk_dialog;
    // The main window's title: marked saved (true) or modified (false), and
    // the file it names. Empty: the title stays.
    std::function<void(bool saved)> update_title;
    std::function<void(const std::string& file)> set_current_file;
    // The File menu's "Open Movie", posted to the main window (it runs
    // after the current event). Empty: nothing.
    std::function<void()> post_open_movie;
    // The media manager's "Open Media" dialog. Empty: nothing.
    std::function<void()> open_media_dialog;
};

qel_show_hooks& qel_show_room_hooks();
