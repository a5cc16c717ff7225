/*
 * Runs one background thread that turns queued chunks of media frames into cache files. Callers
 * put chunks into the job map; entry takes one at a time, passes over it if a good file already
 * exists, and otherwise has write_chunk load, compress and pack its frames into a temporary file
 * that is renamed at the end. Both ways count frames through report_progress, which tells when the
 * last queued frame is in and the cache can be marked complete. Where both locks are needed, the
 * job mutex is taken before the hooks mutex; the opposite order could deadlock.
 */
#include "media/qel_compressthread.h"

#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "media/qel_cache_file.h"
#include "media/qel_cache_reader.h"
#include "media/qel_cached_media.h"
#include "media/qel_mediaframe.h"
#include "media/qel_memorypool.h"

#include <liblzf/lzf.h>
#include <osc/OscOutboundPacketStream.h>
#include <squish.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Together these allow 50 polls, so a frame that has not arrived after about 5 seconds fails its
// chunk.
constexpr int frame_wait_ms = 5000;
constexpr int frame_poll_ms = 100;
// Raw frames bigger than this are dropped as soon as they are written.
constexpr int64_t keep_raw_limit = 2097152;

// Two pool blocks for the length of a chunk.
class work_buffers {
public:
    // Block a holds one frame and feeds LZF; block b is larger because it takes LZF's output. A
    // 320 x 240 frame of 307200 bytes gives b 307200 + 19200 + 64 = 326464 bytes.
    work_buffers(size_t frame_bytes)
    {
        // LZF may grow incompressible data a little; its output needs room.
        out_bytes_ = frame_bytes + frame_bytes / 16 + 64;
        a_ = static_cast<uint8_t*>(pool_->allocate(frame_bytes));
        b_ = static_cast<uint8_t*>(pool_->allocate(out_bytes_));
    }
    ~work_buffers()
    {
        pool_->release(a_);
        pool_->release(b_);
    }
    work_buffers(const work_buffers&) = delete;
    work_buffers& operator=(const work_buffers&) = delete;
    bool ok() const { return a_ && b_; }
    uint8_t* a() { return a_; }
    uint8_t* b() { return b_; }
    size_t out_bytes() const { return out_bytes_; }

private:
    qel_poolref pool_;
    uint8_t* a_ = nullptr;
    uint8_t* b_ = nullptr;
    size_t out_bytes_ = 0;
};

// Lowest byte first, whatever the machine's own order: 0x1234 becomes 34 12 00 00.
void put_link(uint8_t out[4], uint32_t v)
{
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
    out[3] = static_cast<uint8_t>(v >> 24);
}

std::string name_without_extension(const std::string& path)
{
    const auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string progress_packet(const std::string& media_file, float fraction)
{
    char buffer[2048];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    try {
        p << osc::BeginBundleImmediate << osc::BeginMessage("/qel/reply") << osc::TimeTag(1)
          << "compressionstatus" << media_file.c_str() << fraction << osc::EndMessage << osc::EndBundle;
    } catch (const std::exception&) {
        return std::string();  // a path too long for one packet: no reply
    }
    return std::string(p.Data(), p.Size());
}

}

qel_cache_hooks& qel_cache_room_hooks()
{
    static qel_cache_hooks hooks;
    return hooks;
}

std::mutex& qel_cache_hooks_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// Overwrites the alpha bytes of rgba when the media has no alpha, so the caller should pass a
// scratch copy, as write_chunk does with block b.
void qel_compress_frame_dxt(qel_cached_media& media, uint8_t* rgba, uint8_t* dst, int quality)
{
    const int w = static_cast<int>(media.width);
    const int h = static_cast<int>(media.height);
    const bool alpha = media.hasAlpha();
    if (!alpha) {
        // DXT1 would otherwise turn pixels with little alpha transparent.
        const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
        for (size_t i = 0; i < n; ++i)
            rgba[i * 4 + 3] = 255;
    }
    const int fit = quality == 2 ? squish::kColourClusterFit : squish::kColourRangeFit;
    squish::CompressImage(rgba, w, h, dst, (alpha ? squish::kDxt5 : squish::kDxt1) | fit);
}

