// The editor panel's cue playlist. Main thread only.
#pragma once

class qel_playlist {
public:
    // The playlist file ("*.qelplaylist").
    bool load();
    bool save(bool overwrite_prompt);
    bool save_as();
    void clear();
    void create_from_preloads();
};
