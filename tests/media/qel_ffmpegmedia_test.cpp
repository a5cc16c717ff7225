// Movies opened through the media manager, decoded by their decoder and
// packet threads into stream textures, and the pacing rule of one pass.
#include "media/qel_decoderthread.h"
#include "media/qel_audiomanager.h"
#include "media/qel_codec_chooser.h"
#include "core/qel_globals.h"
#include "media/qel_ffmpegmedia.h"
#include "media/qel_media_globals.h"
#include "media/qel_syncmaster.h"
#include "media/qel_unpacker.h"
#include "platform/qel_moviedecoder.h"
#include "support/qel_test_media.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_movies.h"
#include "support/qel_test_time.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <gtest/gtest.h>
#include <thread>
#include <utility>

namespace {

// A client that stands at one frame, as a clip standing still at speed 1.
class standing_client : public qel_syncmaster {
public:
    explicit standing_client(double f) : frame(f) {}
    double get_audio_volume() override { return 1.0; }
    double get_audio_skew() override { return 0.0; }
    void get_play_window(double& time_ms, double& seek_ms, double& f) override
    {
        time_ms = frame * 40.0;
        seek_ms = -1.0;
        f = frame;
    }
    int get_audio_channel() override { return channel.load(); }
    std::atomic<double> frame;
    std::atomic<int> channel{0};
};

// A standing client whose next play window can be held: the decoder thread
// that asks for it waits inside the call until the test lets it go, and then
// gets the stale window given, as a clip's window read just before the clip
// moved.
class held_window_client : public standing_client {
public:
    using standing_client::standing_client;
    void get_play_window(double& time_ms, double& seek_ms, double& f) override
    {
        standing_client::get_play_window(time_ms, seek_ms, f);
        std::unique_lock<std::mutex> lock(mutex_);
        if (!hold_)
            return;
        hold_ = false;
        f = stale_frame_;
        time_ms = stale_frame_ * 40.0;
        seek_ms = stale_seek_ms_;
        inside_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
    }
    void hold_next(double stale_frame, double stale_seek_ms)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hold_ = true;
        inside_ = released_ = false;
        stale_frame_ = stale_frame;
        stale_seek_ms_ = stale_seek_ms;
    }
    bool inside()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return inside_;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool hold_ = false, inside_ = false, released_ = false;
    double stale_frame_ = 0.0, stale_seek_ms_ = -1.0;
};

class Movie : public media_report_test {
protected:
    void TearDown() override
    {
        if (manager) {
            manager.reset();
            // Shutdown leaves no decoder or packet thread behind.
            EXPECT_EQ(t_decoder::running_count(), 0);
            EXPECT_EQ(t_unpacker::running_count(), 0);
        }
        media_report_test::TearDown();
    }

    // Asks for the client's texture until its first bytes are `want` (one pass of the
    // decoder per request, as per drawn frame); the last read-back.
    std::vector<uint8_t> show(qel_cached_media* m, qel_media_client* c, int frame, const std::vector<uint8_t>& want)
    {
        std::vector<uint8_t> got;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < give_up) {
            int texture = frame;
            m->getTexture(texture, c, 0);
            got = qel_read_movie_texture(static_cast<unsigned>(texture), static_cast<int>(m->width),
                                        static_cast<int>(m->height));
            if (got == want)
                break;
            manager->per_frame_update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return got;
    }
};

}

TEST_F(Movie, OpensAsKindSevenWithWhatFfprobeReads)
{
    struct row {
        const char* name;
        bool yuv;
    };
    for (const row r : {row{"h264.mp4", true}, row{"mpeg4.avi", true}, row{"ffv1.mkv", false}}) {
        SCOPED_TRACE(r.name);
        const auto path = qel_test_movie(r.name);
        ASSERT_FALSE(path.empty());
        const auto probe = qel_ffprobe_video(path);
        EXPECT_EQ(qel_mediamanager::get_media_kind(path.string()), qel_media_kind::movie);
        qel_cached_media* m = manager->open_media(path.string());
        ASSERT_NE(m, nullptr) << last_report();
        EXPECT_EQ(m->getKind(), qel_media_kind::movie);
        EXPECT_EQ(std::to_string(m->width), probe.at("width"));
        EXPECT_EQ(std::to_string(m->height), probe.at("height"));
        EXPECT_EQ(std::to_string(m->frame_count), probe.at("nb_read_frames"));
        EXPECT_EQ(probe.at("r_frame_rate"), "25/1");
        EXPECT_FLOAT_EQ(m->ms_per_frame, 40.0f);
        EXPECT_TRUE(m->isTimeBased());
        EXPECT_TRUE(m->isStreamed());
        EXPECT_EQ(m->isYuv420(), r.yuv);
        EXPECT_EQ(m->getDisplayEffect(), r.yuv ? "sys_yuv420bgra" : "0-No-Effect");
        EXPECT_EQ(m->getSlowMotionEffect(), r.yuv ? "sys_yuv420bgra_slomo" : "sys_SlowMotion");
        // The probing decoder waits in the pool.
        EXPECT_EQ(static_cast<qel_ffmpegmedia*>(m)->pooled_decoders(), 1u);
    }
    EXPECT_EQ(manager->movie_paths().size(), 3u);
}