qel_compressthread::qel_compressthread(qel_mediamanager* manager)
    : manager_(manager)
{
    // Started in the body, once the members are built, as entry uses the mutex, the job map and
    // the stop flag.
    thread_ = std::thread([this] { entry(); });
}

qel_compressthread::~qel_compressthread()
{
    stop();
}

void qel_compressthread::stop()
{
    // The flag has to be set before the join, or the loop would not end. The join can last as long
    // as the step the thread is in, such as one loadFrame.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

// A stop does not cut the sleep short but is noticed after it, so long waits are made of short
// sleeps.
bool qel_compressthread::sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return !stop_;
}

void qel_compressthread::publish_jobs_locked()
{
    std::lock_guard<std::mutex> lock(qel_cache_hooks_mutex());
    if (qel_cache_room_hooks().set_jobs)
        qel_cache_room_hooks().set_jobs(jobs_);
}

void qel_compressthread::add_job(qel_cached_media* media, int frame)
{
    if (!media || !qel_media_kind::is_cache_backed(media->getKind()) || frame < 0 ||
        frame >= static_cast<int>(media->frame_count))
        return;
    std::lock_guard<std::mutex> lock(job_mutex_);
    qel_compressjob& job = jobs_[media];
    const int first = qel_chunk_first(frame);
    // insert tells whether the chunk was new, so queuing several frames of one waiting chunk adds
    // its frames to the total once. A chunk the writer has already taken has left the set and
    // would count again.
    if (job.chunks.insert(first).second)
        job.total_frames += qel_chunk_expected_frames(first, static_cast<int>(media->frame_count));
    publish_jobs_locked();
}

void qel_compressthread::remove_job(qel_cached_media* media)
{
    std::lock_guard<std::mutex> lock(job_mutex_);
    jobs_.erase(media);
    publish_jobs_locked();
}

void qel_compressthread::toggle_suspended(qel_cached_media* media)
{
    std::lock_guard<std::mutex> lock(job_mutex_);
    qel_compressjob& job = jobs_[media];
    job.suspended = !job.suspended;
}

int qel_compressthread::count_running_jobs()
{
    std::lock_guard<std::mutex> lock(job_mutex_);
    int n = 0;
    for (const auto& [media, job] : jobs_)
        if (!job.suspended)
            ++n;
    return n;
}

qel_compressjob_map qel_compressthread::jobs_copy()
{
    std::lock_guard<std::mutex> lock(job_mutex_);
    return jobs_;
}

bool qel_compressthread::take_next_chunk(qel_cached_media*& media, int& first)
{
    std::lock_guard<std::mutex> lock(job_mutex_);
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
        if (it->second.suspended)
            continue;
        if (it->second.chunks.empty()) {
            // The erase makes the iterator invalid, so the walk stops here; entry tries again on
            // its next round.
            jobs_.erase(it);
            return false;
        }
        // A media still being opened blocks the queue (it may yet fail and
        // be deleted, after remove_job under this mutex).
        if (it->first->opening)
            return false;
        media = it->first;
        first = *it->second.chunks.begin();
        // The chunk leaves the set before it is written, so a failed one is not tried again unless
        // add_job queues it anew.
        it->second.chunks.erase(it->second.chunks.begin());
        return true;
    }
    return false;
}

std::string qel_compressthread::failure_text(const qel_cached_media& media, int first)
{
    char range[64];
    std::snprintf(range, sizeof range, " frames %d-%d failed.\n", first, first + qel_cache_format::frames_per_chunk - 1);
    return "Compression of " + name_without_extension(media.media_file) + range +
           "Built in encoder failed. Please use the standalone encoder.";
}

