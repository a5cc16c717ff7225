// A bounded queue that carries results from worker threads (decoders, the
// cache loader, MIDI, OSC, log lines) to the main thread, which takes them
// once per frame.
//
// Threads:
// - push and take_dropped: any thread. push holds the lock only to append, so
//   a worker never waits on the main thread's handling of earlier items; when
//   the queue is full the item is dropped at once and counted.
// - drain and waiting: the main thread only (one consumer). drain takes the
//   whole queue under the lock in one swap and calls its function outside it.
//
// The lock guards pending_ and dropped_; batch_ and next_ belong to the
// consumer and are never touched by a pusher.
//
// Owned by the subsystem whose workers push; that owner's frame step drains
// it and reports what take_dropped() returns.
#pragma once
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

template <class T>
class qel_handover_queue {
public:
    // capacity: the most items that may wait between two drains (at least 1).
    explicit qel_handover_queue(size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

    qel_handover_queue(const qel_handover_queue&) = delete;
    qel_handover_queue& operator=(const qel_handover_queue&) = delete;

    // Queues the item behind the ones already waiting; false when the queue
    // was full and the item was dropped (and counted).
    bool push(T item)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pending_.size() >= capacity_) {
            ++dropped_;
            return false;
        }
        pending_.push_back(std::move(item));
        return true;
    }

    // Hands every item that was waiting when the call began to fn(T&), in
    // push order; items pushed meanwhile wait for the next call, so one call
    // does at most one queue's worth of work. Returns how many were handed.
    // If fn throws, the exception leaves drain: the item it was given is
    // gone, the items behind it come first at the next call.
    template <class Fn>
    size_t drain(Fn&& fn)
    {
        return drain_while([&fn](T& item) {
            fn(item);
            return true;
        });
    }

    // Like drain, but stops after the item for which fn(T&) returns false:
    // the items behind it come first at the next call, so a consumer can
    // spread a long queue over several calls.
    template <class Fn>
    size_t drain_while(Fn&& fn)
    {
        size_t handed = 0;
        if (next_ == batch_.size()) {
            batch_.clear();
            next_ = 0;
            std::lock_guard<std::mutex> lock(mutex_);
            batch_.swap(pending_);  // pending_ keeps the emptied buffer for reuse
        }
        while (next_ < batch_.size()) {
            T item = std::move(batch_[next_++]);
            ++handed;
            if (!fn(item))
                break;
        }
        return handed;
    }

    // How many items were dropped since the last call, and starts counting
    // again from zero.
    size_t take_dropped()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(dropped_, 0);
    }

    // Items waiting for a drain, including those a throwing fn left behind.
    size_t waiting() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return pending_.size() + (batch_.size() - next_);
    }

    size_t capacity() const { return capacity_; }

private:
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::vector<T> pending_;  // guarded by mutex_; oldest first
    size_t dropped_ = 0;      // guarded by mutex_
    std::vector<T> batch_;    // main thread: the items being handed out
    size_t next_ = 0;         // main thread: the next item of batch_ to hand
};
