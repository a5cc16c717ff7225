// The one set of patches, saved in set files ("*.qes"). A top-level widget;
// main thread only.
#pragma once
#include "core/qel_filesaveable.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <string>

class qel_set : public qel_widget, public qel_filesaveable {
public:
    explicit qel_set(int flag);
    int get_type() override { return qel_type_set; }
    void draw() override { draw_panel_box(); }
    // Replaces the set by the set file; false when it could not be loaded.
    bool load_replacing(const std::string& path);
    // Start-up: loads the last set or the configured default set.
    void load_default_set();
    // Shutdown: keeps the set as ".lastset.qes" when so configured.
    void save_last_set();

    // The set file: written and read once sets are built.
    bool save_file(const std::string& file) override;
    bool load_file(const std::string& file) override;
    // Deletes every patch.
    void clear();
    // Loads a set chosen in a file dialog, keeping the current one on failure.
    void load_with_dialog();
    // Appends the patches of a set chosen in a file dialog.
    void import();
    // A snapshot of n tracks, from the active track backwards, as a new
    // patch. Patches are not built yet: it says so in the log.
    void create_patch(int n);
    // The layer manager dropped on the set or a patch: the track count from
    // the modifier keys (none 1, Shift 2, Ctrl and Shift 3, Ctrl 0).
    void create_patch_from_drop();
    static int track_count_for_modifiers(bool shift, bool ctrl);
};
