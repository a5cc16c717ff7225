// What decoder threads read from a clip: the play window with its seek after
// a wrap, the audio channel and skew, the cascading volume, and values that
// stay consistent within one call while the main thread plays the clip.
#include "qel_clip_fixture.h"

#include "mixer/qel_layer.h"
#include "widgets/qel_choice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

class ClipSync : public clip_test {
protected:
    struct window {
        double time_ms = -7.0, seek_ms = -7.0, frame = -7.0;
    };
    static window read(qel_clip& c)
    {
        window w;
        c.get_play_window(w.time_ms, w.seek_ms, w.frame);
        return w;
    }
    void set_setting(const char* key, bool on)
    {
        qel_configref config;
        config->set_bool("/audiomanager/clips/", key, on);
    }
    // A warm clip on the 100-frame folder looping between a quarter and a
    // half, standing just before its loop's end.
    watched_clip& clip_before_its_wrap()
    {
        watched_clip& c = make_clip();
        c.set_media(&folder());
        warm_up(c);
        set(c.keyin(), 0.25f);
        set(c.keyout(), 0.5f);
        set(c.position(), 0.495f);
        return c;
    }
};

}  // namespace

TEST_F(ClipSync, ThePlayWindowIsTheMediaTimeOfThePosition)
{
    watched_clip& c = make_clip();
    const window empty = read(c);
    EXPECT_EQ(empty.time_ms, 0.0);
    EXPECT_EQ(empty.seek_ms, -1.0);
    EXPECT_EQ(empty.frame, -7.0);  // not written without media

    c.set_media(&movie());
    set(c.position(), 0.5f);
    c.restart_timing();
    const window w = read(c);
    EXPECT_DOUBLE_EQ(w.time_ms, 2000.0);
    EXPECT_EQ(w.seek_ms, -1.0);
    EXPECT_DOUBLE_EQ(w.frame, 50.0);
}

// A movie's decoder thread reads the window at any moment; once the seek has
// reached the media, the window must already show where it went.
TEST_F(ClipSync, TheWindowShowsTheNewPositionBeforeTheMediaSeeks)
{
    struct window_at_seek : fake_media {
        window_at_seek() : fake_media(qel_media_kind::movie, 16, 16, 100, 40.0f) {}
        int seekClient(qel_media_client* client, int frame) override
        {
            double time_ms = 0.0, seek_ms = 0.0, f = 0.0;
            dynamic_cast<qel_syncmaster&>(*client).get_play_window(time_ms, seek_ms, f);
            frames_seen.push_back(f);
            return fake_media::seekClient(client, frame);
        }
        std::vector<double> frames_seen;
    } m;
    watched_clip& c = make_clip();
    c.set_media(&m);
    m.seeks.clear();
    m.frames_seen.clear();
    for (float position : {0.425f, 0.075f}) {
        set(c.position(), position);
        c.restart_timing();
    }
    EXPECT_EQ(m.seeks, (std::vector<int>{42, 7}));
    ASSERT_EQ(m.frames_seen.size(), 2u);
    EXPECT_NEAR(m.frames_seen[0], 42.5, 1e-3);
    EXPECT_NEAR(m.frames_seen[1], 7.5, 1e-3);
    c.set_media(nullptr);
}

// A decoder thread that misses the frame after a wrap (a loaded machine)
// still finds the seek at its next read, and only once.
TEST_F(ClipSync, AWrapsSeekWaitsUntilItIsRead)
{
    watched_clip& c = clip_before_its_wrap();
    frame(c);
    frame(c);
    frame(c);
    EXPECT_NEAR(read(c).seek_ms, 0.25 * 100 * 40, 1e-6);
    frame(c);
    EXPECT_EQ(read(c).seek_ms, -1.0);

    // A seek of the clip's own overtakes a wrap's seek not yet read.
    set(c.position(), 0.495f);
    frame(c);
    set(c.position(), 0.3f);
    c.restart_timing();
    frame(c);
    EXPECT_EQ(read(c).seek_ms, -1.0);
}

TEST_F(ClipSync, ASeekToTheLoopStartOnlyInTheFrameAfterAWrap)
{
    watched_clip& c = clip_before_its_wrap();
    frame(c);
    EXPECT_NEAR(read(c).seek_ms, 0.25 * 100 * 40, 1e-6);
    EXPECT_NEAR(read(c).seek_ms, 0.25 * 100 * 40, 1e-6);  // all frame long
    frame(c);
    EXPECT_EQ(read(c).seek_ms, -1.0);

    // Standing still on KeyOut wraps to KeyIn; the seek names the KeyOut
    // time, the loop start for no direction.
    set(c.speed(), 0.5f);
    set(c.position(), 0.5f);
    frame(c);
    EXPECT_NEAR(read(c).seek_ms, 0.5 * 100 * 40, 1e-6);

    // The user scrubbing: no seek.
    set(c.position(), 0.5f);
    c.scrub().touch();
    frame(c);
    EXPECT_TRUE(c.wrapped());
    EXPECT_EQ(read(c).seek_ms, -1.0);
}

