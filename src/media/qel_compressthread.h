// The single writer of the media cache: works through the compression jobs
// of cache-backed media one chunk at a time, makes the media produce each
// frame, compresses it to DXT1 or DXT5 (raw for lossless media), packs that
// with LZF and writes the chunk file (qel_cache_file.h).
//
// Owned by the media manager, which outlives it and stops it first at
// shutdown. add_job, remove_job, toggle_suspended and count_running_jobs may
// be called from any thread; the job mutex guards the job map and every job
// in it. The editor hooks (qel_cache_hooks) are called while it is held, so
// they must not call back into the job map.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

class qel_cached_media;
class qel_mediamanager;

struct qel_compressjob {
    bool suspended = false;
    int total_frames = 0;  // frames queued so far
    int done_frames = 0;   // frames written so far
    std::set<int> chunks;  // first frames of the chunks still to be written
};
// Ordered by media address, the order jobs are served in.
using qel_compressjob_map = std::map<qel_cached_media*, qel_compressjob>;

// What the cache needs from the rooms above the media engine; the
// application installs these at start-up. An empty hook is skipped (an
// empty `editor_ready` counts as ready, as in tests).
struct qel_cache_hooks {
    // Whether the editor panel exists; the writer idles until it does.
    std::function<bool()> editor_ready;
    // A copy of the job map after a job was added or removed.
    std::function<void(const qel_compressjob_map& jobs)> set_jobs;
    // A frame of the media was written (the writer's thread).
    std::function<void(qel_cached_media* media, int total, int done)> update_progress;
    // An OSC packet for the reply channel (the writer's thread).
    std::function<void(const std::string& packet)> send_reply;
};
qel_cache_hooks& qel_cache_room_hooks();
// Held around every call of editor_ready, set_jobs and update_progress
// (after the job mutex). Start-up sets the editor under it and the editor
// takes it while it leaves, so that no call reaches an editor that is
// coming or going.
std::mutex& qel_cache_hooks_mutex();

// Frame compressors for the cache. rgba holds the frame as R, G, B, A bytes
// (alpha is made opaque here for media without alpha); dst receives
// dxt_frame_bytes. quality 2 uses the slower, better cluster fit, every
// other value the fast range fit.
void qel_compress_frame_dxt(qel_cached_media& media, uint8_t* rgba, uint8_t* dst, int quality);

class qel_compressthread {
public:
    // Starts the thread at once. manager: non-owning, outlives the thread;
    // may be null (no loaded-chunk list is kept).
    explicit qel_compressthread(qel_mediamanager* manager);
    // Stops and joins; a chunk being written is left unfinished (never in
    // place of a complete one).
    ~qel_compressthread();
    qel_compressthread(const qel_compressthread&) = delete;
    qel_compressthread& operator=(const qel_compressthread&) = delete;

    // Stops and joins the thread (main thread); again does nothing.
    void stop();
    // Until stop: the thread may still call the cache hooks.
    bool running() const { return thread_.joinable(); }

    // Queues the chunk holding frame; media of kinds above 3 are ignored.
    void add_job(qel_cached_media* media, int frame);
    void remove_job(qel_cached_media* media);
    void toggle_suspended(qel_cached_media* media);
    int count_running_jobs();
    // The first chunk of the first job that is not suspended; an empty job
    // found on the way is erased. A chunk of a media still being opened
    // stays queued.
    bool take_next_chunk(qel_cached_media*& media, int& first);
    qel_compressjob_map jobs_copy();

    // The text reported when a chunk fails.
    static std::string failure_text(const qel_cached_media& media, int first);

private:
    void entry();
    void write_chunk(qel_cached_media& media, int first);
    // Counts written frames; true when the media's last queued frame is in.
    bool report_progress(qel_cached_media& media, int frames);
    void publish_jobs_locked();
    bool sleep_ms(int ms);  // false when a stop came

    qel_mediamanager* manager_;  // non-owning
    std::mutex job_mutex_;       // guards jobs_
    qel_compressjob_map jobs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