void qel_compressthread::entry()
{
    // Both shared for the life of the thread.
    qel_configref config;
    qel_poolref pool;
    qel_set_worker_priority(10);
    try {
        while (!stop_) {
            sleep_ms(10);
            bool ready = true;
            {
                // Held just for the question and not for the chunk work below, so an editor that
                // is leaving does not wait on this lock for a whole chunk.
                std::lock_guard<std::mutex> hooks(qel_cache_hooks_mutex());
                const auto& editor_ready = qel_cache_room_hooks().editor_ready;
                ready = !editor_ready || editor_ready();
            }
            if (!ready)
                continue;
            qel_cached_media* media = nullptr;
            int first = 0;
            if (!take_next_chunk(media, first))
                continue;
            // A chunk that already exists and reads back is not written
            // again; its frames count as done.
            if (read_cache_chunk(*media, first, manager_) == qel_chunk_verdict::accepted) {
                // The last chunk of a job may be one that needed no writing, so completion is
                // checked here as well as in write_chunk.
                if (report_progress(*media, qel_chunk_expected_frames(first, static_cast<int>(media->frame_count))))
                    media->setCacheComplete(true);
                continue;
            }
            write_chunk(*media, first);
        }
    } catch (...) {
        // Nothing a frame can throw may take the program down with this
        // thread; the jobs stay queued.
    }
}

