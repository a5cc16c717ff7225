#include "media/qel_unpacker.h"

#include "core/qel_helpers.h"
#include "media/qel_memorypool.h"
#include "platform/qel_moviedecoder.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

namespace {

constexpr int small_record_bytes = 4096;
std::atomic<int> running_threads{0};

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}

uint8_t* qel_movie_record_alloc(int length)
{
    if (length <= 0)
        return nullptr;
    if (length < small_record_bytes)
        return static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
    qel_poolref pool;
    return static_cast<uint8_t*>(pool->allocate(static_cast<size_t>(length)));
}

void qel_movie_record_free(qel_movie_record& record)
{
    delete record.picture;
    record.picture = nullptr;
    if (!record.data)
        return;
    if (record.length < small_record_bytes) {
        std::free(record.data);
    } else {
        qel_poolref pool;
        pool->release(record.data);
    }
    record.data = nullptr;
}

const uint8_t* qel_movie_record_bytes(const qel_movie_record& record)
{
    return record.picture ? record.picture->luma() : record.data;
}

t_unpacker::t_unpacker(bool yuv420, bool alpha) : yuv420_(yuv420), alpha_(alpha) {}

t_unpacker::~t_unpacker()
{
    stop();
    std::lock_guard<std::mutex> d(decode_mutex);
    std::lock_guard<std::mutex> v(video_mutex);
    std::lock_guard<std::mutex> a(audio_mutex);
    clear_queues();
}

int t_unpacker::running_count()
{
    return running_threads.load();
}

void t_unpacker::start()
{
    if (thread_.joinable())
        return;
    ++running_threads;
    thread_ = std::thread([this] {
        run();
        --running_threads;
    });
}

void t_unpacker::set_decoder(qel_moviedecoder* decoder)
{
    decoder_.store(decoder);
}

void t_unpacker::stop()
{
    {
        std::lock_guard<std::mutex> v(video_mutex);
        end_.store(true);
    }
    room_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void t_unpacker::pop_video()
{
    if (video.empty())
        return;
    qel_movie_record_free(video.front());
    video.pop_front();
    room_.notify_one();
}

void t_unpacker::pop_audio()
{
    if (audio.empty())
        return;
    qel_movie_record_free(audio.front());
    audio.pop_front();
}

void t_unpacker::clear_queues()
{
    while (!video.empty())
        pop_video();
    while (!audio.empty())
        pop_audio();
}

void t_unpacker::watch_pictures(picture_watch watch, void* context)
{
    std::lock_guard<std::mutex> v(video_mutex);
    watch_ = watch;
    watch_context_ = context;
}

void t_unpacker::restart_at(int frame_index)
{
    if (watch_)
        watch_(watch_context_, nullptr);
    video_status_ = 0;
    audio_status_ = 0;
    frame_counter_ = frame_index;
    // Pictures asked for before the seek are no longer on the way.
    decode_until_.store(-1);
}

void t_unpacker::run()
{
    while (!decoder_.load()) {
        if (end_.load()) {
            ended_.store(true);
            return;
        }
        sleep_ms(1);
    }
    {
        std::lock_guard<std::mutex> d(decode_mutex);
        video_status_ = 0;
        audio_status_ = 0;
    }
    try {
        while (!end_.load()) {
            if (paused_.load()) {
                if (!fill_asked_picture())
                    sleep_ms(1);
            } else if (!fill()) {
                // Full, or at the end: woken as soon as the decoder thread
                // takes a picture, so decoding keeps pace without polling.
                // The bound covers the end of the stream, which a seek (not
                // a taken picture) ends, and a full audio queue.
                std::unique_lock<std::mutex> v(video_mutex);
                room_.wait_for(v, std::chrono::milliseconds(2),
                               [this] { return end_.load() || video.size() < max_video_frames; });
            }
        }
    } catch (const std::exception& e) {
        qel_status("t_unpacker: unpack ex (%s) ", e.what());
    } catch (...) {
        qel_status("t_unpacker: unpack ex (...) ");
    }
    ended_.store(true);
}

bool t_unpacker::fill()
{
    qel_moviedecoder* decoder = decoder_.load();
    if (!decoder)
        return false;
    std::lock_guard<std::mutex> d(decode_mutex);
    // At the end of the stream nothing is decoded until a seek restarts it.
    if (video_status_ == 5)
        return false;
    bool video_full = false;
    {
        std::lock_guard<std::mutex> v(video_mutex);
        video_full = video.size() >= max_video_frames;
    }
    // The sound is kept filled while the picture queue is full.
    fill_audio();
    fill_video();
    return !video_full;
}

bool t_unpacker::fill_asked_picture()
{
    const int until = decode_until_.load();
    if (until < 0 || !decoder_.load())
        return false;
    std::lock_guard<std::mutex> d(decode_mutex);
    bool asked = video_status_ != 5;
    {
        std::lock_guard<std::mutex> v(video_mutex);
        asked = asked && frame_counter_ <= until;
        if (!asked) {
            // Reached, or the stream ended: done, unless asked for more
            // meanwhile.
            int expected = until;
            decode_until_.compare_exchange_strong(expected, -1);
            return false;
        }
        if (video.size() >= max_video_frames)
            return false;
    }
    fill_video(1);
    return true;
}

void t_unpacker::fill_audio()
{
    qel_moviedecoder& d = *decoder_.load();
    if (!d.has_audio() || !forward_.load() || audio_status_ == 5)
        return;
    const int64_t target = static_cast<int64_t>(d.audio_channels()) * (d.audio_sample_rate() / 1000) * 250;
    int64_t queued = 0;
    {
        std::lock_guard<std::mutex> a(audio_mutex);
        for (const qel_movie_record& r : audio)
            queued += r.length;
    }
    // Records are made without the queue and pushed together, so the decoder
    // thread's audio push does not wait for the decode.
    std::vector<qel_movie_record> made;
    while (queued < target) {
        const int result = d.next_audio_frame();
        if (result == qel_moviedecoder::ok) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(d.audio_buffer());
            const int total = d.audio_buffer_bytes();
            for (int offset = 0; offset < total; offset += max_audio_chunk_bytes) {
                qel_movie_record r;
                r.length = std::min(max_audio_chunk_bytes, total - offset);
                r.data = qel_movie_record_alloc(r.length);
                std::memcpy(r.data, bytes + offset, static_cast<size_t>(r.length));
                r.time = d.audio_time_s();
                made.push_back(r);
                queued += r.length;
            }
            if (total <= 0)
                break;
        } else {
            // Silence up to the target, so the decoder thread's audio push
            // never starves; an ended audio stream is not decoded again.
            if (result == qel_moviedecoder::end_of_stream)
                audio_status_ = 5;
            qel_movie_record r;
            r.length = static_cast<int>(target - queued);
            r.data = qel_movie_record_alloc(r.length);
            std::memset(r.data, 0, static_cast<size_t>(r.length));
            made.push_back(r);
            break;
        }
    }
    std::lock_guard<std::mutex> a(audio_mutex);
    audio.insert(audio.end(), made.begin(), made.end());
}

