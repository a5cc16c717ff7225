// The one generator panel (bottom left) with the status line.
// A top-level widget; main thread only. Until external control is built it
// shows its region and the status line (hover labels) only.
#pragma once
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

class qel_linksunten : public qel_widget {
public:
    qel_linksunten() = default;
    int get_type() override { return qel_type_linksunten; }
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
};
