// The lines other threads logged, waiting for the main thread to write them
// once per frame, oldest first, with a limit of 999 lines per run: the
// thousandth becomes "--- last entry, stop logging after 1000 entries" and
// from then on queued lines are dropped as they come, so the queue can't grow
// without bound when a worker keeps failing.
//
// Not locked: its owner (qel_logwindow) guards it with its own mutex.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

class qel_pending_log {
public:
    static constexpr int limit = 1000;

    struct entry {
        unsigned long level = 0;
        std::string text;
        int64_t time_ms = 0;
    };

    // Keeps the line for the next flush; drops it once the limit was reached.
    void push(entry line);

    // Writes the queued lines, oldest first, through write(const entry&).
    template <class Write>
    void flush(Write&& write)
    {
        while (!queue_.empty()) {
            ++written_;
            if (written_ < limit) {
                write(queue_.back());
                queue_.pop_back();
                continue;
            }
            if (written_ == limit) {
                written_ = limit + 1;
                entry stop = queue_.back();
                stop.text = "--- last entry, stop logging after " + std::to_string(limit) + " entries";
                write(stop);
            }
            queue_.clear();
        }
    }

    size_t size() const { return queue_.size(); }
    bool stopped() const { return written_ > limit; }

private:
    int written_ = 0;
    std::deque<entry> queue_;  // newest at the front
};