void t_unpacker::fill_video(size_t most)
{
    qel_moviedecoder& d = *decoder_.load();
    const auto room = [this] {
        std::lock_guard<std::mutex> v(video_mutex);
        return video.size() < max_video_frames;
    };
    // At most a queue's worth of pictures per fill, although the decoder
    // thread may take them as they come: the fill holds the decode mutex,
    // which a seek from the main thread waits for, and the sound is
    // refilled between fills.
    for (size_t made = 0; made < most && room(); ++made) {
        // Read per picture: a turn of direction counts from the next one.
        const bool forward = forward_.load();
        int result = forward ? d.next_frame() : d.previous_frame();
        // A picture that keeps failing ends the stream instead of holding
        // the decoder forever.
        for (int failures = 1; result != qel_moviedecoder::ok && result != qel_moviedecoder::end_of_stream;
             ++failures) {
            if (failures >= max_decode_retries) {
                result = qel_moviedecoder::end_of_stream;
                break;
            }
            result = forward ? d.next_frame() : d.previous_frame();
        }
        video_status_ = result;
        qel_movie_record r;
        const uint64_t bytes = yuv420_ ? d.yuv420_frame_bytes() : d.bgra_frame_bytes();
        if (bytes == 0 || bytes > static_cast<uint64_t>(INT32_MAX)) {
            video_status_ = 5;
            return;
        }
        r.length = static_cast<int>(bytes);
        r.time = d.video_time_s();
        bool copied = false;
        if (yuv420_) {
            // The decoder's picture itself when it is in the planar layout:
            // the decoder thread copies it once, into the texture's buffer.
            r.picture = d.share_yuv420().release();
            copied = r.picture != nullptr;
            if (!copied) {
                r.data = qel_movie_record_alloc(r.length);
                const int plane = d.width() * d.height();
                copied = d.copy_yuv420(r.data, r.data + plane, r.data + plane + plane / 4);
            }
        } else {
            r.data = qel_movie_record_alloc(r.length);
            copied = d.copy_bgra(r.data);
            if (copied && !alpha_ && r.data[3] != 255) {
                for (int i = 3; i < r.length; i += 4)
                    r.data[i] = 255;
            }
        }
        if (!copied) {
            // No picture at all (nothing decodable): the stream has ended.
            qel_movie_record_free(r);
            video_status_ = 5;
            return;
        }
        {
            std::lock_guard<std::mutex> v(video_mutex);
            r.number = forward ? frame_counter_++ : d.frame_index();
            video.push_back(r);
            if (watch_)
                watch_(watch_context_, &video.back());
        }
        if (queued_)
            queued_(queued_context_);
    }
}