void qel_compressthread::write_chunk(qel_cached_media& media, int first)
{
    const std::string path = make_cache_chunk_name(media.cache_folder, first);
    const std::string temp = qel_cache_temp_name(path);
    const int count = qel_chunk_expected_frames(first, static_cast<int>(media.frame_count));
    if (count <= 0)
        return;

    // The chunk is built under a temporary name and renamed into place only
    // when complete, so no reader ever sees it half written or deletes it
    // under the writer.
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file) {
        qel_report_error("compressor: cannot write " + temp);
        qel_report_error(failure_text(media, first));
        return;
    }
    qel_cache_locks::set_write(path);

    bool ok = true;
    const std::vector<uint8_t> header = qel_encode_cache_header(qel_chunk_header_for(media, first));
    const uint8_t pad = 0;
    ok = std::fwrite(header.data(), 1, header.size(), file) == header.size() && std::fwrite(&pad, 1, 1, file) == 1;

    const size_t frame_bytes = static_cast<size_t>(media.bgra_frame_bytes());
    work_buffers buffers(frame_bytes);
    if (ok && !buffers.ok()) {
        qel_report_error("compressor: no memory allocable");
        ok = false;
    }

    std::vector<qel_mediaframe*> marked;
    // The frames of the chunk are marked before the first is loaded; the list lets the loop after
    // the rename clear just those that were marked.
    for (int k = 0; k < count; ++k)
        if (qel_mediaframe* f = media.getFrame(static_cast<unsigned>(first + k))) {
            f->in_use = true;
            marked.push_back(f);
        }

    // A stop is kept apart from ok, because it ends the chunk without an error report.
    bool stopped = false;
    bool all_done = false;
    uint32_t position = qel_cache_format::first_record_offset;
    for (int k = 0; ok && k < count; ++k) {
        if (stop_) {
            stopped = true;
            break;
        }
        const int q = first + k;
        try {
            // The frame need not be there when loadFrame returns; the loop below waits until its
            // format is no longer none.
            media.loadFrame(q, 4);
        } catch (...) {
            qel_report_error("compressor: _crm->loadFrame crashed, restart recommended");
            ok = false;
            break;
        }
        qel_mediaframe* frame = media.getFrame(static_cast<unsigned>(q));
        int waited = 0;
        while (frame && frame->format() == qel_frame_format::none && waited < frame_wait_ms && !stop_) {
            sleep_ms(frame_poll_ms);
            waited += frame_poll_ms;
        }
        if (stop_) {
            stopped = true;
            break;
        }
        const unsigned format = frame ? frame->format() : qel_frame_format::none;
        if (format == qel_frame_format::none) {
            ok = false;
            break;
        }

        // Each branch leaves payload bytes in block a, so that block b is free for LZF's output.
        // Lossless copies the raw frame, a frame already in DXT is taken as it is, and the rest
        // passes through b to be compressed into a.
        size_t payload = 0;
        if (media.isLossless()) {
            payload = frame_bytes;
            ok = frame->copy_out(buffers.a(), static_cast<int>(payload)) == qel_copy_result::copied;
        } else if (format == qel_frame_format::dxt1 || format == qel_frame_format::dxt5) {
            payload = media.dxt_frame_bytes;
            ok = frame->copy_out(buffers.a(), static_cast<int>(payload)) == qel_copy_result::copied;
        } else {
            ok = frame->copy_out(buffers.b(), static_cast<int>(frame_bytes)) == qel_copy_result::copied;
            if (ok && format == qel_frame_format::bgra) {
                // Picture frames are B, G, R, A; the DXT coder reads R first.
                uint8_t* px = buffers.b();
                for (size_t i = 0; i < frame_bytes; i += 4)
                    std::swap(px[i], px[i + 2]);
            }
            if (ok) {
                int quality = 0;
                {
                    qel_configref settings;
                    quality = settings->get_int("/compression/", "quality", 0);
                }
                qel_compress_frame_dxt(media, buffers.b(), buffers.a(), quality);
                payload = media.dxt_frame_bytes;
            }
        }
        if (!ok)
            break;

        // lzf_compress returns 0 when the result does not fit the output. There is no unpacked
        // form of a record, so that fails the chunk.
        const unsigned packed = lzf_compress(buffers.a(), static_cast<unsigned>(payload), buffers.b(),
                                             static_cast<unsigned>(buffers.out_bytes()));
        if (packed == 0) {
            ok = false;
            break;
        }
        uint8_t link[4];
        // A record is a 4-byte link followed by the packed bytes, and the link gives the offset of
        // the next record: one at offset 100 with 50 packed bytes stores 154. The last record's
        // link is the offset just past its own data.
        const uint32_t next = position + 4 + packed;
        put_link(link, next);
        ok = std::fseek(file, static_cast<long>(position), SEEK_SET) == 0 && std::fwrite(link, 1, 4, file) == 4 &&
             std::fwrite(buffers.b(), 1, packed, file) == packed;
        if (!ok)
            break;
        position = next;
        // At 4 bytes a pixel, a 1024 x 512 frame is exactly at the limit and is kept, while a 1280
        // x 720 one, 3686400 bytes, is dropped so that raw pixels do not pile up over a chunk.
        if (static_cast<int64_t>(frame_bytes) > keep_raw_limit && !qel_frame_format::is_compressed(format))
            frame->drop_pixels();
        all_done = report_progress(media, 1);
    }

    // Buffered data may be written out only now, so a failed close fails the chunk. It has to come
    // before the rename, which puts the file under its real name.
    if (std::fclose(file) != 0)
        ok = false;
    if (stopped) {
        // Left under its temporary name: the next open removes it and the
        // chunk is queued again.
        qel_cache_locks::set_write(qel_cache_locks::no_write);
        return;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    qel_cache_locks::set_write(qel_cache_locks::no_write);
    for (qel_mediaframe* f : marked)
        f->in_use = false;
    if (!ok) {
        std::remove(temp.c_str());
        qel_report_error(failure_text(media, first));
    } else if (all_done) {
        // Only now that the last chunk is in place.
        media.setCacheComplete(true);
    }
}

bool qel_compressthread::report_progress(qel_cached_media& media, int frames)
{
    int total = 0, done = 0;
    {
        // The two counters are copied out under the lock, so the reply below can be built and sent
        // without holding either mutex.
        std::lock_guard<std::mutex> lock(job_mutex_);
        qel_compressjob& job = jobs_[&media];
        job.done_frames += frames;
        total = job.total_frames;
        done = job.done_frames;
        std::lock_guard<std::mutex> hooks(qel_cache_hooks_mutex());
        if (qel_cache_room_hooks().update_progress)
            qel_cache_room_hooks().update_progress(&media, total, done);
    }
    if (qel_cache_room_hooks().send_reply && total > 0) {
        const std::string packet = progress_packet(media.media_file, static_cast<float>(done) / static_cast<float>(total));
        if (!packet.empty())
            qel_cache_room_hooks().send_reply(packet);
    }
    // True only until more is queued: with 120 of 120 frames done, a further chunk of 40 makes the
    // total 160 and the answer false again.
    return done == total;
}
