// The one tabbed editor panel: preload bank, playlist, keystone stage, and
// the packed show file ("*.qel") it is saved in. A top-level widget; main thread only.
#pragma once
#include "core/qel_filesaveable.h"
#include "core/qel_log.h"
#include "show/qel_playlist.h"
#include "show/qel_preloadbank.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

class qel_cached_media;

#include <string>

class qel_editor : public qel_widget, public qel_filesaveable {
public:
    qel_editor();
    int get_type() override { return qel_type_editor; }
    void draw() override { draw_panel_box(); }
    // The kiosk cover over the interface; there is no kiosk mode until the
    // show structure is built, so nothing is drawn.
    void draw_kiosk_overlay() {}

    // Takes a clip from the clip pool for the media (none for null) and adds
    // it to the live clips. Clips are not part of the program yet.
    void new_clip_for_media(qel_cached_media* media)
    {
        (void)media;
        qel_log_not_built("clips");
    }

    // The packed show: written and read once packed shows are built.
    bool save_file(const std::string& file) override;
    bool load_file(const std::string& file) override;

    // The keystone stage's file.
    bool load_keystone();
    // Loads the keystone file at path into the keystone stage.
    bool load_keystone_file(const std::string& path);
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