TEST_F(Movie, BrokenFilesAreNotOpenedAndSayWhy)
{
    const auto good = qel_test_movie("h264.mp4");
    ASSERT_FALSE(good.empty());
    const std::string d = dir.path().string() + "/";
    {
        std::ofstream(d + "empty.mkv");
        std::ofstream(d + "noise.mp4") << std::string(5000, 'x');
        std::ifstream in(good, std::ios::binary);
        std::string head(300, '\0');
        in.read(&head[0], 300);
        std::ofstream(d + "truncated.mp4", std::ios::binary) << head;
    }
    for (const char* name : {"empty.mkv", "noise.mp4", "truncated.mp4"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(manager->open_media(d + name), nullptr);
        EXPECT_EQ(last_report(), "not opening " + d + name + " / cannot open stream");
    }
    EXPECT_EQ(manager->media_count(), 0u);
}

TEST_F(Movie, BgraMovieReachesTheTextureByteForByte)
{
    const auto path = qel_test_movie("ffv1.mkv");
    ASSERT_FALSE(path.empty());
    qel_cached_media* m = manager->open_media(path.string());
    ASSERT_NE(m, nullptr) << last_report();
    for (int k : {0, 37, 99}) {
        SCOPED_TRACE(k);
        standing_client c(k);
        m->setClient(true, &c);
        EXPECT_EQ(m->seekClient(&c, k), 0);
        const auto want = qel_ffmpeg_frame(path, k, "bgra");
        ASSERT_EQ(want.size(), 64u * 48u * 4u);
        EXPECT_TRUE(show(m, &c, k, want) == want);
        EXPECT_TRUE(m->isClientReady(&c));
        m->setClient(false, &c);
    }
    standing_client c(0);
    EXPECT_EQ(m->seekClient(&c, 5), 0);  // no decoder: nothing to seek
}

TEST_F(Movie, YuvMoviesReachTheTextureAsPlanarFrames)
{
    for (const char* name : {"h264.mp4", "mpeg4.avi"}) {
        SCOPED_TRACE(name);
        const auto path = qel_test_movie(name);
        ASSERT_FALSE(path.empty());
        qel_cached_media* m = manager->open_media(path.string());
        ASSERT_NE(m, nullptr) << last_report();
        ASSERT_TRUE(m->isYuv420());
        for (int k : {0, 45}) {
            SCOPED_TRACE(k);
            standing_client c(k);
            m->setClient(true, &c);
            EXPECT_EQ(m->seekClient(&c, k), 0);
            // The decoded planes as they are: Y, then U, then V.
            const auto want = qel_ffmpeg_frame(path, k, "yuv420p");
            ASSERT_EQ(want.size(), 64u * 48u * 3u / 2u);
            EXPECT_TRUE(show(m, &c, k, want) == want);
            m->setClient(false, &c);
        }
    }
}

TEST_F(Movie, TwoClientsPlayIndependently)
{
    const auto path = qel_test_movie("ffv1.mkv");
    ASSERT_FALSE(path.empty());
    qel_cached_media* m = manager->open_media(path.string());
    ASSERT_NE(m, nullptr);
    standing_client a(10), b(60);
    m->setClient(true, &a);
    m->setClient(true, &b);
    auto* media = static_cast<qel_ffmpegmedia*>(m);
    ASSERT_NE(media->client_decoder(&a), nullptr);
    EXPECT_NE(media->client_decoder(&a), media->client_decoder(&b));
    m->seekClient(&a, 10);
    m->seekClient(&b, 60);
    m->setClientSpeed(&b, 0.5);
    EXPECT_DOUBLE_EQ(media->client_decoder(&a)->speed(), 1.0);
    EXPECT_DOUBLE_EQ(media->client_decoder(&b)->speed(), 0.5);
    const auto want_a = qel_ffmpeg_frame(path, 10, "bgra");
    const auto want_b = qel_ffmpeg_frame(path, 60, "bgra");
    EXPECT_TRUE(show(m, &a, 10, want_a) == want_a);
    EXPECT_TRUE(show(m, &b, 60, want_b) == want_b);
    // Moving one leaves the other where it was.
    a.frame = 20.0;
    const auto want_a20 = qel_ffmpeg_frame(path, 20, "bgra");
    EXPECT_TRUE(show(m, &a, 20, want_a20) == want_a20);
    EXPECT_TRUE(show(m, &b, 60, want_b) == want_b);
    EXPECT_EQ(m->seekClient(&a, -3), 14);
    m->setClient(false, &a);
    m->setClient(false, &b);
    EXPECT_EQ(media->client_decoder(&a), nullptr);
    // The last client gone, the pool is trimmed to "preloaded_decoders" (0).
    EXPECT_EQ(media->pooled_decoders(), 0u);
}

// A client whose texture still holds a frame nobody took (the main thread
// drew other clips first) is seeked: the decoder thread finds no room for
// the picture the seek went to. It must show that picture once the main
// thread takes the old one, not drop it and leave the client standing on
// the old picture for good.
TEST_F(Movie, APictureTheTextureHadNoRoomForIsShownOnceThereIs)
{
    const auto path = qel_test_movie("ffv1.mkv");
    ASSERT_FALSE(path.empty());
    qel_cached_media* m = manager->open_media(path.string());
    ASSERT_NE(m, nullptr);
    // The pooled decoder goes to the first client; the second one's decoder
    // is made now, on a pair of pixel buffers of the movie's size, where a
    // frame not yet uploaded leaves a writer no room (the first frames of a
    // new size go through a CPU buffer, which is always free).
    manager->pixel_buffers().settle();
    standing_client first(0), c(0);
    m->setClient(true, &first);
    m->setClient(true, &c);
    t_decoder* d = static_cast<qel_ffmpegmedia*>(m)->client_decoder(&c);
    ASSERT_NE(d, nullptr);
    ASSERT_FALSE(d->texture().has_cpu_buffer());
    const auto wait = [](const std::function<bool()>& done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return done();
    };
    // Frame 0 fills the one mapped buffer; nobody asks for the texture.
    ASSERT_TRUE(wait([&] { return d->has_frame(); }));
    c.frame = 60.0;
    EXPECT_EQ(m->seekClient(&c, 60), 0);
    ASSERT_TRUE(wait([&] { return d->texture().frames_dropped() > 0; })) << "frame 60 found room at once";
    const auto want = qel_ffmpeg_frame(path, 60, "bgra");
    EXPECT_TRUE(show(m, &c, 60, want) == want);
    m->setClient(false, &first);
    m->setClient(false, &c);
}

TEST_F(Movie, EndOfStreamKeepsTheLastPictureUntilASeek)
{
    const auto path = qel_test_movie("ffv1.mkv");
    ASSERT_FALSE(path.empty());
    qel_cached_media* m = manager->open_media(path.string());
    ASSERT_NE(m, nullptr);
    // Standing at 0 on its first picture, the decoder thread takes none of
    // the frames past 1 (the client is shown what it asks for).
    standing_client c(0);
    m->setClient(true, &c);
    t_decoder* d = static_cast<qel_ffmpegmedia*>(m)->client_decoder(&c);
    ASSERT_NE(d, nullptr);
    const auto shown_first = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!d->has_frame() && std::chrono::steady_clock::now() < shown_first)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(d->has_frame());
    m->seekClient(&c, 98);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<int> numbers;
    bool ended = false;
    while (std::chrono::steady_clock::now() < give_up && !ended) {
        {
            std::lock_guard<std::mutex> v(d->unpacker().video_mutex);
            std::lock_guard<std::mutex> a(d->unpacker().audio_mutex);
            ended = d->unpacker().video_ended() && d->unpacker().video.size() == t_unpacker::max_video_frames;
            numbers.clear();
            for (const auto& r : d->unpacker().video)
                numbers.push_back(r.number);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(ended);
    // Frames 98 and 99, then a copy of the last picture numbered on.
    EXPECT_EQ(numbers, (std::vector<int>{98, 99, 100}));
    // A seek plays the movie again (made by the decoder thread, at once
    // even while it waits for its next pass).
    EXPECT_EQ(m->seekClient(&c, 3), 0);
    bool again = false;
    const auto seek_give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!again && std::chrono::steady_clock::now() < seek_give_up) {
        {
            std::lock_guard<std::mutex> v(d->unpacker().video_mutex);
            std::lock_guard<std::mutex> a(d->unpacker().audio_mutex);
            again = !d->unpacker().video_ended();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(again);
    EXPECT_FALSE(d->seek_pending());
    m->setClient(false, &c);
}

// A seek made while the decoder thread holds a play window read before it:
// the thread neither drops the sought picture for that window nor follows the
// window's own (wrap) seek. The client sees its old picture, then the sought
// one, and nothing else.
TEST_F(Movie, ASeekWhileTheDecoderHoldsAnOlderWindowIsNotLost)
{
    const auto path = qel_test_movie("ffv1.mkv");
    ASSERT_FALSE(path.empty());
    qel_cached_media* m = manager->open_media(path.string());
    ASSERT_NE(m, nullptr);
    const auto old_picture = qel_ffmpeg_frame(path, 42, "bgra");
    const auto sought = qel_ffmpeg_frame(path, 7, "bgra");
    struct row { const char* window; double stale_frame; double stale_seek_ms; };
    for (row r : {row{"standing on the old frame", 42.5, -1.0}, row{"seeking to frame 60", 60.5, 60 * 40.0}}) {
        SCOPED_TRACE(r.window);
        held_window_client c(42.5);
        m->setClient(true, &c);
        ASSERT_EQ(m->seekClient(&c, 42), 0);
        ASSERT_EQ(show(m, &c, 42, old_picture), old_picture);
        t_decoder* d = static_cast<qel_ffmpegmedia*>(m)->client_decoder(&c);
        ASSERT_NE(d, nullptr);

        // The next pass reads the stale window and waits inside the call.
        c.hold_next(r.stale_frame, r.stale_seek_ms);
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!c.inside() && std::chrono::steady_clock::now() < give_up) {
            int texture = 42;
            m->getTexture(texture, &c, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(c.inside());
        // The client moves, then seeks; the seek waits for the decoder
        // thread, which still holds the stale window.
        c.frame = 7.5;
        EXPECT_EQ(m->seekClient(&c, 7), 0);
        EXPECT_TRUE(d->seek_pending());
        c.release();

        std::vector<uint8_t> got;
        int others = 0;
        give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got != sought && std::chrono::steady_clock::now() < give_up) {
            int texture = 7;
            m->getTexture(texture, &c, 0);
            got = qel_read_movie_texture(static_cast<unsigned>(texture), 64, 48);
            others += got != sought && got != old_picture;
            manager->per_frame_update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(got == sought) << "red " << (got.size() > 2 ? int(got[2]) : -1);
        EXPECT_EQ(others, 0);
        m->setClient(false, &c);
    }
}

// A seek asked for on the main thread never waits for the packet thread's
// decode lock: it returns while another thread holds that lock, and the
// decoder thread makes it once the lock is free.
TEST_F(Movie, ASeekReturnsWhileTheDecodeLockIsHeld)
{
    const auto path = qel_test_movie("ffv1.mkv");
    ASSERT_FALSE(path.empty());
    qel_cached_media* m = manager->open_media(path.string());
    ASSERT_NE(m, nullptr);
    standing_client c(42.5);
    m->setClient(true, &c);
    ASSERT_EQ(m->seekClient(&c, 42), 0);
    const auto old_picture = qel_ffmpeg_frame(path, 42, "bgra");
    ASSERT_EQ(show(m, &c, 42, old_picture), old_picture);
    t_decoder* d = static_cast<qel_ffmpegmedia*>(m)->client_decoder(&c);
    ASSERT_NE(d, nullptr);

    // The holder keeps the decode lock until the seek has returned; only a
    // seek that never returns makes it give up, after 10 s.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, returned = false, gave_up = false;
    std::thread holder([&] {
        std::lock_guard<std::mutex> decode(d->unpacker().decode_mutex);
        std::unique_lock<std::mutex> lock(mutex);
        held = true;
        changed.notify_all();
        gave_up = !changed.wait_for(lock, std::chrono::seconds(10), [&] { return returned; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return held; }));
    }
    c.frame = 7.5;
    EXPECT_EQ(m->seekClient(&c, 7), 0);
    EXPECT_TRUE(d->seek_pending()) << "made only by the decoder thread, which waits for the lock";
    {
        std::lock_guard<std::mutex> lock(mutex);
        returned = true;
        changed.notify_all();
    }
    holder.join();
    EXPECT_FALSE(gave_up) << "the seek waited for the decode lock";

    const auto sought = qel_ffmpeg_frame(path, 7, "bgra");
    EXPECT_EQ(show(m, &c, 7, sought), sought);
    EXPECT_FALSE(d->seek_pending());
    m->setClient(false, &c);
}

// A texture request that comes while the decoder thread is in the middle of
// a pass (here: reading the play window) gets a pass of its own once that one
// is done, without a further request: a playing clip asks once per drawn
// frame, so a request slept through would show its picture a frame late.
TEST_F(Movie, ATextureRequestDuringAPassGetsThePassAfter)
{
    struct counting_client : held_window_client {
        using held_window_client::held_window_client;
        void get_play_window(double& time_ms, double& seek_ms, double& f) override
        {
            ++windows_read;
            held_window_client::get_play_window(time_ms, seek_ms, f);
        }
        std::atomic<int> windows_read{0};
    };
    const auto path = qel_test_movie("ffv1.mkv");
    ASSERT_FALSE(path.empty());
    qel_cached_media* m = manager->open_media(path.string());
    ASSERT_NE(m, nullptr);
    counting_client c(3.0);
    c.hold_next(3.0, -1.0);
    m->setClient(true, &c);
    ASSERT_NE(static_cast<qel_ffmpegmedia*>(m)->client_decoder(&c), nullptr);
    // The first pass starts without a request and waits inside the window.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!c.inside() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(c.inside());
    const int before = c.windows_read.load();
    int texture = 3;
    m->getTexture(texture, &c, 0);
    c.release();
    give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (c.windows_read.load() == before && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(c.windows_read.load(), before) << "the request was slept through";
    m->setClient(false, &c);
}

// Playing forwards, a picture that was not decoded yet when the client asked
// for it goes to the texture as soon as the packet thread queues it, without
// waiting for the client's next request (a frame later).
TEST_F(Movie, APictureDueGoesToTheTextureAsSoonAsItIsDecoded)
{
    const auto path = qel_test_movie("h264.mp4");
    ASSERT_FALSE(path.empty());
    qel_cached_media* m = manager->open_media(path.string());
    ASSERT_NE(m, nullptr);
    standing_client c(0);
    m->setClient(true, &c);
    t_decoder* d = static_cast<qel_ffmpegmedia*>(m)->client_decoder(&c);
    ASSERT_NE(d, nullptr);
    const auto first = qel_ffmpeg_frame(path, 0, "yuv420p");
    ASSERT_TRUE(show(m, &c, 0, first) == first);
    const auto due = qel_ffmpeg_frame(path, 10, "yuv420p");
    int written = 0;
    {
        // Nothing is decoded meanwhile: the request's pass drops the queued
        // pictures (all before frame 10) and finds none due.
        std::lock_guard<std::mutex> no_decoding(d->unpacker().decode_mutex);
        c.frame = 10.0;
        int texture = 10;
        m->getTexture(texture, &c, 0);
        bool drained = false;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!drained && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard<std::mutex> video(d->unpacker().video_mutex);
            drained = d->unpacker().video.empty();
        }
        ASSERT_TRUE(drained);
        written = d->texture().frames_written();
    }
    // No further request: the decoder thread is woken by the pictures queued.
    EXPECT_TRUE(d->texture().wait_written(written + 1, 5000)) << "the picture waited for another request";
    int texture = 10;
    m->getTexture(texture, &c, 0);
    auto got = qel_read_movie_texture(static_cast<unsigned>(texture), 64, 48);
    got.resize(std::min(got.size(), due.size()));
    EXPECT_TRUE(got == due);
    m->setClient(false, &c);
}

// Planar pictures travel from the packet thread to the texture as the
// decoder's own picture, shared, not as a copy; pictures that need
// converting (the BGRA movie) are copied as converted.
TEST_F(Movie, PlanarPicturesAreQueuedSharedNotCopied)
{
    struct kinds {
        static void note(void* context, const qel_movie_record* r)
        {
            auto* self = static_cast<kinds*>(context);
            if (r) {
                self->shared += r->picture != nullptr && r->data == nullptr;
                self->copied += r->data != nullptr;
            }
        }
        std::atomic<int> shared{0}, copied{0};
    };
    for (const auto& [name, planar] : {std::pair<const char*, bool>{"h264.mp4", true}, {"mpeg4.avi", true},
                                       {"ffv1.mkv", false}}) {
        SCOPED_TRACE(name);
        const auto path = qel_test_movie(name);
        ASSERT_FALSE(path.empty());
        qel_cached_media* m = manager->open_media(path.string());
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->isYuv420(), planar);
        standing_client c(20);
        m->setClient(true, &c);
        t_decoder* d = static_cast<qel_ffmpegmedia*>(m)->client_decoder(&c);
        ASSERT_NE(d, nullptr);
        kinds seen;
        d->unpacker().watch_pictures(&kinds::note, &seen);
        ASSERT_EQ(m->seekClient(&c, 20), 0);
        const auto want = qel_ffmpeg_frame(path, 20, planar ? "yuv420p" : "bgra");
        EXPECT_TRUE(show(m, &c, 20, want) == want);
        d->unpacker().watch_pictures(nullptr, nullptr);
        EXPECT_GT(seen.shared.load() + seen.copied.load(), 0);
        EXPECT_EQ(planar ? seen.copied.load() : seen.shared.load(), 0);
        m->setClient(false, &c);
    }
}

TEST(MoviePacing, OneFrameStepStreamsTheFramesDue)
{
    struct row {
        double frame, speed;
        int ahead;
        std::vector<int> streamed, kept;
    };
    for (const row& r : {row{10.3, 1.0, 1, {10, 11}, {12}}, row{7.0, 1.0, 1, {8}, {9, 10, 11, 12}},
                         row{14.0, 2.0, 1, {}, {}}, row{10.3, 0.0, 1, {10, 11}, {}},
                         row{10.3, -1.0, 1, {}, {9, 10, 11, 12}}, row{10.3, 1.0, 0, {10}, {11, 12}}}) {
        SCOPED_TRACE(r.frame);
        SCOPED_TRACE(r.speed);
        std::deque<qel_movie_record> queue;
        for (int n = 8; n <= 12; ++n) {
            qel_movie_record rec;
            rec.length = 16;
            rec.data = qel_movie_record_alloc(rec.length);
            rec.number = n;
            queue.push_back(rec);
        }
        std::vector<qel_movie_record> streamed;
        t_decoder::take_frames(queue, r.frame, r.speed, streamed, r.ahead);
        std::vector<int> s, k;
        for (auto& rec : streamed) {
            s.push_back(rec.number);
            qel_movie_record_free(rec);
        }
        for (auto& rec : queue) {
            k.push_back(rec.number);
            qel_movie_record_free(rec);
        }
        EXPECT_EQ(s, r.streamed);
        EXPECT_EQ(k, r.kept);
    }
}

namespace {

int chooser_calls = 0;
qel_codec_choice choose_internal(const std::string&)
{
    ++chooser_calls;
    qel_codec_choice choice;
    choice.internal = true;
    return choice;
}

}

TEST_F(Movie, OnlyAPersonIsAskedForTheCodec)
{
    const auto path = qel_test_movie("h264.mp4");
    ASSERT_FALSE(path.empty());
    settings().set_bool("/media/avi/", "prefer_external", false);
    settings().set_bool("/media/quicktime/", "prefer_external", false);
    const qel_codec_chooser before = qel_set_codec_chooser(choose_internal);
    chooser_calls = 0;
    // A remote command plays it with this decoder, unasked.
    qel_cached_media* m = manager->open_media(path.string(), false, false, qel_media_open_origin::remote);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getKind(), qel_media_kind::movie);
    EXPECT_EQ(chooser_calls, 0);
    // A person on the main thread is asked; "Internal Codec" sends the file
    // on to the extension rules.
    EXPECT_EQ(qel_mediamanager::get_media_kind(path.string()), qel_media_kind::none);
    EXPECT_EQ(chooser_calls, 1);
    // A stored choice is not asked again.
    std::string key = path.string();
    settings().set_string("/media/mediafilesettings/" + qel_configstore::make_key(key) + "/",
                          "internal_externalcodec", "surprise");
    EXPECT_EQ(qel_mediamanager::get_media_kind(path.string()), qel_media_kind::movie);
    EXPECT_EQ(chooser_calls, 1);
    qel_set_codec_chooser(before);
}

TEST_F(Movie, SpeedZeroPausesThePacketThread)
{
    const auto path = qel_test_movie("ffv1.mkv");
    ASSERT_FALSE(path.empty());
    qel_cached_media* m = manager->open_media(path.string());
    ASSERT_NE(m, nullptr);
    standing_client c(0);
    m->setClient(true, &c);
    t_decoder* d = static_cast<qel_ffmpegmedia*>(m)->client_decoder(&c);
    ASSERT_NE(d, nullptr);
    m->setClientSpeed(&c, 0.0);
    EXPECT_TRUE(d->unpacker().paused());
    m->setClientSpeed(&c, -0.123456);
    EXPECT_FALSE(d->unpacker().paused());
    EXPECT_DOUBLE_EQ(d->speed(), -0.1235);
    m->setClient(false, &c);
}

// A client standing still (speed 0: the packet thread paused) that is moved
// to another picture and seeked there, forwards or back, is shown that
// picture; in an H.264 movie with one key frame the seek forwards decodes
// every picture before it first.
TEST_F(Movie, AClientStandingStillIsShownThePictureItIsSeekedTo)
{
    for (const auto& [name, format] : {std::pair<const char*, const char*>{"ffv1.mkv", "bgra"},
                                       std::pair<const char*, const char*>{"h264.mp4", "yuv420p"}}) {
        SCOPED_TRACE(name);
        const auto path = qel_test_movie(name);
        ASSERT_FALSE(path.empty());
        qel_cached_media* m = manager->open_media(path.string());
        ASSERT_NE(m, nullptr) << last_report();
        standing_client c(3);
        m->setClient(true, &c);
        EXPECT_EQ(m->seekClient(&c, 3), 0);
        const auto want3 = qel_ffmpeg_frame(path, 3, format);
        ASSERT_TRUE(show(m, &c, 3, want3) == want3);
        m->setClientSpeed(&c, 0.0);
        // Levels repeat every 32 pictures: neither is one of the first few.
        for (int k : {57, 44}) {
            SCOPED_TRACE(k);
            c.frame = k + 0.5;
            EXPECT_EQ(m->seekClient(&c, k), 0);
            const auto want = qel_ffmpeg_frame(path, k, format);
            EXPECT_TRUE(show(m, &c, k, want) == want);
        }
        EXPECT_TRUE(static_cast<qel_ffmpegmedia*>(m)->client_decoder(&c)->unpacker().paused());
        m->setClient(false, &c);
    }
}

TEST_F(Movie, SoundIsPushedUpToTheClientsPositionOnly)
{
    const auto path = qel_test_movie("tone.mp4");
    ASSERT_FALSE(path.empty());
    qel_cached_media* m = manager->open_media(path.string());
    ASSERT_NE(m, nullptr);
    standing_client c(25);  // 1 s in, no skew
    m->setClient(true, &c);
    t_decoder* d = static_cast<qel_ffmpegmedia*>(m)->client_decoder(&c);
    ASSERT_NE(d, nullptr);
    const int64_t limit = 48000 * 2;  // one second of stereo at 48 kHz
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (d->audio_samples_pushed() < limit && std::chrono::steady_clock::now() < give_up) {
        int texture = 25;
        m->getTexture(texture, &c, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // More passes push nothing more while the clip stands.
    for (int i = 0; i < 20; ++i) {
        int texture = 25;
        m->getTexture(texture, &c, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(d->audio_samples_pushed(), limit);
    EXPECT_LT(d->audio_samples_pushed(), limit + t_unpacker::max_audio_chunk_bytes / 2);
    // Any speed but 1 pushes none.
    m->setClientSpeed(&c, 0.5);
    c.frame = 50;
    const int64_t before = d->audio_samples_pushed();
    for (int i = 0; i < 20; ++i) {
        int texture = 50;
        m->getTexture(texture, &c, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(d->audio_samples_pushed(), before);
    m->setClient(false, &c);
}

TEST_F(Movie, OpenedOffTheMainThreadItMakesItsDecoderForTheFirstClient)
{
    const auto path = qel_test_movie("ffv1.mkv");
    ASSERT_FALSE(path.empty());
    qel_cached_media* m = nullptr;
    std::thread remote([&] { m = manager->open_media(path.string(), false, false, qel_media_open_origin::remote); });
    remote.join();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<qel_ffmpegmedia*>(m)->pooled_decoders(), 0u);
    standing_client c(3);
    const auto want = qel_ffmpeg_frame(path, 3, "bgra");
    // The first request attaches a decoder and shows the null texture.
    int texture = 3;
    m->getTexture(texture, &c, 0);
    EXPECT_EQ(static_cast<unsigned>(texture), manager->null_texture());
    EXPECT_EQ(m->seekClient(&c, 3), 0);
    EXPECT_TRUE(show(m, &c, 3, want) == want);
    m->setClient(false, &c);
}

// A decoder thread that cannot be made (its constructor throws): the movie
// still opens, every client stays on the null texture without a decoder, the
// failure is reported once, and a client after the cause is gone plays.
TEST_F(Movie, ADecoderThreadThatCannotBeMadeLeavesItsClientsOnTheNullTexture)
{
    const auto path = qel_test_movie("ffv1.mkv");
    ASSERT_FALSE(path.empty());
    struct failing_maker {
        static t_decoder* make(std::unique_ptr<qel_moviedecoder>, bool) { throw std::runtime_error("no threads left"); }
        qel_ffmpegmedia::thread_maker previous = qel_ffmpegmedia::set_thread_maker(&make);
        ~failing_maker() { qel_ffmpegmedia::set_thread_maker(previous); }
    };
    auto failing = std::make_unique<failing_maker>();
    auto* m = static_cast<qel_ffmpegmedia*>(manager->open_media(path.string()));
    ASSERT_NE(m, nullptr) << last_report();
    EXPECT_EQ(m->pooled_decoders(), 0u);
    EXPECT_EQ(last_report(), "Cannot start a decoder for " + path.string() + ": no threads left");
    standing_client a(3), b(5);
    for (standing_client* c : {&a, &b}) {
        for (int pass = 0; pass < 2; ++pass) {
            int texture = 3;
            m->getTexture(texture, c, 0);
            EXPECT_EQ(static_cast<unsigned>(texture), manager->null_texture());
        }
        m->setClient(true, c);
        m->setClientSpeed(c, 2.0);
        EXPECT_EQ(m->seekClient(c, 4), 0);
        EXPECT_FALSE(m->isClientReady(c));
        EXPECT_EQ(m->client_decoder(c), nullptr);
        manager->per_frame_update();
    }
    m->refillDecoderPool();
    EXPECT_EQ(settings().get_int("/stability/", "allerrcount", 0), 1);
    m->setClient(false, &a);
    m->setClient(false, &b);

    failing.reset();
    standing_client c(3);
    const auto want = qel_ffmpeg_frame(path, 3, "bgra");
    m->setClient(true, &c);
    ASSERT_NE(m->client_decoder(&c), nullptr);
    EXPECT_EQ(m->seekClient(&c, 3), 0);
    EXPECT_TRUE(show(m, &c, 3, want) == want);
    m->setClient(false, &c);
}

namespace {

// The pictures a packet thread queues (number, first byte of the picture's
// first plane), since the last seek. The decoder thread may take a picture
// the moment it is queued, so watching the queue itself can miss some.
struct queued_pictures {
    explicit queued_pictures(bool yuv) : first_byte(yuv ? 0 : 2) {}
    static void note(void* context, const qel_movie_record* r)
    {
        auto* self = static_cast<queued_pictures*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (!r)
            self->pictures.clear();
        else
            self->pictures.push_back({r->number, qel_movie_record_bytes(*r)[self->first_byte]});
    }
    std::vector<std::pair<int, int>> get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pictures;
    }
    const int first_byte;
    std::mutex mutex;
    std::vector<std::pair<int, int>> pictures;
};

// Where the pictures stop counting up: the packet thread learns the
// direction at the decoder thread's next pass, so a few may still come
// forwards after the seek's own picture.
size_t turning_point(const std::vector<std::pair<int, int>>& pictures)
{
    size_t turn = 0;
    while (turn + 1 < pictures.size() && pictures[turn + 1].first == pictures[turn].first + 1)
        ++turn;
    return turn;
}

}

// Backwards, the packet thread reads the pictures before the current one,
// nearest first, through the decoder's previous frame (a seek back to the
// key frame and a decode up, for H.264 with one key frame); the decoder
// thread drops them unshown, so the picture stays.
TEST_F(Movie, BackwardPlayQueuesThePicturesBeforeNearestFirst)
{
    for (const char* name : {"h264.mp4", "ffv1.mkv"}) {
        SCOPED_TRACE(name);
        const auto path = qel_test_movie(name);
        ASSERT_FALSE(path.empty());
        qel_cached_media* m = manager->open_media(path.string());
        ASSERT_NE(m, nullptr);
        const bool yuv = m->isYuv420();
        standing_client c(40);
        m->setClient(true, &c);
        t_decoder* d = static_cast<qel_ffmpegmedia*>(m)->client_decoder(&c);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(m->seekClient(&c, 40), 0);
        auto want = qel_ffmpeg_frame(path, 40, yuv ? "yuv420p" : "bgra");
        ASSERT_TRUE(show(m, &c, 40, want) == want);

        // Backwards from frame 40: the seek empties the queues.
        queued_pictures queued(yuv);
        d->unpacker().watch_pictures(&queued_pictures::note, &queued);
        m->setClientSpeed(&c, -1.0);
        ASSERT_EQ(m->seekClient(&c, 40), 0);
        // Each texture request lets the decoder thread drop one picture, and
        // the packet thread decodes the one before.
        std::vector<std::pair<int, int>> pictures;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < give_up) {
            pictures = queued.get();
            if (pictures.size() >= turning_point(pictures) + 6)
                break;
            int texture = 40;
            m->getTexture(texture, &c, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        d->unpacker().watch_pictures(nullptr, nullptr);
        pictures = queued.get();
        const size_t turn = turning_point(pictures);
        ASSERT_GE(pictures.size(), turn + 6);
        // The seek's picture forwards, or the one before it backwards, comes
        // first; then, from where the packet thread turned, every picture
        // before the last, none left out.
        EXPECT_TRUE(pictures[0].first == 40 || pictures[0].first == 39) << pictures[0].first;
        EXPECT_LE(turn, t_unpacker::max_video_frames);
        for (size_t i = turn + 1; i < pictures.size(); ++i)
            EXPECT_EQ(pictures[i].first, pictures[i - 1].first - 1) << "queued " << i;
        for (const auto& [number, level] : pictures)
            EXPECT_NEAR(level, qel_test_movie_level(number), 2) << "picture " << number;
        // The passes drop them: the texture still shows frame 40.
        int texture = 40;
        m->getTexture(texture, &c, 0);
        auto got = qel_read_movie_texture(static_cast<unsigned>(texture), 64, 48);
        got.resize(want.size());
        EXPECT_TRUE(got == want);
        m->setClient(false, &c);
    }
}

namespace {

// A client moved from outside, as a clip whose position is set over OSC, by
// a cue or a patch: no seek of its own, only its play window's frame moves.
// Playing, it runs on at `rate` pictures a second of real time (25 unless
// given) from where it was put; standing, it stays there.
class moved_client : public qel_syncmaster {
public:
    explicit moved_client(double rate = 25.0) : rate_(rate) {}
    double get_audio_volume() override { return 1.0; }
    double get_audio_skew() override { return 0.0; }
    void get_play_window(double& time_ms, double& seek_ms, double& f) override
    {
        f = frame_now();
        time_ms = f * 40.0;
        seek_ms = -1.0;
    }
    int get_audio_channel() override { return 0; }
    void put(double frame, bool playing)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        from_ = frame;
        playing_ = playing;
        since_ = std::chrono::steady_clock::now();
    }
    double frame_now()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!playing_)
            return from_;
        const std::chrono::duration<double> s = std::chrono::steady_clock::now() - since_;
        return std::min(from_ + s.count() * rate_, 249.5);
    }

private:
    const double rate_;
    std::mutex mutex_;
    double from_ = 0.0;
    bool playing_ = false;
    std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
};

struct jump_case {
    const char* how;
    int from, to;
    bool playing;
};

// Counts the pictures queued, from when it is set, that lie before `to`.
struct pictures_before {
    explicit pictures_before(int t) : to(t) {}
    static void note(void* context, const qel_movie_record* r)
    {
        auto* self = static_cast<pictures_before*>(context);
        if (r && r->number < self->to)
            ++self->count;
    }
    const int to;
    std::atomic<int> count{0};
};

}

// A client moved to another picture, backwards or forwards, near or far,
// playing or standing, is shown that picture and plays on from there; the
// pictures decoded before the jump never hold the texture. A counter movie
// shows which picture is up: red is its number. Both an H.264 movie with a
// single key frame (every seek decodes from its start) and an intra-only
// one.
//
// The bounds count what the client does, not how fast a busy machine runs
// the decoder's threads: a decoder that keeps the pictures it had holds the
// old picture for good while the client stands, and while it plays back
// until it comes to them again. So a playing client moved back must be shown
// its picture before it has played half the way back to where it stood;
// every other wait is long (a standing client 190 pictures ahead in the
// movie of one key frame has every picture between decoded and handed from
// thread to thread). The playing client moves at five pictures a second, as
// a clip does on a machine that draws five frames a second.
//
// Where every picture is a key frame, a jump ahead of more than a dozen
// pictures is a seek: the pictures between are not decoded on the way (in
// a large movie each costs more than the seek). Counted, not timed: the
// stream brings a few of them at most (a fill under way when the decoder
// thread asks, which it lets finish), far fewer than half; decoding its way
// there brings nearly all of them.
TEST_F(Movie, AClientMovedToAnyPictureIsShownItAtOnce)
{
    const std::vector<jump_case> jumps{
        {"far back, playing", 194, 25, true},     {"near back, playing", 150, 110, true},
        {"near ahead, playing", 60, 70, true},    {"some way ahead, playing", 40, 150, true},
        {"far ahead, playing", 30, 200, true},    {"far back, standing", 194, 25, false},
        {"near back, standing", 150, 110, false}, {"near ahead, standing", 60, 70, false},
        {"some way ahead, standing", 30, 90, false}, {"far ahead, standing", 30, 220, false},
    };
    const auto long_wait = std::chrono::milliseconds(20000 * qel_test_time_scale());
    constexpr double play_rate = 5.0;
    for (const auto& [name, every_key] :
         {std::pair<const char*, bool>{"counter_h264.mp4", false}, {"counter_mjpeg.avi", true}}) {
        const auto path = qel_test_movie(name);
        ASSERT_FALSE(path.empty());
        qel_cached_media* m = manager->open_media(path.string());
        ASSERT_NE(m, nullptr) << last_report();
        ASSERT_EQ(m->frame_count, 250u);
        for (const jump_case& j : jumps) {
            SCOPED_TRACE(std::string(name) + ": " + j.how);
            moved_client c(play_rate);
            c.put(j.from, j.playing);
            m->setClient(true, &c);
            m->setClientSpeed(&c, j.playing ? 1.0 : 0.0);
            // The client's texture as the clip asks for it each frame.
            const auto shown = [&] {
                int texture = static_cast<int>(c.frame_now());
                m->getTexture(texture, &c, 0);
                const int picture = qel_counter_picture(
                    qel_read_movie_texture(static_cast<unsigned>(texture), 64, 48), 64, 48);
                manager->per_frame_update();
                return picture;
            };
            // Within the counter's tolerance of where the client is, allowing
            // a picture's lag behind a playing one.
            const auto at_client = [&](int picture) {
                const double want = c.frame_now();
                return picture >= std::floor(want) - qel_counter_tolerance - (j.playing ? 1 : 0) &&
                       picture <= std::floor(want) + qel_counter_tolerance;
            };
            // Until the client is shown its picture; false once the limit
            // has passed or the client has played to `played_to`.
            const auto wait_for_client = [&](std::chrono::milliseconds limit, int& picture,
                                             double played_to = HUGE_VAL) {
                const auto start = std::chrono::steady_clock::now();
                while (!at_client(picture = shown())) {
                    if (std::chrono::steady_clock::now() - start > limit || c.frame_now() >= played_to)
                        return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                return true;
            };
            // There first, the way a clip's restart gets there.
            ASSERT_EQ(m->seekClient(&c, j.from), 0);
            int picture = -1;
            ASSERT_TRUE(wait_for_client(long_wait, picture))
                << "before the jump: picture " << picture << " at " << c.frame_now();
            // Settled: a playing client has its queue full of what comes next.
            for (int i = 0; i < 50; ++i) {
                shown();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }

            t_decoder* d = static_cast<qel_ffmpegmedia*>(m)->client_decoder(&c);
            ASSERT_NE(d, nullptr);
            pictures_before between(j.to);
            d->unpacker().watch_pictures(&pictures_before::note, &between);
            c.put(j.to, j.playing);
            const auto jumped = std::chrono::steady_clock::now();
            const double half_way_back = j.playing && j.to < j.from ? (j.from + j.to) / 2.0 : HUGE_VAL;
            EXPECT_TRUE(wait_for_client(long_wait, picture, half_way_back))
                << "picture " << picture << " shown after the jump, the client at " << c.frame_now();
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - jumped);
            d->unpacker().watch_pictures(nullptr, nullptr);
            if (every_key && j.to - j.from > 12) {
                EXPECT_LT(between.count.load(), (j.to - j.from) / 2)
                    << "pictures decoded on the way from " << j.from << " to " << j.to;
            }
            // And on from there: playing, it follows the client; standing, it
            // stays.
            for (int i = 0; i < 100; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                picture = shown();
            }
            EXPECT_TRUE(wait_for_client(long_wait, picture))
                << "picture " << picture << " after " << took.count() << " ms, the client at " << c.frame_now();
            if (!j.playing) {
                EXPECT_NEAR(picture, j.to, qel_counter_tolerance);
            }
            m->setClient(false, &c);
        }
    }
}

// A client on a picture the file lacks (its time stamps skip it): a seek
// there lands on the next picture, which stands in for it, once; the client
// is neither left waiting nor the stream sought over and over.
TEST_F(Movie, AClientOnAPictureTheFileLacksIsShownTheNextOne)
{
    const auto path = qel_test_movie("counter_gap.mkv");
    ASSERT_FALSE(path.empty());
    qel_cached_media* m = manager->open_media(path.string());
    ASSERT_NE(m, nullptr) << last_report();
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "standing");
        moved_client c;
        c.put(70, playing);
        m->setClient(true, &c);
        m->setClientSpeed(&c, playing ? 1.0 : 0.0);
        t_decoder* d = static_cast<qel_ffmpegmedia*>(m)->client_decoder(&c);
        ASSERT_NE(d, nullptr);
        const auto shown = [&] {
            int texture = static_cast<int>(c.frame_now());
            m->getTexture(texture, &c, 0);
            const int picture =
                qel_counter_picture(qel_read_movie_texture(static_cast<unsigned>(texture), 64, 48), 64, 48);
            manager->per_frame_update();
            return picture;
        };
        const auto wait_until = [&](const std::function<bool(int)>& done, int& picture) {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
            while (!done(picture = shown()) && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return done(picture);
        };
        ASSERT_EQ(m->seekClient(&c, 70), 0);
        int picture = -1;
        ASSERT_TRUE(wait_until([&](int k) { return k >= 70 && std::abs(k - std::floor(c.frame_now())) <= 2; },
                               picture))
            << "picture " << picture << ", the client at " << c.frame_now();

        // Back to picture 50, half a picture in: the file's next is 51.
        c.put(50.5, playing);
        EXPECT_TRUE(wait_until([](int k) { return k == 51; }, picture)) << "picture " << picture;
        if (playing) {
            EXPECT_TRUE(wait_until([&](int k) { return k > 53 && std::abs(k - c.frame_now()) <= 2; }, picture))
                << "picture " << picture << ", the client at " << c.frame_now();
        } else {
            // It stays, and the stream stays where the seek put it.
            const int numbered = [&] {
                std::lock_guard<std::mutex> v(d->unpacker().video_mutex);
                return d->unpacker().next_number();
            }();
            int off = 0;
            for (int i = 0; i < 50; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                off += shown() != 51 ? 1 : 0;
            }
            EXPECT_EQ(off, 0) << "of 50 looks, not picture 51";
            std::lock_guard<std::mutex> v(d->unpacker().video_mutex);
            EXPECT_EQ(d->unpacker().next_number(), numbered) << "sought again";
        }
        m->setClient(false, &c);
    }
}

namespace {

// Movies with sound, into four mixers at 48 kHz that the test mixes itself
// (no sound device).
class MovieSound : public Movie {
protected:
    void SetUp() override
    {
        Movie::SetUp();
        if (IsSkipped())
            return;
        settings().set_bool("/audiomanager/out/", "open_audio", false);
        audio = qel_audiomanager::acquire();
        audio->build_mixers(4, 48000, 0.05);
    }
    void TearDown() override
    {
        Movie::TearDown();
        if (audio)
            qel_audiomanager::release();
    }
    // Asks for the client's frame until its decoder has pushed `samples`
    // interleaved samples (or 5 s have passed).
    void play_until(qel_cached_media* m, standing_client& c, t_decoder* d, int64_t samples)
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (d->audio_samples_pushed() < samples && std::chrono::steady_clock::now() < give_up) {
            int texture = static_cast<int>(c.frame.load());
            m->getTexture(texture, &c, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_GE(d->audio_samples_pushed(), samples);
    }
    size_t written(int channel, const t_decoder* d)
    {
        const auto v = audio->inspect(channel, d->id());
        return v ? v->bytes_written + v->queued_bytes : 0;
    }
    qel_audiomanager* audio = nullptr;
};

}

// While the program starts up, a movie's sound is counted as played but
// reaches no mixer; afterwards it goes to the clip's channel and the next,
// and follows the clip to another channel, leaving the old ones.
TEST_F(MovieSound, SoundReachesTheClipsChannelsOnlyAfterStartUpAndFollowsAChannelChange)
{
    const auto path = qel_test_movie("tone.mp4");
    ASSERT_FALSE(path.empty());
    qel_cached_media* m = manager->open_media(path.string());
    ASSERT_NE(m, nullptr);
    const int64_t second = 48000 * 2;  // stereo
    {
        // The flag is read by the decoder thread: set for that thread's
        // whole life.
        struct starting_up {
            starting_up() { qel_starting_up = true; }
            ~starting_up() { qel_starting_up = false; }
        } during_start_up;
        standing_client c(25);
        m->setClient(true, &c);
        t_decoder* d = static_cast<qel_ffmpegmedia*>(m)->client_decoder(&c);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(d->is_ready());
        play_until(m, c, d, second);
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_EQ(written(channel, d), 0u) << channel;
        m->setClient(false, &c);
        qel_ffmpegmedia::reap_all_decoders();
    }

    standing_client c(25);
    m->setClient(true, &c);
    t_decoder* d = static_cast<qel_ffmpegmedia*>(m)->client_decoder(&c);
    ASSERT_NE(d, nullptr);
    play_until(m, c, d, second);
    EXPECT_GT(written(0, d), 0u);
    EXPECT_GT(written(1, d), 0u);
    EXPECT_EQ(written(2, d), 0u);
    EXPECT_EQ(written(3, d), 0u);

    c.channel = 2;
    c.frame = 50;
    play_until(m, c, d, 2 * second);
    EXPECT_GT(written(2, d), 0u);
    EXPECT_GT(written(3, d), 0u);
    ASSERT_TRUE(audio->inspect(0, d->id()).has_value());
    EXPECT_TRUE(audio->inspect(0, d->id())->removing);
    // One block fades the old channels out and removes them.
    std::vector<std::vector<int16_t>> out(4, std::vector<int16_t>(qel_audiomanager::block_frames));
    int16_t* buffers[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    audio->process_block(nullptr, buffers, 4, qel_audiomanager::block_frames);
    EXPECT_FALSE(audio->inspect(0, d->id()).has_value());
    EXPECT_FALSE(audio->inspect(1, d->id()).has_value());
    m->setClient(false, &c);
}

// The movie's sound follows the stream: after the mixers are made again at
// another rate (as a rate chosen in the IO dialog does) it is converted to
// the new rate, and a movie started while there was no stream is heard once
// one opens.
TEST_F(MovieSound, SoundFollowsTheStreamsRateAndAStreamOpenedLater)
{
    const auto path = qel_test_movie("tone.mp4");
    ASSERT_FALSE(path.empty());
    qel_cached_media* m = manager->open_media(path.string());
    ASSERT_NE(m, nullptr);
    const int64_t second = 48000 * 2;  // stereo samples of the movie
    // Frames written into channel 0 for each frame of the movie pushed.
    const auto ratio = [this](t_decoder* d, int64_t pushed_before) {
        const double pushed_frames = static_cast<double>(d->audio_samples_pushed() - pushed_before) / 2;
        return static_cast<double>(written(0, d)) / 2 / pushed_frames;
    };
    // Rings that hold all of it: nothing is queued, merged or dropped.
    const double latency_s = 4.0;
    audio->build_mixers(4, 48000, latency_s);
    {
        SCOPED_TRACE("48 kHz, then 44.1 kHz");
        standing_client c(25);
        m->setClient(true, &c);
        t_decoder* d = static_cast<qel_ffmpegmedia*>(m)->client_decoder(&c);
        ASSERT_NE(d, nullptr);
        play_until(m, c, d, second);
        EXPECT_EQ(d->output_rate(), 48000);
        EXPECT_NEAR(ratio(d, 0), 1.0, 0.01);
        // The client stands at 1 s: nothing more is pushed meanwhile.
        audio->build_mixers(4, 44100, latency_s);
        const int64_t before = d->audio_samples_pushed();
        c.frame = 75;
        play_until(m, c, d, 3 * second);
        EXPECT_EQ(d->output_rate(), 44100);
        EXPECT_NEAR(ratio(d, before), 44100.0 / 48000.0, 0.01);
        m->setClient(false, &c);
        qel_ffmpegmedia::reap_all_decoders();
    }
    {
        SCOPED_TRACE("no stream, then one at 48 kHz");
        audio->build_mixers(0, 0, 0);
        standing_client c(25);
        m->setClient(true, &c);
        t_decoder* d = static_cast<qel_ffmpegmedia*>(m)->client_decoder(&c);
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(d->is_ready());
        play_until(m, c, d, second);
        audio->build_mixers(4, 48000, latency_s);
        const int64_t before = d->audio_samples_pushed();
        c.frame = 50;
        play_until(m, c, d, 2 * second);
        EXPECT_TRUE(d->is_ready());
        EXPECT_GT(written(0, d), 0u);
        EXPECT_GT(written(1, d), 0u);
        EXPECT_NEAR(ratio(d, before), 1.0, 0.01);
        m->setClient(false, &c);
    }
}
