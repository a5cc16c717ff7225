// Clip playback against a fake program clock: the step per frame, the play
// modes, the controls the user holds, the key limits, the frozen start and
// the cache chunks listed ahead.
#include "qel_clip_fixture.h"

#include "widgets/qel_iconbutton.h"

#include <gtest/gtest.h>

namespace {

class ClipPlayback : public clip_test {
protected:
    // A clip on a 100-frame, 40 ms folder, warmed up and at the given keys,
    // position, mode and speed.
    watched_clip& playing(float ki, float ko, float pos, float speed, float mode, fake_media* m = nullptr)
    {
        watched_clip& c = make_clip();
        c.set_media(m ? m : &folder());
        warm_up(c);
        set(c.keyin(), ki);
        set(c.keyout(), ko);
        set(c.position(), pos);
        set(c.mode(), mode);
        // A step with no time passing takes the mode change (which gives
        // back the saved speed) before the speed is set.
        ++qel_frame_count;
        c.render();
        set(c.speed(), speed);
        return c;
    }
};

}  // namespace

TEST_F(ClipPlayback, MovesOneHundredthPerFrameAtNormalSpeedAndNotAtStandstill)
{
    watched_clip& c = playing(0.0f, 1.0f, 0.1f, 0.6f, 0.2f);
    for (int i = 1; i <= 5; ++i) {
        frame(c);
        EXPECT_NEAR(c.get_position(), 0.1 + 0.01 * i, 1e-5) << "frame " << i;
        EXPECT_FALSE(c.wrapped());
    }
    EXPECT_NEAR(c.get_current_frame(), (100 - 0.001) * 0.15, 1e-3);

    set(c.speed(), 0.5f);
    const double held = c.get_position();
    for (int i = 0; i < 3; ++i)
        frame(c, 100);
    EXPECT_NEAR(c.get_position(), held, 1e-6);
    // The standstill kept no time back: normal speed resumes by one step.
    set(c.speed(), 0.6f);
    frame(c);
    EXPECT_NEAR(c.get_position(), held + 0.01, 1e-5);
}

TEST_F(ClipPlayback, TheFirstThreeRendersAndAnUnreadyDecoderHoldThePosition)
{
    watched_clip& c = make_clip();
    fake_media& m = folder();
    c.set_media(&m);
    set(c.position(), 0.3f);
    c.restart_timing();
    for (int i = 0; i < 3; ++i) {
        frame(c, 400);
        EXPECT_NEAR(c.get_position(), 0.3, 1e-6) << "render " << i;
    }
    EXPECT_EQ(c.get_render_count(), 3);

    m.ready = false;
    for (int i = 0; i < 3; ++i)
        frame(c, 400);
    EXPECT_NEAR(c.get_position(), 0.3, 1e-6);
    // Ready again: the position moves from then on, with no jump for the
    // time spent waiting.
    m.ready = true;
    frame(c);
    EXPECT_NEAR(c.get_position(), 0.31, 1e-5);
}

TEST_F(ClipPlayback, LoopWrapsBetweenTheKeysAndFlagsOnlyTheWrappingStep)
{
    watched_clip& c = playing(0.2f, 0.6f, 0.595f, 0.6f, 0.2f);
    frame(c);
    EXPECT_NEAR(c.get_position(), 0.205, 1e-5);
    EXPECT_TRUE(c.wrapped());
    frame(c);
    EXPECT_NEAR(c.get_position(), 0.215, 1e-5);
    EXPECT_FALSE(c.wrapped());

    // Placed exactly on KeyOut: the next step continues from KeyIn.
    set(c.position(), 0.6f);
    frame(c);
    EXPECT_NEAR(c.get_position(), 0.21, 1e-5);
    EXPECT_TRUE(c.wrapped());
}

