// The lines other threads logged, waiting for the main thread to write them
// once per frame, oldest first, with a limit of 999 lines per run: the
// thousandth becomes "--- last entry, stop logging after 1000 entries" and
// from then on queued lines are dropped as they come, so a worker that keeps
// failing can't fill the log.
//
// Between two flushes at most `capacity` lines wait (no frame is drawn while
// a modal dialog is open, and a worker may log in a loop meanwhile); later
// ones are dropped and counted, and the next flush writes the count as one
// line after the lines that were kept. That line counts towards the limit
// like any other.
//
// Threads: push from any thread (it never waits on a flush); flush on the
// main thread only. The hand-over queue's lock guards the waiting lines;
// written_ is atomic because push reads it to drop lines after the stop.
#pragma once
#include "core/qel_handover_queue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class qel_pending_log {
public:
    static constexpr int limit = 1000;

    struct entry {
        unsigned long level = 0;
        std::string text;
        int64_t time_ms = 0;
        bool log_only = false;        // an error line that opens no box
        std::uint64_t thread_id = 0;  // the thread that logged it
    };

    // By default as many lines may wait as the run may write at all: a flush
    // that meets a full queue then reaches the stop line before the count.
    explicit qel_pending_log(size_t capacity = limit) : queue_(capacity) {}

    // Keeps the line for the next flush; drops it once the limit was reached
    // or when `capacity` lines are already waiting.
    void push(entry line);

    // Writes the waiting lines, oldest first, through write(const entry&),
    // then the count of lines dropped since the last flush.
    template <class Write>
    void flush(Write&& write)
    {
        // Lines are dropped only while the queue is full, so every line now
        // waiting was pushed before the drops counted here.
        const size_t dropped = queue_.take_dropped();
        queue_.drain([&](entry& line) { write_counted(line, write); });
        if (dropped > 0 && !stopped())
            write_counted(dropped_note(dropped), write);
    }

    size_t size() const { return queue_.waiting(); }
    bool stopped() const { return written_.load() > limit; }

private:
    template <class Write>
    void write_counted(const entry& line, Write& write)
    {
        const int n = written_.load() + 1;
        if (n > limit)
            return;
        written_.store(n < limit ? n : limit + 1);
        last_time_ms_ = line.time_ms;
        if (n < limit) {
            write(line);
            return;
        }
        entry stop = line;
        stop.text = "--- last entry, stop logging after " + std::to_string(limit) + " entries";
        write(stop);
    }

    // The line that tells how many were dropped, with the time of the last
    // one that was written.
    entry dropped_note(size_t dropped) const;

    std::atomic<int> written_{0};  // written by flush only
    int64_t last_time_ms_ = 0;     // main thread: time of the last line written
    qel_handover_queue<entry> queue_;
};
