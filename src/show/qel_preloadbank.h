// The editor panel's preload bank. Main thread only.
#pragma once
#include "core/qel_filesaveable.h"

#include <cstddef>
#include <string>

class qel_widget;

class qel_preloadbank : public qel_filesaveable {
public:
    qel_preloadbank();
    // The preload file file ("*.qelpreload"): written and read once preload files are built.
    bool save_file(const std::string& file) override;
    std::string save_unavailable() const override;
    bool load_file(const std::string& file) override;
    // Every place's clip gets the media "null".
    void clear();
    // Loads files chosen in a dialog into consecutive places.
    void import_clips();
    // The places, left to right and top to bottom; no places yet.
    size_t place_count() const { return 0; }
    // The preload clip of a place; null outside the places.
    qel_widget* place_clip(size_t) { return nullptr; }
};
