// The process-wide pool of large memory blocks: raw frame pixels, loaded
// cache chunks, decode and work buffers, stream-texture CPU buffers.
//
// A reference-counted singleton (qel_singleton): start-up keeps one reference
// until the end of shutdown, every other user holds a qel_ref around its use.
// Any thread may allocate and release; one mutex guards the pool's maps.
//
// Blocks come in steps of 4096 bytes and wait on free lists by size after
// release, so that frame-sized buffers of several megabytes are not fetched
// from and returned to the system every frame. A block is given back to the
// system only by trim (the media manager's housekeeping) or by the last
// release of the pool, and only while it is free.
#pragma once
#include "core/qel_singleton.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

class qel_memorypool : public qel_singleton<qel_memorypool> {
public:
    static constexpr size_t block_step = 4096;
    // release() without arguments drops a reference on the pool itself.
    using qel_singleton<qel_memorypool>::release;

    // A block of at least len bytes (rounded up to a multiple of 4096), or
    // null when the system has no memory. Contents are whatever the last
    // user left. Blocks start on a 4096-byte boundary, and a block taken
    // from the system has every page in memory before it is returned (the
    // caller's thread pays for that, once per block).
    void* allocate(size_t len);
    // Gives a block back; null is ignored. An address the pool never handed
    // out is filed with size 0: never handed out again, forgotten (not freed)
    // by the next trim.
    void release(void* block);
    // Frees the free blocks that were taken from the system more than ms
    // milliseconds of the program clock ago (however recently they were used).
    void trim(int ms);

    // For tests and figures: blocks the pool holds (handed out or free), and
    // the bytes of the free ones.
    size_t block_count();
    size_t free_bytes();

    qel_memorypool(const qel_memorypool&) = delete;
    qel_memorypool& operator=(const qel_memorypool&) = delete;

private:
    friend class qel_singleton<qel_memorypool>;
    qel_memorypool() = default;
    // Frees every free block; blocks still handed out are left alone.
    ~qel_memorypool();

    // Frees the free blocks taken before threshold_ms, or every free block.
    // Expects mutex to be held.
    void free_older_than(int threshold_ms, bool every_one = false);

    std::mutex mutex;  // guards the three maps
    // Size -> free blocks of that size, taken from and put back at the end.
    std::map<size_t, std::vector<void*>> free_lists;
    std::map<void*, size_t> block_sizes;
    // Program clock when the block was taken from the system.
    std::map<void*, int> block_times;
};

// Holds one reference on the pool for the holder's lifetime.
using qel_poolref = qel_ref<qel_memorypool>;
