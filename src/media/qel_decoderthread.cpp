#include "media/qel_decoderthread.h"

#include "core/qel_globals.h"
#include "media/qel_syncmaster.h"
#include "media/qel_unpacker.h"
#include "platform/qel_moviedecoder.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

std::atomic<int> running_threads{0};

}

int t_decoder::running_count()
{
    return running_threads.load();
}

t_decoder::t_decoder(std::unique_ptr<qel_moviedecoder> decoder, bool yuv420, bool alpha)
    : decoder_(std::move(decoder)), yuv420_(yuv420), alpha_(alpha)
{
    opened_ = decoder_->open() == qel_moviedecoder::ok;
    unpacker_ = std::make_unique<t_unpacker>(yuv420_, alpha_);
    unpacker_->on_picture_queued(&t_decoder::picture_queued, this);
    unpacker_->start();
    if (opened_) {
        frame_rate_ = decoder_->frame_rate();
        {
            // The packet thread has no decoder yet: nothing to wait for.
            std::lock_guard<std::mutex> decode(unpacker_->decode_mutex);
            std::lock_guard<std::mutex> video(unpacker_->video_mutex);
            std::lock_guard<std::mutex> audio(unpacker_->audio_mutex);
            seek_locked(0);
        }
        // Every frame arrives as 4 bytes a pixel or packed YUV 4:2:0.
        texture_.init(decoder_->width(), decoder_->height(), true, yuv420_);
        has_audio_ = decoder_->has_audio() && decoder_->audio_channels() > 0;
        if (has_audio_) {
            audio_rate_ = decoder_->audio_sample_rate();
            audio_channels_ = decoder_->audio_channels();
            init(audio_rate_, audio_channels_);
        }
        unpacker_->set_decoder(decoder_.get());
    }
}

void t_decoder::request_stop()
{
    {
        std::lock_guard<std::mutex> lock(client_mutex_);
        client_ = nullptr;
    }
    stop_.store(true);
    {
        std::lock_guard<std::mutex> lock(wake_mutex_);
        posted_ = true;
    }
    wake_.notify_all();
}

t_decoder::~t_decoder()
{
    request_stop();
    if (thread_.joinable())
        thread_.join();
    unpacker_.reset();
    decoder_->close();
}

void t_decoder::start(void (*on_end)(t_decoder*))
{
    if (thread_.joinable())
        return;
    on_end_ = on_end;
    ++running_threads;
    thread_ = std::thread([this] {
        // After run() the object may already be on its way to deletion.
        run();
        --running_threads;
    });
}

void t_decoder::attach_client(qel_syncmaster* client)
{
    std::lock_guard<std::mutex> lock(client_mutex_);
    client_ = client;
}

void t_decoder::detach_client()
{
    request_stop();
    unregister();
}

void t_decoder::wake_if_waiting()
{
    // Noted first, so that a request that comes while the loop is busy (it
    // has just handed a picture over and not begun to wait) gets its pass
    // right after: otherwise the picture it asks for would wait for the
    // next request, a whole frame later.
    requested_.store(true);
    if (may_wait_.load()) {
        std::lock_guard<std::mutex> lock(wake_mutex_);
        if (waiting_) {
            waiting_ = false;
            may_wait_.store(false);
            posted_ = true;
            wake_.notify_one();
        }
    }
}

unsigned t_decoder::get_texture(int frame, int offset)
{
    wake_if_waiting();
    return texture_.get_frame_texture(frame, offset);
}

void t_decoder::set_speed(double speed)
{
    const double rounded = std::floor(speed * 10000.0 + 0.5) / 10000.0;
    speed_.store(rounded);
    unpacker_->set_paused(rounded == 0.0);
}

int t_decoder::seek(int ms)
{
    if (ms < 0)
        return qel_moviedecoder::refused_seek;
    if (!opened_)
        return qel_moviedecoder::not_open;
    // The time first: a pass that sees the new count finds the seek.
    pending_seek_ms_.store(ms);
    ++seeks_;
    wake_if_waiting();
    return qel_moviedecoder::ok;
}