TEST_F(ClipPlayback, BackwardLoopWrapsBelowKeyOutExceptOnMovies)
{
    watched_clip& c = playing(0.2f, 0.6f, 0.205f, 0.4f, 0.2f);
    frame(c);
    EXPECT_NEAR(c.get_position(), 0.595, 1e-5);
    EXPECT_TRUE(c.wrapped());

    watched_clip& on_movie = playing(0.2f, 0.6f, 0.3f, 0.4f, 0.2f, &movie());
    frame(on_movie);
    EXPECT_NEAR(on_movie.get_position(), 0.3, 1e-6);
}

TEST_F(ClipPlayback, OneshotStopsJustBeforeKeyOutAndKeepsItsSpeed)
{
    watched_clip& c = playing(0.0f, 0.5f, 0.48f, 0.6f, 0.35f);
    frame(c);
    EXPECT_NEAR(c.get_position(), 0.49, 1e-5);
    frame(c);
    EXPECT_NEAR(c.get_position(), 0.5 - 0.001 / 100, 1e-6);
    EXPECT_FLOAT_EQ(c.speed().get_value(), 0.5f);
    EXPECT_DOUBLE_EQ(c.stopped_speed(), 1.0);
    EXPECT_EQ(c.mode().get_value(), 0.33333334f);
    EXPECT_EQ(c.get_mode_name(), "oneshot");
    frame(c);
    EXPECT_NEAR(c.get_position(), 0.5 - 0.001 / 100, 1e-6);

    // Backwards it stops on KeyIn.
    watched_clip& back = playing(0.2f, 0.8f, 0.205f, 0.4f, 0.35f);
    frame(back);
    EXPECT_NEAR(back.get_position(), 0.2, 1e-6);
    EXPECT_FLOAT_EQ(back.speed().get_value(), 0.5f);
    EXPECT_DOUBLE_EQ(back.stopped_speed(), -1.0);
}

TEST_F(ClipPlayback, BounceTurnsAroundOnTheKeys)
{
    watched_clip& c = playing(0.0f, 0.5f, 0.495f, 0.6f, 0.5f);
    frame(c);
    EXPECT_NEAR(c.get_position(), 0.5, 1e-6);
    EXPECT_FLOAT_EQ(c.speed().get_value(), 0.4f);
    frame(c);
    EXPECT_NEAR(c.get_position(), 0.49, 1e-5);
}

TEST_F(ClipPlayback, StopParksTheSpeedAndOtherModesGiveItBack)
{
    watched_clip& c = playing(0.0f, 1.0f, 0.1f, 0.7f, 0.2f);
    set(c.mode(), 0.0f);
    frame(c);
    // The step that sees the change still moves at the old speed.
    EXPECT_NEAR(c.get_position(), 0.12, 1e-5);
    EXPECT_FLOAT_EQ(c.speed().get_value(), 0.5f);
    frame(c);
    EXPECT_NEAR(c.get_position(), 0.12, 1e-5);

    set(c.mode(), 0.2f);
    frame(c);
    EXPECT_FLOAT_EQ(c.speed().get_value(), 0.7f);

    // Any mode but stop gives back the speed stop saved, not the one set
    // since.
    set(c.speed(), 0.8f);
    set(c.mode(), 0.5f);
    frame(c);
    EXPECT_FLOAT_EQ(c.speed().get_value(), 0.7f);
}

TEST_F(ClipPlayback, TheTopOfTheModeRangeShowsTheFirstFrame)
{
    watched_clip& c = playing(0.3f, 0.8f, 0.5f, 0.6f, 1.0f);
    frame(c);
    EXPECT_EQ(c.get_position(), 0.0);
    EXPECT_EQ(c.get_current_frame(), 0.0f);
    EXPECT_EQ(c.get_mode_name(), "stop");
    EXPECT_EQ(c.play_state().last_mode, 6);
}

