// The editor panel's cue playlist. Main thread only, except where said.
#pragma once
#include "core/qel_filesaveable.h"

#include <atomic>
#include <mutex>
#include <string>

class qel_playlist : public qel_filesaveable {
public:
    qel_playlist();
    // The playlist file ("*.qelplaylist"): written and read once playlists are built.
    bool save_file(const std::string& file) override;
    std::string save_unavailable() const override;
    bool load_file(const std::string& file) override;
    void clear();
    void create_from_preloads();

    // The playlist goes back to its start at its next frame. Any thread (the
    // MIDI reader and the OSC dispatch call it).
    void request_rewind();
    bool rewind_requested() const { return rewind_requested_.load(); }
    // The latest external time code, "%02i:%02i:%02i:%02i" (hours, minutes,
    // seconds, frames); the playlist's next frame passes it on. Any thread.
    void set_external_timecode(const std::string& text);
    std::string external_timecode() const;

private:
    std::atomic<bool> rewind_requested_{false};
    mutable std::mutex timecode_mutex_;  // guards external_timecode_
    std::string external_timecode_;
};