void t_decoder::take_pending_seek()
{
    if (pending_seek_ms_.load() < 0)
        return;
    std::lock_guard<std::mutex> decode(unpacker_->decode_mutex);
    std::lock_guard<std::mutex> video(unpacker_->video_mutex);
    std::lock_guard<std::mutex> audio(unpacker_->audio_mutex);
    const int ms = pending_seek_ms_.exchange(-1);
    if (ms >= 0)
        seek_locked(ms);
}

unsigned t_decoder::seek_from_window(int ms, unsigned seen)
{
    std::lock_guard<std::mutex> decode(unpacker_->decode_mutex);
    std::lock_guard<std::mutex> video(unpacker_->video_mutex);
    std::lock_guard<std::mutex> audio(unpacker_->audio_mutex);
    if (seeks_.load() != seen)
        return seen;  // the newer seek stands, and the window stays stale
    seek_locked(ms);
    return seeks_.load();
}

int t_decoder::seek_locked(int ms, bool exact)
{
    if (!decoder_->is_open())
        return qel_moviedecoder::not_open;
    ++seeks_;
    const auto samples_at_audio_time = [this] {
        return static_cast<int64_t>(decoder_->audio_time_s() * audio_rate_ * audio_channels_);
    };
    // A fresh decoder is already at the start.
    if (!exact && ms == 0 && frame_rate_ > 0.0 && decoder_->video_time_s() <= 4.0 / frame_rate_) {
        audio_samples_pushed_.store(has_audio_ ? samples_at_audio_time() : 0);
        return qel_moviedecoder::ok;
    }
    unpacker_->clear_queues();
    int result = decoder_->seek_ms(ms);
    if (has_audio_ && decoder_->skip_audio_to_ms(ms - 1000) != qel_moviedecoder::ok)
        result = decoder_->reposition_audio_ms(ms);
    unpacker_->restart_at(decoder_->frame_index());
    audio_samples_pushed_.store(has_audio_ ? samples_at_audio_time() : 0);
    return result;
}

bool t_decoder::shows(int number) const
{
    // The texture keeps the pictures written last, one or a few by number.
    const int kept = std::max(1, texture_.keep());
    return written_number_ >= 0 && number <= written_number_ && number > written_number_ - kept;
}

bool t_decoder::worth_seeking_ahead(int wanted, int next)
{
    // A few pictures are decoded sooner than a seek lands and refills the
    // codec.
    constexpr int nearby_pictures = 12;
    if (wanted - next < nearby_pictures)
        return false;
    int key = -1;
    {
        // Not worth waiting for a fill in progress: a later pass asks again.
        std::unique_lock<std::mutex> decode(unpacker_->decode_mutex, std::try_to_lock);
        if (!decode.owns_lock())
            return false;
        key = decoder_->key_frame_before(wanted);
    }
    // A seek decodes from the key frame before the picture: worth it only
    // when that key frame lies past where the stream stands. A file whose
    // index says nothing is sought beyond a second's pictures.
    if (key >= 0)
        return key > next;
    return wanted - next > std::max(static_cast<double>(nearby_pictures), frame_rate_);
}

unsigned t_decoder::seek_to_picture(int picture, unsigned seen)
{
    std::lock_guard<std::mutex> decode(unpacker_->decode_mutex);
    std::lock_guard<std::mutex> video(unpacker_->video_mutex);
    std::lock_guard<std::mutex> audio(unpacker_->audio_mutex);
    if (seeks_.load() != seen || !(frame_rate_ > 0.0))
        return seen;  // a newer seek stands
    // The time of the picture itself: the decoder rounds it back to the
    // same picture.
    seek_locked(static_cast<int>(std::lround(picture * 1000.0 / frame_rate_)), true);
    own_seek_count_ = seeks_.load();
    own_seek_target_ = picture;
    own_seek_landed_ = unpacker_->next_number();
    return own_seek_count_;
}