TEST_F(ClipPlayback, ModesByNameJitterAndHold)
{
    watched_clip& c = playing(0.0f, 1.0f, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(c.get_mode_name(), "bounce");
    c.set_mode_by_name("no such mode");
    EXPECT_EQ(c.get_mode_name(), "bounce");

    c.set_mode_by_name("jitter");
    EXPECT_FLOAT_EQ(c.mode().get_value(), 4.0f / 6.0f);
    EXPECT_EQ(c.mode().get_label(), "Mode:jitter");
    frame(c);  // entering jitter gives back the saved speed
    set(c.speed(), 0.5f);
    bool moved = false;
    for (int i = 0; i < 5; ++i) {
        const double before = c.get_position();
        frame(c);
        // At most five frames either way of where it stood.
        EXPECT_LE(std::fabs(c.get_position() - before), 5.0 / 100 + 1e-6);
        moved = moved || c.get_position() != before;
    }
    EXPECT_TRUE(moved);

    c.hold_mode(true);
    EXPECT_EQ(c.get_mode_name(), "stop");
    c.hold_mode(false);
    EXPECT_EQ(c.get_mode_name(), "jitter");

    c.set_mode_by_name("random");
    set(c.keyin(), 0.4f);
    set(c.keyout(), 0.6f);
    for (int i = 0; i < 5; ++i) {
        frame(c);
        EXPECT_GE(c.get_position(), 0.4 - 1e-6);
        EXPECT_LE(c.get_position(), 0.6 + 1e-6);
    }
}

TEST_F(ClipPlayback, HeldControlsShowTheirFrameAndKeyInNeverPassesKeyOut)
{
    watched_clip& c = playing(0.1f, 0.9f, 0.5f, 0.6f, 0.2f);
    c.keyout().handle_mouse_event([] {
        qel_mouse_event e;
        e.kind = qel_mouse_press;
        return e;
    }());
    frame(c);
    EXPECT_NEAR(c.get_position(), 0.9, 1e-6);
    EXPECT_NEAR(c.get_current_frame(), (100 - 0.001) * 0.9, 1e-3);

    // KeyIn dragged past KeyOut is pulled back to it.
    set(c.keyin(), 0.95f);
    frame(c);
    EXPECT_FLOAT_EQ(c.keyin().get_value(), 0.9f);
    EXPECT_FLOAT_EQ(c.keyout().get_value(), 0.9f);
}

TEST_F(ClipPlayback, TheScrubSliderFollowsSilentlyAndAReleaseSeeksThere)
{
    watched_clip& c = playing(0.0f, 1.0f, 0.2f, 0.6f, 0.2f);
    frame(c);
    EXPECT_FLOAT_EQ(c.scrub().get_value(), c.position().get_value());

    fake_media& m = *media.back();
    m.seeks.clear();
    c.scrub().qel_widget::set_value(0.7f);
    c.on_child_changed({5.0f, 0.7f, 0.0f, static_cast<float>(qel_mouse_release)});
    EXPECT_NEAR(c.get_position(), 0.7, 1e-6);
    ASSERT_EQ(m.seeks.size(), 1u);
    EXPECT_EQ(m.seeks[0], 70);
}

TEST_F(ClipPlayback, ThePlayStopButtonFirstResumesLoop)
{
    watched_clip& c = make_clip();
    c.set_media(&folder());
    set(c.mode(), 0.0f);
    auto release = [&c] { c.on_child_changed({0.0f, 0.0f, 0.0f, static_cast<float>(qel_mouse_release)}); };
    release();
    EXPECT_FLOAT_EQ(c.mode().get_value(), 0.2f);
    EXPECT_EQ(c.get_mode_name(), "loop");

    set(c.mode(), 0.5f);
    release();
    EXPECT_EQ(c.mode().get_value(), 0.0f);
    release();
    EXPECT_FLOAT_EQ(c.mode().get_value(), 0.5f);
}

// A one-shot that ran out stands still, its run's speed kept aside. Its
// play button plays it again at that speed from the start of the run (KeyIn
// forwards, KeyOut backwards), asking the media for that picture; moved
// while it stood, it plays on from where it was put.
TEST_F(ClipPlayback, ThePlayButtonPlaysARunOutOneshotAgainAtTheSpeedItRanWith)
{
    const struct {
        const char* what;
        float ki, ko, pos, speed;
        float moved_to;  // Position set while it stands; < 0: not moved
        float replay_from, step;
    } rows[] = {
        {"forward", 0.2f, 0.5f, 0.48f, 0.6f, -1.0f, 0.2f, 0.01f},
        {"forward at double speed", 0.2f, 0.5f, 0.47f, 0.7f, -1.0f, 0.2f, 0.02f},
        {"backward", 0.2f, 0.6f, 0.215f, 0.4f, -1.0f, 0.6f, -0.01f},
        {"forward, moved back while standing", 0.2f, 0.5f, 0.48f, 0.6f, 0.3f, 0.3f, 0.01f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        watched_clip& c = playing(r.ki, r.ko, r.pos, r.speed, 0.35f);
        for (int i = 0; i < 5; ++i)
            frame(c);
        ASSERT_FLOAT_EQ(c.speed().get_value(), 0.5f) << "ran out";
        const double stood = c.get_position();
        if (r.moved_to >= 0.0f) {
            set(c.position(), r.moved_to);
            frame(c);
        }
        fake_media& m = *media.back();
        m.seeks.clear();
        c.on_child_changed({0.0f, 0.0f, 0.0f, static_cast<float>(qel_mouse_release)});
        EXPECT_EQ(c.get_mode_name(), "oneshot") << "still a one-shot, not stopped";
        EXPECT_FLOAT_EQ(c.speed().get_value(), r.speed);
        EXPECT_NEAR(c.get_position(), r.replay_from, 1e-6);
        ASSERT_FALSE(m.seeks.empty());
        EXPECT_EQ(m.seeks.back(), static_cast<int>(r.replay_from * 100.0f + 1e-3f));
        frame(c);
        EXPECT_NEAR(c.get_position(), r.replay_from + r.step, 1e-5);
        // It runs out again where it did before.
        for (int i = 0; i < 60; ++i)
            frame(c);
        EXPECT_FLOAT_EQ(c.speed().get_value(), 0.5f);
        EXPECT_NEAR(c.get_position(), stood, 1e-6);
    }

    // Any other clip's button still toggles stop: a standing loop is not
    // started by it, a playing one-shot stops.
    watched_clip& loop = playing(0.0f, 1.0f, 0.4f, 0.5f, 0.2f);
    loop.on_child_changed({0.0f, 0.0f, 0.0f, static_cast<float>(qel_mouse_release)});
    EXPECT_EQ(loop.mode().get_value(), 0.0f);
    watched_clip& running = playing(0.0f, 1.0f, 0.4f, 0.6f, 0.35f);
    running.on_child_changed({0.0f, 0.0f, 0.0f, static_cast<float>(qel_mouse_release)});
    EXPECT_EQ(running.mode().get_value(), 0.0f);
}

// A Position set while the clip stands still (a run-out one-shot, a stopped
// clip) asks the media for that picture, backwards as well as forwards; a
// standing clip nobody moves asks for nothing.
TEST_F(ClipPlayback, ANewPositionOnAStandingClipAsksTheMediaForItsPicture)
{
    const struct {
        const char* what;
        float mode, speed;
    } rows[] = {
        {"a run-out one-shot", 0.35f, 0.6f},
        {"a stopped clip", 0.0f, 0.5f},
        {"a loop at standstill", 0.2f, 0.5f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        watched_clip& c = playing(0.0f, 0.5f, 0.47f, r.speed, r.mode, &movie());
        for (int i = 0; i < 5; ++i)
            frame(c);
        ASSERT_FLOAT_EQ(c.speed().get_value(), 0.5f);
        fake_media& m = *media.back();
        m.seeks.clear();
        for (int i = 0; i < 3; ++i)
            frame(c);
        EXPECT_TRUE(m.seeks.empty()) << "no move, no seek";

        for (const float to : {0.2f, 0.1f, 0.4f}) {
            set(c.position(), to);
            frame(c);
            EXPECT_NEAR(c.get_position(), to, 1e-6);
            ASSERT_FALSE(m.seeks.empty()) << to;
            EXPECT_EQ(m.seeks.back(), static_cast<int>((100 - 0.001) * to)) << to;
            m.seeks.clear();
            frame(c);
            EXPECT_TRUE(m.seeks.empty()) << "once per move";
        }
    }
}

TEST_F(ClipPlayback, TimeVariablesAndConditions)
{
    watched_clip& c = playing(0.25f, 0.75f, 0.25f, 0.6f, 0.2f);
    c.rewind();
    EXPECT_DOUBLE_EQ(c.one_frame_in_ms(), 40.0);
    EXPECT_NEAR(c.begin_as_ms(), 0.25 * 99 * 40, 1e-3);
    EXPECT_NEAR(c.end_as_ms(), 0.75 * 99 * 40, 1e-3);
    EXPECT_NEAR(c.progress_as_ms(), 0.25 * 99 * 40, 1e-3);
    EXPECT_NEAR(c.get_duration_ms(), 4000.0f, 1e-2);
    EXPECT_NEAR(c.get_remaining_ms(), 2000.0f, 1e-2);

    struct target_widget : qel_widget {
        int get_type() override { return 1; }
        void on_child_changed(const qel_value_event& e) override { fired.push_back(static_cast<int>(e.sender_id)); }
        std::vector<int> fired;
    } target;
    c.add_time_condition("(progress_as_ms)>=(end_as_ms)", qel_ptr<qel_widget>(&target), 7);
    int frames = 0;
    while (target.fired.empty() && frames < 100) {
        frame(c);
        c.update();
        ++frames;
    }
    // Half the media at 40 ms a frame: 49.5 frames from KeyIn to KeyOut.
    EXPECT_EQ(target.fired, std::vector<int>{7});
    EXPECT_EQ(frames, 50);
    EXPECT_EQ(c.conditional_callback_count(), 0u);
}

TEST_F(ClipPlayback, CacheChunksAheadFollowTheLoop)
{
    struct row {
        float ki, ko, speed, position;
        unsigned frames;
        int kind;
        bool listed;
        std::vector<int> chunks;
    };
    const row rows[] = {
        {0.0f, 1.0f, 0.6f, 0.99f, 1000, qel_media_kind::picture_folder, true, {950, 0, 0, 50, 50, 100, 100, 150}},
        // Backwards at double speed: past KeyIn the loop goes on below KeyOut.
        {0.5f, 1.0f, 0.3f, 0.52f, 1000, qel_media_kind::picture_folder, true, {500, 950, 900, 850, 800, 750, 700, 650}},
        // KeyIn on KeyOut: one entry, the current chunk.
        {0.5f, 0.5f, 0.6f, 0.5f, 1001, qel_media_kind::picture_folder, true, {500}},
        {0.0f, 1.0f, 0.6f, 0.5f, 1000, qel_media_kind::movie, false, {}},
    };
    for (const row& r : rows) {
        watched_clip& c = make_clip();
        c.set_media(&make_media(r.kind, 8, 8, r.frames, 40.0f));
        set(c.keyin(), r.ki);
        set(c.keyout(), r.ko);
        set(c.speed(), r.speed);
        set(c.position(), r.position);
        c.restart_timing();
        std::vector<int> chunks;
        EXPECT_EQ(c.list_cache_chunks_ahead(chunks, 8), r.listed);
        EXPECT_EQ(chunks, r.chunks) << "KeyIn " << r.ki << " Speed " << r.speed;
    }
    std::vector<int> none;
    EXPECT_FALSE(make_clip().list_cache_chunks_ahead(none, 8));
    EXPECT_TRUE(none.empty());
}
