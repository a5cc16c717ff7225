// The one tabbed editor panel: preload bank, playlist, keystone stage, and
// the packed show file. A top-level widget; main thread only.
#pragma once
#include "show/qel_playlist.h"
#include "show/qel_preloadbank.h"
#include "widgets/qel_widget.h"

#include <string>

class qel_editor : public qel_widget {
public:
    qel_editor() = default;

    // The packed show file ("*.qel").
    bool load();
    bool save(bool overwrite_prompt);
    bool save_as();
    // The file the packed show is bound to (full path); empty when none.
    std::string get_current_file() const { return std::string(); }

    // The keystone stage's file.
    bool load_keystone();
    bool save_keystone(bool overwrite_prompt);
    bool save_keystone_as();

    void show_live_editor_tab();
    void enter_kiosk_mode();

    qel_preloadbank& preloadbank() { return preloadbank_; }
    qel_playlist* playlist() { return &playlist_; }

private:
    qel_preloadbank preloadbank_;
    qel_playlist playlist_;
};