unsigned t_decoder::follow_client(double& frame, unsigned seen)
{
    if (!opened_ || !(frame >= 0.0) || frame >= static_cast<double>(INT_MAX))
        return seen;
    const int wanted = static_cast<int>(std::floor(frame));
    if (shows(wanted))
        return seen;
    int next = 0;
    {
        std::lock_guard<std::mutex> lock(unpacker_->video_mutex);
        if (seeks_.load() != seen)
            return seen;  // the frame step finds the window stale
        next = unpacker_->video.empty() ? unpacker_->next_number() : unpacker_->video.front().number;
    }
    if (wanted < next) {
        // Pictures decoded before the client moved back (or a seek landed
        // past its picture): forwards, the stream never brings it. Unless
        // this thread's own seek for it landed past it already: then the
        // first picture from there stands in for it.
        if (own_seek_lands_past(wanted, seen)) {
            if (written_seen_ != seen)
                frame = next;
            return seen;
        }
    } else if (!worth_seeking_ahead(wanted, next)) {
        return seen;
    }
    return seek_to_picture(wanted, seen);
}

bool t_decoder::has_frame()
{
    return texture_.frames_written() > 0;
}

void t_decoder::take_frames(std::deque<qel_movie_record>& queue, double frame, double speed,
                            std::vector<qel_movie_record>& to_stream, int ahead)
{
    if (queue.empty())
        return;
    const auto drop_front = [&queue] {
        qel_movie_record_free(queue.front());
        queue.pop_front();
    };
    if (speed >= 0.0) {
        const double first = std::floor(frame);
        const double limit = first + 1.0 + ahead;
        while (!queue.empty() && queue.front().number < limit) {
            if (queue.front().number >= first) {
                to_stream.push_back(queue.front());
                queue.pop_front();
            } else {
                drop_front();
            }
        }
    } else {
        drop_front();
    }
    if (speed == 0.0 && !queue.empty())
        drop_front();
}

t_decoder::stream_result t_decoder::stream(const qel_movie_record& r)
{
    // The texture calls the filler only once it has a buffer for the frame,
    // so a refused write whose filler never ran found no room.
    struct source {
        const qel_movie_record& record;
        bool filled;
    } from{r, false};
    const auto fill = [](const void* s, void* dst, int length) {
        auto* from = static_cast<source*>(const_cast<void*>(s));
        from->filled = true;
        const auto* picture = from->record.picture;
        if (!picture) {
            std::memcpy(dst, from->record.data, static_cast<size_t>(length));
            return true;
        }
        // Straight from FFmpeg's planes into the stream texture's layout: the
        // Y rows, then each U row with its V row beside it.
        const int w = picture->width(), h = picture->height();
        const long long luma = static_cast<long long>(w) * h;
        if (w <= 0 || h <= 0 || static_cast<long long>(length) < static_cast<long long>(w) * qel_yuv420_rows(w, h))
            return false;
        auto* y = static_cast<uint8_t*>(dst);
        return picture->copy_planes(y, w, y + luma, y + luma + w / 2, w);
    };
    if (!r.picture && !r.data)
        return stream_result::unreadable;
    if (texture_.write_frame_from(&from, fill, r.length, r.number)) {
        written_number_ = r.number;
        return stream_result::written;
    }
    return from.filled ? stream_result::unreadable : stream_result::no_room;
}

