// The editor panel's cue playlist. Main thread only.
#pragma once
#include <string>

class qel_playlist {
public:
    // The playlist file ("*.qelplaylist").
    bool load();
    // Loads the playlist file at path (a showfile member).
    bool load_path(const std::string& path);
    bool save(bool overwrite_prompt);
    bool save_as();
    void clear();
    void create_from_preloads();
};
