/*
 * Moves cache chunk files from disk into memory and keeps doing so ahead of playback. A worker
 * thread takes a snapshot of the manager's media, asks the cache-backed ones which chunks their
 * clients will need, and passes those whose first frame is not yet compressed to read_cache_chunk.
 * That function holds the read lock only while it copies the file into a buffer, judges the copy,
 * then hands the buffer over to the media or drops it. The stop flag is the one thing the worker
 * shares with the thread that ends it.
 */
#include "media/qel_cache_reader.h"

#include "core/qel_error.h"
#include "media/qel_cache_chunk.h"
#include "media/qel_cache_file.h"
#include "media/qel_cached_media.h"
#include "media/qel_compressthread.h"
#include "media/qel_mediaframe.h"
#include "media/qel_mediamanager.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Closes the file and frees the read lock on every way out.
class read_session {
public:
    explicit read_session(const std::string& path) : file_(std::fopen(path.c_str(), "rb"))
    {
        // The lock name is set only after a successful open, so a file that cannot be opened
        // leaves no lock behind.
        if (file_)
            qel_cache_locks::set_read(path);
    }
    ~read_session() { close(); }
    read_session(const read_session&) = delete;
    read_session& operator=(const read_session&) = delete;
    std::FILE* file() const { return file_; }
    // May be called early and again by the destructor: the cleared pointer makes the second call
    // do nothing.
    void close()
    {
        if (!file_)
            return;
        std::fclose(file_);
        file_ = nullptr;
        qel_cache_locks::set_read(qel_cache_locks::no_read);
    }

private:
    std::FILE* file_;
};

}

// Priority 20 gives (50 - 20) * 19 / 50 = 11. The kernel thread id is passed because Linux keeps a
// nice value per thread, so the rest of the program keeps its own.
void qel_set_worker_priority(int priority)
{
    // 50 is normal (nice 0), 0 the lowest (nice 19).
    const int nice = priority >= 50 ? 0 : (50 - priority) * 19 / 50;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), nice);
}

qel_chunk_verdict read_cache_chunk(qel_cached_media& media, int frame, qel_mediamanager* manager,
                                   bool requeue_damaged)
{
    const int f = static_cast<int>(media.wrap_frame_index(static_cast<float>(frame)));
    const int first = qel_chunk_first(f);
    const std::string path = make_cache_chunk_name(media.cache_folder, first);

    struct stat st;
    // A missing or locked file is an ordinary case, not damage: nothing is deleted or queued.
    if (media.cache_folder.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        qel_cache_locks::is_locked(path))
        return qel_chunk_verdict::skipped;

    read_session session(path);
    if (!session.file())
        return qel_chunk_verdict::skipped;
    std::fseek(session.file(), 0, SEEK_END);
    const long length = std::ftell(session.file());
    std::fseek(session.file(), 0, SEEK_SET);
    // Runs after the bad file has been deleted. Without a manager or its compress thread the cache
    // stays marked as it was.
    auto requeue = [&] {
        if (!requeue_damaged || !manager || !manager->compress_thread())
            return;
        media.setCacheComplete(false);
        manager->compress_thread()->add_job(&media, first);
    };
    if (length <= 0) {
        session.close();
        qel_delete_cache_chunk(path);
        requeue();
        return qel_chunk_verdict::rejected_deleted;
    }
    // The chunk takes its length as an int, so anything above 2147483647 bytes is refused before
    // the cast; the file stays on disk.
    if (length > 0x7fffffffL)
        return qel_chunk_verdict::rejected;

    // Owned here until install takes it, so each early return below frees the buffer.
    auto chunk = std::make_unique<qel_cache_chunk>(&media, static_cast<int>(length));
    if (!chunk->buffer)
        return qel_chunk_verdict::skipped;
    // The scan is given the count really read, not the expected length, so a short read is judged
    // on the bytes that arrived.
    const size_t got = std::fread(chunk->buffer, 1, static_cast<size_t>(length), session.file());
    session.close();

    const qel_chunk_scan scan = qel_scan_cache_chunk(chunk->buffer, got, first, static_cast<int>(media.frame_count));
    // Other threads read these fields while the media plays and is being
    // compressed; a chunk that agrees with them (every chunk this program
    // wrote for the media) must not write them again.
    if (scan.header_applies) {
        const bool lossless = scan.header.tag == qel_cache_format::tag_lossless;
        if (media.isLossless() != lossless)
            media.setLossless(lossless);
    }
    // A media at 33.3667 ms compares as 33366, so a header holding 33366 leaves the finer value
    // alone; comparing against 33.366 would overwrite it.
    if (scan.frame_time_applies) {
        // Compared as the writer stores it: whole microseconds.
        if (static_cast<int32_t>(media.ms_per_frame * 1000.0f) != scan.header.frame_time_us)
            media.ms_per_frame = static_cast<float>(scan.header.frame_time_us / 1000.0);
    }
    if (scan.verdict == qel_chunk_verdict::rejected_deleted) {
        qel_delete_cache_chunk(path);
        requeue();
    }
    // Header values have been taken over by now, even from a chunk that is turned down here.
    if (scan.verdict != qel_chunk_verdict::accepted)
        return scan.verdict;

    int64_t bytes = 0;
    // Entry k of the three lists describes the same record. Three records of 1000 bytes count as
    // 3012.
    for (const qel_chunk_record& r : scan.records) {
        chunk->frame_offsets.push_back(r.offset);
        chunk->frame_sizes.push_back(r.length);
        chunk->frame_indices.push_back(r.frame);
        bytes += r.length + 4;
    }
    if (manager)
        manager->add_loaded_chunk({&media, first, first + static_cast<int>(scan.records.size()) - 1, bytes});
    qel_cache_chunk::install(std::move(chunk));
    return qel_chunk_verdict::accepted;
}

qel_queueingcacheloader::qel_queueingcacheloader(qel_mediamanager* manager)
    : manager_(manager)
{
    thread_ = std::thread([this] { entry(); });
}

qel_queueingcacheloader::~qel_queueingcacheloader()
{
    stop();
}

// The flag must be set before the join, or the thread would never leave its loop. A second call
// finds nothing to join.
void qel_queueingcacheloader::stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

bool qel_queueingcacheloader::sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return !stop_;
}

void qel_queueingcacheloader::entry()
{
    // The stop is tested between media: the manager joins this thread
    // before it deletes its media, and a reload's deletion waits for the
    // visit under way (visit_media).
    qel_set_worker_priority(20);
    while (!stop_) {
        // Keeps the loop from spinning when there is no manager or no media.
        sleep_ms(10);
        if (manager_)
            run_pass();
    }
}

void qel_queueingcacheloader::run_pass()
{
    for (qel_cached_media* media : manager_->media_snapshot()) {
        if (stop_)
            break;
        sleep_ms(10);
        // A reload may have deleted the media since the snapshot was taken.
        manager_->visit_media(media, [this](qel_cached_media& m) {
            if (qel_media_kind::is_cache_backed(m.getKind()))
                load_for(m);
        });
    }
}

int qel_queueingcacheloader::load_for(qel_cached_media& media)
{
    std::vector<int> wanted;
    media.list_client_chunks_ahead(wanted, 8);
    int reads = 0;
    for (int first : wanted) {
        // The first frame's format stands for the whole chunk.
        qel_mediaframe* record = media.getFrame(media.wrap_frame_index(static_cast<float>(first)));
        if (record && qel_frame_format::is_compressed(record->format()))
            continue;
        read_cache_chunk(media, first, manager_, true);
        ++reads;
    }
    return reads;
}
