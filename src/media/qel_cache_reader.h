// Reading the media cache: one chunk file into memory (read_cache_chunk) and
// the thread that reads ahead the chunks playing clips will need
// (qel_queueingcacheloader).
//
// read_cache_chunk runs on the loader thread and on the cache writer's
// thread at the same time; the two meet only through the lock names of
// qel_cache_file.h. The loader is made and stopped by the media manager.
#pragma once
#include <atomic>
#include <thread>

class qel_cached_media;
class qel_mediamanager;

enum class qel_chunk_verdict;

// Reads the chunk holding frame (wrapped into the media's frames), checks it
// and, when accepted, points the media's frames at its data and records it
// in the manager's loaded-chunk list (none: not recorded). A chunk file
// judged damaged is deleted. Sets the media's lossless flag and frame time
// from a header that may be believed. With requeue_damaged, a deleted chunk
// is queued with the manager's cache writer to be written again (the writer
// itself, about to write it anyway, passes false). Any thread.
qel_chunk_verdict read_cache_chunk(qel_cached_media& media, int frame, qel_mediamanager* manager,
                                   bool requeue_damaged = false);

// Lowers the calling thread's scheduling priority, given on the scale of 0
// to 100 where 50 is normal. A priority the system refuses is left alone.
void qel_set_worker_priority(int priority);

// Reads ahead, in passes paced by 10 ms sleeps, the chunks that the clients
// of every cache-backed media list. Owned by the media manager, which
// outlives it; stop() waits for the pass under way to end.
class qel_queueingcacheloader {
public:
    // Starts the thread at once. manager: non-owning; outlives the loader.
    explicit qel_queueingcacheloader(qel_mediamanager* manager);
    // Stops and joins.
    ~qel_queueingcacheloader();
    qel_queueingcacheloader(const qel_queueingcacheloader&) = delete;
    qel_queueingcacheloader& operator=(const qel_queueingcacheloader&) = delete;

    void stop();
    // One pass over every media of the manager.
    void run_pass();
    // Reads the chunks the media's clients list that are not in memory yet;
    // returns how many chunk reads it tried.
    int load_for(qel_cached_media& media);

private:
    void entry();
    bool sleep_ms(int ms);  // false when a stop came

    qel_mediamanager* manager_;  // non-owning
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
