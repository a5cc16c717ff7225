// The one generator panel (bottom left) with the status line.
// A top-level widget; main thread only, except audio_callback. Until external
// control is built it shows its region and the status line (hover labels)
// only.
#pragma once
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class qel_linksunten : public qel_widget {
public:
    // While the panel lives, the sound input's first channel comes to
    // audio_callback.
    qel_linksunten();
    ~qel_linksunten() override;
    int get_type() override { return qel_type_linksunten; }

    // One block of the first input channel, on the audio stream's callback
    // thread. The analysis into analyser channels is not built yet: the panel
    // only counts the blocks it hears.
    static void audio_callback(const int16_t* samples, size_t frames);
    int64_t blocks_heard() const { return blocks_heard_.load(); }
    void draw() override;
    void set_status_text(const std::string& text) { status_ = text; }
    const std::string& status_text() const { return status_; }

    // MIDI clock: the MIDI reader thread adds the time stamp (ms) of every
    // clock message; the last 24 are kept, one beat's worth. Any thread.
    void add_clock_tick(float timestamp_ms);
    std::vector<float> clock_ticks() const;

private:
    std::string status_;
    mutable std::mutex clock_mutex_;  // guards clock_ticks_
    std::deque<float> clock_ticks_;
    std::atomic<int64_t> blocks_heard_{0};
};
