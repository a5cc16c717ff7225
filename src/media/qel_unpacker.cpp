#include "media/qel_unpacker.h"

#include "core/qel_helpers.h"
#include "media/qel_memorypool.h"
#include "platform/qel_moviedecoder.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>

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

t_unpacker::t_unpacker(bool yuv420, bool alpha) : yuv420_(yuv420), alpha_(alpha) {}

t_unpacker::~t_unpacker()
{
    stop();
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
    end_.store(true);
    if (thread_.joinable())
        thread_.join();
}

void t_unpacker::pop_video()
{
    if (video.empty())
        return;
    qel_movie_record_free(video.front());
    video.pop_front();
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

void t_unpacker::restart_at(int frame_index)
{
    video_status_ = 0;
    audio_status_ = 0;
    frame_counter_ = frame_index;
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
        std::lock_guard<std::mutex> v(video_mutex);
        std::lock_guard<std::mutex> a(audio_mutex);
        video_status_ = 0;
        audio_status_ = 0;
    }
    try {
        while (!end_.load()) {
            if (paused_.load() || !fill())
                sleep_ms(1);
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
    std::lock_guard<std::mutex> v(video_mutex);
    // At the end of the stream nothing is decoded until a seek restarts it.
    if (video_status_ == 5)
        return false;
    std::lock_guard<std::mutex> a(audio_mutex);
    // The sound is kept filled while the picture queue is full.
    const bool video_full = video.size() >= max_video_frames;
    fill_audio();
    fill_video();
    return !video_full;
}

void t_unpacker::fill_audio()
{
    qel_moviedecoder& d = *decoder_.load();
    if (!d.has_audio() || !forward_.load() || audio_status_ == 5)
        return;
    const int64_t target = static_cast<int64_t>(d.audio_channels()) * (d.audio_sample_rate() / 1000) * 250;
    int64_t queued = 0;
    for (const qel_movie_record& r : audio)
        queued += r.length;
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
                audio.push_back(r);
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
            audio.push_back(r);
            break;
        }
    }
}

void t_unpacker::fill_video()
{
    qel_moviedecoder& d = *decoder_.load();
    const bool forward = forward_.load();
    int failures = 0;
    while (video.size() < max_video_frames) {
        int result = forward ? d.next_frame() : d.previous_frame();
        if (result != qel_moviedecoder::ok && result != qel_moviedecoder::end_of_stream) {
            // A picture that keeps failing ends the stream instead of holding
            // both queues forever.
            if (++failures < max_decode_retries)
                continue;
            result = qel_moviedecoder::end_of_stream;
        }
        failures = 0;
        video_status_ = result;
        qel_movie_record r;
        const uint64_t bytes = yuv420_ ? d.yuv420_frame_bytes() : d.bgra_frame_bytes();
        if (bytes == 0 || bytes > static_cast<uint64_t>(INT32_MAX)) {
            video_status_ = 5;
            return;
        }
        r.length = static_cast<int>(bytes);
        r.data = qel_movie_record_alloc(r.length);
        r.time = d.video_time_s();
        bool copied = false;
        if (yuv420_) {
            const int plane = d.width() * d.height();
            copied = d.copy_yuv420(r.data, r.data + plane, r.data + plane + plane / 4);
        } else {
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
        if (forward)
            r.number = frame_counter_++;
        else
            r.number = d.frame_index();
        video.push_back(r);
    }
}
