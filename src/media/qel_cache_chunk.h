// A loaded cache chunk: one chunk file of the media cache read into a single
// pool block, whose frames point into it without copying.
//
// The cache reader (on its own thread) makes a chunk, fills the three lists
// and either installs it (the chunk registry then owns it and its bytes count
// in the RAM frame total) or drops it unused. Installed chunks are removed on
// the main thread by housekeeping and at shutdown. The chunk registry's mutex
// is taken alone, never while a frame's mutex is held.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

class qel_cached_media;

class qel_cache_chunk {
public:
    // buffer is a pool block of `bytes` bytes, null when the pool has none
    // (the reader then gives the chunk up).
    qel_cache_chunk(qel_cached_media* media, int bytes);
    // The buffer goes back to the pool. Only for chunks no frame points into:
    // never installed, or already detached by removal.
    ~qel_cache_chunk();
    qel_cache_chunk(const qel_cache_chunk&) = delete;
    qel_cache_chunk& operator=(const qel_cache_chunk&) = delete;

    // Hands the chunk's frames their data and registers the chunk under its
    // media and first frame. A chunk already installed under that key is
    // removed first, so its buffer is not left counted for ever. The chunk
    // needs at least one frame.
    static void install(std::unique_ptr<qel_cache_chunk> chunk);
    // Gives up a chunk that was never installed (the reader rejected it):
    // its buffer goes back to the pool; no frame and no total is touched.
    static void discard(std::unique_ptr<qel_cache_chunk> chunk) { chunk.reset(); }

    // Parallel lists, one entry per frame, frame numbers ascending.
    std::vector<int> frame_offsets;
    std::vector<int> frame_sizes;
    std::vector<int> frame_indices;
    qel_cached_media* const media;
    uint8_t* buffer = nullptr;
    const int bytes;
};

// Removes the installed chunk of that media and first frame: out of the
// registry and the total, its frames detached, its buffer back to the pool.
// Nothing when there is none. Main thread.
void remove_cache_chunk(qel_cached_media* media, int first_frame);
// Removes every installed chunk (shutdown).
void remove_all_cache_chunks();
// Installed chunks of one media (all media for null).
size_t qel_installed_chunk_count(qel_cached_media* media = nullptr);
