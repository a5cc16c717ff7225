// The one set of patches. A top-level widget; main thread only.
#pragma once
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <string>

#include <string>

class qel_set : public qel_widget {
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

    // The set file ("*.qes").
    bool save(bool overwrite_prompt);
    bool save_as();
    // The file the set is bound to (full path); empty when none.
    std::string get_current_file() const { return std::string(); }
    // Deletes every patch.
    void clear();
    // Loads a set chosen in a file dialog, keeping the current one on failure.
    void load_with_dialog();
    // Appends the patches of a set chosen in a file dialog.
    void import();
};
