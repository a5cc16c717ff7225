// The editor panel's preload bank. Main thread only.
#pragma once
#include <string>

class qel_preloadbank {
public:
    // The preload file ("*.qelpreload").
    bool load();
    // Loads the preload file at path (a showfile member).
    bool load_path(const std::string& path);
    bool save(bool overwrite_prompt);
    bool save_as();
    // Every place's clip gets the media "null".
    void clear();
    // Loads files chosen in a dialog into consecutive places.
    void import_clips();
};
