// Pairs of pixel-unpack buffers that stream textures upload from, pooled by
// byte size: a stream of a size seen before takes a pair whose storage exists
// and whose pages the worker has written before, so making the stream costs
// no buffer allocation and its first frames no page faults.
//
// Owned by the media manager. Main thread; the calls that need GL make the
// main context current themselves (qel_gl_scope). Readying (below) runs its
// work on a helper thread, which never calls GL.
//
// Giving a buffer fresh storage makes the driver allocate it, and Mesa's
// software driver also clears it: for a 1080p BGRA frame that held the main
// thread for about 100 ms per buffer. Where the driver reads a buffer in
// place from our memory (GL_AMD_pinned_memory), a pair for a size not seen
// before is readied in the background instead: a helper thread takes two
// blocks from the frame memory pool, which hands them out with every page in
// memory, and the next take on the main thread pins them (no allocation, no
// clearing). Without pinned memory a pair gets ordinary storage in take.
//
// Bounds: every pair's storage counts in the memory budget (bytes()); free
// pairs are deleted when the free textures are purged (memory pressure,
// resize) and by the housekeeping once they have been free for a while.
#pragma once
#include "media/qel_memorypool.h"

#include <cstddef>
#include <cstdint>
#include <future>
#include <map>
#include <utility>
#include <vector>

struct qel_pixelbuffer_pair {
    unsigned names[2] = {0, 0};
    size_t bytes = 0;                      // storage of each buffer
    void* pinned[2] = {nullptr, nullptr};  // memory-pool blocks read in place; null for driver storage
};

class qel_pixelbufferpool {
public:
    qel_pixelbufferpool();
    // Deletes every pair it holds, after the driver is done with them (GL
    // current, as at the media manager's end). Waits for pairs being readied.
    ~qel_pixelbufferpool();
    qel_pixelbufferpool(const qel_pixelbufferpool&) = delete;
    qel_pixelbufferpool& operator=(const qel_pixelbufferpool&) = delete;

    // Moves a free pair of exactly `bytes` per buffer into `pair`, one the
    // driver no longer reads (waiting for the fence it came back with if
    // need be), and returns true. Without a free pair: with pinned memory,
    // readies one for a later take and returns false; otherwise makes one.
    bool take(size_t bytes, qel_pixelbuffer_pair& pair);
    // Takes a pair back, buffers unmapped. `fence` (a GLsync, null when the
    // driver no longer reads the pair) passes to the pool.
    void give_back(const qel_pixelbuffer_pair& pair, void* fence);
    // Deletes every free pair.
    void purge_free();
    // Deletes the pairs that have been free for more than ms of the program
    // clock (time since their return, not since they were made: a pair is
    // either a stream's for its whole life or free).
    void trim(int ms);

    // Storage of every pair made and not deleted (handed out or free) and of
    // the pairs being readied, in bytes.
    int64_t bytes() const;
    size_t pair_count() const { return free_.size() + handed_out_; }
    size_t free_count() const { return free_.size(); }
    // Waits until the pairs being readied are ready to take (tests, figures).
    void settle();
    // Whether pairs for new sizes are readied in the background.
    bool pins_memory() const { return pin_memory_; }
    // Gives new pairs driver storage even where pinning is offered (tests).
    void set_pin_memory(bool pin) { pin_memory_ = pin && pin_offered_; }

    // Deletes a pair's buffers and gives its pinned memory back once the
    // driver is done with it; for a holder that outlived the pool's owner.
    static void delete_pair(const qel_pixelbuffer_pair& pair, void* fence);

private:
    struct free_pair {
        qel_pixelbuffer_pair pair;
        void* fence = nullptr;  // GLsync of the last upload from it, or null
        int freed_ms = 0;       // program clock at its return
    };
    // Two memory-pool blocks of one size, as the helper thread readied them.
    using blocks = std::pair<void*, void*>;

    // Files every readied pair whose memory is ready as a free pair.
    void pin_ready();
    qel_pixelbuffer_pair make_pair(size_t bytes, const blocks& memory);
    void delete_free(size_t index);

    // Pinned pairs hold memory-pool blocks. The pool that handed them out
    // must still be there when they come back: a pool made afresh for the
    // release would not know them and could never free them.
    qel_ref<qel_memorypool> memory_;
    bool pin_offered_ = false;  // the driver has GL_AMD_pinned_memory
    bool pin_memory_ = false;
    std::vector<free_pair> free_;  // returned last at the back
    size_t handed_out_ = 0;
    int64_t handed_out_bytes_ = 0;
    std::map<size_t, std::future<blocks>> readying_;  // by size; one at a time each
};
