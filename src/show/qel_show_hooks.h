// What the show structure asks of the rooms above it: the dialogs it opens.
// The application fills the table at start-up (qel_install_room_hooks);
// tests fill their own. An empty entry answers "nothing there". Main thread
// only.
#pragma once
#include <functional>

struct qel_show_hooks {
    // Runs the kiosk dialog modally over the main window; true when the
    // operator ended kiosk mode in it. Empty: false, kiosk mode goes on.
    std::function<bool()> run_kiosk_dialog;
};

qel_show_hooks& qel_show_room_hooks();