TEST_F(ClipSync, TheCascadingFadeTakesTheLowestFader)
{
    struct row {
        double clip_volume;
        std::vector<qel_clip_fader> faders;
        double output;
        double volume;
    };
    const row rows[] = {
        {0.8, {{0.5, 1.0}}, 0.7, 0.5},
        {0.8, {{0.5, std::nullopt}}, 0.7, 0.0},  // a layer on no track is silent
        {0.8, {{0.9, 0.6}, {1.0, 1.0}}, 1.0, 0.6},
        {0.8, {{1.0, 1.0}}, 0.7, 0.7},
        {0.3, {{1.0, 1.0}}, 1.0, 0.3},
        {0.8, {}, 1.0, 0.8},
    };
    for (const row& r : rows)
        EXPECT_DOUBLE_EQ(qel_clip::cascade_volume(r.clip_volume, r.faders, r.output), r.volume);
}

TEST_F(ClipSync, AClipWithoutLayersIsSilentUnlessSetOtherwise)
{
    alignas(std::max_align_t) char places[2][1] = {};
    watched_clip& c = make_clip();
    c.set_media(&movie());
    c.cascading_fade().set_value(0.0f);
    c.set_audio_volume_setting(0.8);
    frame(c);
    EXPECT_EQ(c.get_audio_volume(), 0.0);

    set_setting("silent_if_no_layer", false);
    frame(c);
    EXPECT_DOUBLE_EQ(c.get_audio_volume(), 0.8);

    // With layers and the cascading fade off, the clip's own volume.
    set_setting("silent_if_no_layer", true);
    c.set_layer(reinterpret_cast<qel_layer*>(places[0]), true);
    c.set_layer(reinterpret_cast<qel_layer*>(places[1]), true);
    frame(c);
    EXPECT_DOUBLE_EQ(c.get_audio_volume(), 0.8);

    // Cascading on and no layer: nothing between the clip and the output
    // but the output, and still silent without a layer.
    c.set_layer(reinterpret_cast<qel_layer*>(places[0]), false);
    c.set_layer(reinterpret_cast<qel_layer*>(places[1]), false);
    c.cascading_fade().set_value(1.0f);
    frame(c);
    EXPECT_EQ(c.get_audio_volume(), 0.0);
}

TEST_F(ClipSync, ChannelAndSkew)
{
    watched_clip& c = make_clip();
    c.set_audio_channel(2);
    EXPECT_EQ(c.get_audio_channel(), 2);
    EXPECT_EQ(c.get_audio_skew(), 0.0);
    {
        qel_configref config;
        config->set_double("/audiomanager/syncmaster/", "audio_skew_default_in_seconds", 0.25);
    }
    EXPECT_DOUBLE_EQ(c.get_audio_skew(), 0.25);
}

TEST_F(ClipSync, ADecoderThreadReadsOneFrameAtATime)
{
    watched_clip& c = make_clip();
    fake_media& m = make_media(qel_media_kind::picture_folder, 16, 16, 1000, 40.0f);
    c.set_media(&m);
    warm_up(c);

    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, mismatches{0};
    std::thread decoder([&] {
        qel_syncmaster& master = c;
        std::vector<int> chunks;
        while (!done) {
            double time_ms = 0, seek_ms = 0, frame = -1;
            master.get_play_window(time_ms, seek_ms, frame);
            (void)master.get_audio_volume();
            (void)master.get_audio_channel();
            chunks.clear();
            c.list_cache_chunks_ahead(chunks, 8);
            // Time and frame come from the same step: within a thousandth
            // of a frame of each other.
            if (frame >= 0 && std::fabs(frame * 40.0 - time_ms) > 1.0)
                ++mismatches;
            ++reads;
        }
    });
    for (int i = 0; i < 400; ++i) {
        frame(c);
        if (i % 50 == 0)
            c.set_audio_channel(i / 50);
        if (i % 70 == 0) {
            set(c.position(), 0.1f * static_cast<float>(i % 7));
            c.restart_timing();
        }
    }
    while (reads < 100)
        std::this_thread::yield();
    done = true;
    decoder.join();
    EXPECT_EQ(mismatches, 0);
}