void t_decoder::sleep_unless_stopped(int ms)
{
    if (!stop_.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void t_decoder::preroll()
{
    std::lock_guard<std::mutex> lock(unpacker_->video_mutex);
    if (texture_.frames_written() > 0 || unpacker_->video.empty())
        return;
    qel_movie_record r = unpacker_->video.front();
    // The texture keeps one frame until a client asks for neighbours, so this
    // write does not wait.
    stream(r);
    unpacker_->pop_video();
}

void t_decoder::push_audio(qel_syncmaster* client, double position_s, unsigned seen)
{
    std::lock_guard<std::mutex> audio(unpacker_->audio_mutex);
    std::lock_guard<std::mutex> lock(client_mutex_);
    if (!client_ || client_ != client || audio_channels_ <= 0 || seeks_.load() != seen)
        return;
    const auto limit =
        static_cast<int64_t>((client_->get_audio_skew() + position_s) * (audio_channels_ * audio_rate_));
    const double volume = client_->get_audio_volume();
    std::deque<qel_movie_record>& queue = unpacker_->audio;
    while (!queue.empty() && audio_samples_pushed_.load() < limit) {
        const qel_movie_record& r = queue.front();
        // The stream may have changed its rate or mixers since the last
        // chunk, or appeared since the movie opened.
        if (!qel_starting_up && follow_stream())
            push(reinterpret_cast<const int16_t*>(r.data), static_cast<size_t>(r.length / 2 / audio_channels_),
                 audio_channel_, volume);
        audio_samples_pushed_ += r.length / 2;
        unpacker_->pop_audio();
    }
}

void t_decoder::picture_queued(void* self)
{
    auto* d = static_cast<t_decoder*>(self);
    if (d->want_picture_.exchange(false))
        d->wake_if_waiting();
}

bool t_decoder::frame_step(double frame, double speed, unsigned seen)
{
    std::vector<qel_movie_record> to_stream;
    {
        std::lock_guard<std::mutex> lock(unpacker_->video_mutex);
        want_picture_.store(false);
        // The frame a seek went to would be dropped by a window from before
        // it, and the client would stand on the old picture.
        if (seeks_.load() != seen)
            return false;
        // Standing still, a picture past the client's one means the stream
        // cannot bring it without a seek: no more are asked for it.
        if (speed == 0.0 && !unpacker_->video.empty() && unpacker_->video.back().number > std::floor(frame)) {
            passed_seeks_ = seen;
            passed_frame_ = static_cast<int>(std::floor(frame));
        }
        const size_t queued = unpacker_->video.size();
        take_frames(unpacker_->video, frame, speed, to_stream, texture_.keep() > 1 ? 1 : 0);
        if (unpacker_->video.size() != queued)
            unpacker_->made_room();
        // Playing forwards and the picture due is not decoded yet: the packet
        // thread wakes this loop when it queues one (noted under the queue's
        // mutex, which it queues under), so the picture goes to the texture
        // as soon as it exists rather than at the client's next request.
        if (speed > 0.0 && to_stream.empty() && unpacker_->video.empty() && !unpacker_->video_ended())
            want_picture_.store(true);
    }
    // The write may wait for the main thread to take the previous frame:
    // never while holding the queue, which seeks and the packet thread need.
    size_t done = 0;
    for (; done < to_stream.size() && !stop_.load(); ++done) {
        const stream_result r = stream(to_stream[done]);
        if (r == stream_result::no_room)
            break;
        if (r == stream_result::written)
            written_seen_ = seen;
        qel_movie_record_free(to_stream[done]);
    }
    if (done < to_stream.size())
        put_back(to_stream, done, seen);
    return true;
}

void t_decoder::put_back(std::vector<qel_movie_record>& records, size_t from, unsigned seen)
{
    // A picture the texture had no room for goes back to the front of the
    // queue, where the next pass shows it or drops it by the client's window
    // like any queued picture. Dropped here, it would be lost for good: a
    // client standing on it (a paused clip, one seeked to it while the main
    // thread was busy elsewhere) would never be shown it. Not after a seek
    // or a stop, though: the queue holds the seek's pictures by then.
    std::lock_guard<std::mutex> lock(unpacker_->video_mutex);
    if (!stop_.load() && seeks_.load() == seen) {
        unpacker_->video.insert(unpacker_->video.begin(), records.begin() + static_cast<std::ptrdiff_t>(from),
                                records.end());
        return;
    }
    for (size_t i = from; i < records.size(); ++i)
        qel_movie_record_free(records[i]);
}

bool t_decoder::own_seek_lands_past(int wanted, unsigned seen) const
{
    return own_seek_count_ == seen && own_seek_target_ <= wanted && wanted < own_seek_landed_;
}

bool t_decoder::standing_picture_missing(double frame) const
{
    const int wanted = static_cast<int>(std::floor(frame));
    if (passed_seeks_ == seeks_.load() && passed_frame_ == wanted)
        return false;
    // The picture after it stands in: there is none to decode.
    if (own_seek_lands_past(wanted, seeks_.load()) && written_seen_ == seeks_.load())
        return false;
    return written_number_ != wanted && !unpacker_->video_ended();
}

void t_decoder::wait_for_wake()
{
    std::unique_lock<std::mutex> lock(wake_mutex_);
    waiting_ = true;
    may_wait_.store(true);
    // A seek asked for before this wait began finds no waiting loop to wake.
    wake_.wait(lock, [this] {
        return posted_ || requested_.load() || stop_.load() || pending_seek_ms_.load() >= 0;
    });
    // The pass that follows reads the client's window afresh: it serves
    // every request made until now.
    requested_.store(false);
    posted_ = false;
    waiting_ = false;
    may_wait_.store(false);
}

bool t_decoder::pass()
{
    qel_syncmaster* client = nullptr;
    double position_ms = 0.0, seek_ms = 0.0, frame = 0.0;
    unsigned seen = 0;
    // Pooled: preroll the first frame, idle until a client comes.
    for (;;) {
        if (stop_.load())
            return false;
        // Made before the window is read: the client's window already shows
        // where the seek goes.
        take_pending_seek();
        {
            std::lock_guard<std::mutex> lock(client_mutex_);
            client = client_;
            if (client) {
                // Noted first: a seek from now on makes this window stale.
                seen = seeks_.load();
                client->get_play_window(position_ms, seek_ms, frame);
                const int channel = client->get_audio_channel();
                if (channel != audio_channel_ && audio_channel_ != -33)
                    unregister();
                audio_channel_ = channel;
                break;
            }
        }
        preroll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double position_s = position_ms * 0.001;
    if (seek_ms >= 0.0)
        seen = seek_from_window(static_cast<int>(seek_ms), seen);
    const double speed = speed_.load();
    // A client moved without a seek of its own (its position set from
    // outside, a cue, a patch, jitter) is followed here.
    if (speed >= 0.0)
        seen = follow_client(frame, seen);
    unpacker_->set_forward(speed >= 0.0);
    if (speed == 1.0) {
        if (sync_type() == sync_to_audio && has_audio_)
            push_audio(client, position_s, seen);
    } else if (speed > -1.0) {
        bool empty = false;
        {
            std::lock_guard<std::mutex> lock(unpacker_->video_mutex);
            empty = unpacker_->video.empty();
        }
        if (empty) {
            // A client standing still after a seek (a recalled clip, a
            // stopped one scrubbed) finds the paused packet thread with
            // nothing queued: it decodes the pictures up to that client's
            // one, and no further.
            if (speed == 0.0 && standing_picture_missing(frame))
                unpacker_->want_pictures_until(static_cast<int>(std::floor(frame)));
            sleep_unless_stopped(1);
            sleep_unless_stopped(1);
            return true;  // the next pass without waiting
        }
    }
    if (!frame_step(frame, speed, seen))
        return true;  // a seek came: read the client's window again at once
    if (stop_.load())
        return false;
    // Still short of a standing client's picture: the next one is asked for
    // at once, not a frame later at the client's next request.
    if (speed == 0.0 && standing_picture_missing(frame))
        return true;
    wait_for_wake();
    return true;
}

void t_decoder::run()
{
    while (!stop_.load() && pass()) {
    }
    // The packet thread ends with its decoder thread.
    unpacker_->stop();
    ended_.store(true);
    if (on_end_)
        on_end_(this);
}
