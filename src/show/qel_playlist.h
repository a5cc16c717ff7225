// The editor panel's cue playlist. Main thread only.
#pragma once
#include "core/qel_filesaveable.h"

#include <string>

class qel_playlist : public qel_filesaveable {
public:
    qel_playlist();
    // The playlist file ("*.qelplaylist"): written and read once playlists are built.
    bool save_file(const std::string& file) override;
    bool load_file(const std::string& file) override;
    void clear();
    void create_from_preloads();
};
