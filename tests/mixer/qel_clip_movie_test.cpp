// A clip playing a real movie: the clip's own seek and play window drive the
// movie's decoder thread, and the display pass sees the picture FFmpeg
// decodes.
#include "media/qel_decoderthread.h"
#include "media/qel_ffmpegmedia.h"
#include "media/qel_unpacker.h"
#include "qel_clip_fixture.h"
#include "qel_clip_layout.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_movies.h"
#include "support/qel_test_time.h"

#include <tinyxml.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

// The display pass of "0-No-Effect" draws the media's texture unchanged:
// this clip hands that texture on as its output.
class movie_clip : public qel_clip {
public:
    std::vector<std::string> display_effects;

protected:
    unsigned apply_effect(qel_cached_media* source, unsigned input, const std::string& name) override
    {
        if (!source)
            return input;
        display_effects.push_back(name);
        int texture = static_cast<int>(get_current_frame());
        source->getTexture(texture, this, 0);
        return static_cast<unsigned>(texture);
    }
    bool effect_has_multiple_sources(const std::string&) override { return false; }
};

class ClipMovie : public clip_test {
protected:
    void TearDown() override
    {
        movie_clips.clear();
        if (manager) {
            manager.reset();
            EXPECT_EQ(t_decoder::running_count(), 0);
            EXPECT_EQ(t_unpacker::running_count(), 0);
        }
        clip_test::TearDown();
    }
    movie_clip& add_clip()
    {
        movie_clips.push_back(std::make_unique<movie_clip>());
        return *movie_clips.back();
    }
    // Renders frames without moving the clock until the clip's output shows
    // `want`; the last read-back.
    std::vector<uint8_t> render_until(movie_clip& c, const std::vector<uint8_t>& want)
    {
        std::vector<uint8_t> got;
        // A seek back through a loaded machine's decoder threads can take
        // seconds; the wait is bounded all the same.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < give_up) {
            frame(c, 0);
            got = qel_read_movie_texture(c.get_output_texture(), 64, 48);
            if (got == want)
                break;
            manager->per_frame_update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return got;
    }
    std::vector<std::unique_ptr<movie_clip>> movie_clips;
};

}

TEST_F(ClipMovie, OutputAtPositionKIsFfmpegsPicture)
{
    const auto path = qel_test_movie("ffv1.mkv");
    ASSERT_FALSE(path.empty());
    movie_clip& c = add_clip();
    c.open_media(path.string());
    ASSERT_NE(c.get_media(), nullptr);
    ASSERT_EQ(c.get_media()->getKind(), qel_media_kind::movie);
    for (int k : {42, 7}) {
        SCOPED_TRACE(k);
        // Half a frame in: the float Position times the frame count stays
        // above k.
        c.position().set_value((static_cast<float>(k) + 0.5f) / 100.0f);
        c.restart_timing();
        const auto want = qel_ffmpeg_frame(path, k, "bgra");
        const auto got = render_until(c, want);
        EXPECT_TRUE(got == want) << "red " << (got.size() > 2 ? int(got[2]) : -1) << ", want " << int(want[2]);
    }
    EXPECT_EQ(c.display_effects.back(), "0-No-Effect");
}

TEST_F(ClipMovie, TwoClipsOnOneMovieShowTheirOwnFrames)
{
    const auto path = qel_test_movie("ffv1.mkv");
    ASSERT_FALSE(path.empty());
    movie_clip& a = add_clip();
    movie_clip& b = add_clip();
    a.open_media(path.string());
    b.open_media(path.string());
    ASSERT_EQ(a.get_media(), b.get_media());
    b.position().set_value(0.505f);
    b.restart_timing();
    const auto want_a = qel_ffmpeg_frame(path, 0, "bgra");
    const auto want_b = qel_ffmpeg_frame(path, 50, "bgra");
    EXPECT_TRUE(render_until(b, want_b) == want_b);
    EXPECT_TRUE(render_until(a, want_a) == want_a);
    // Playing on, a moves while b, stopped, stays.
    b.set_speed(0.0f);
    for (int i = 0; i < 200 && qel_read_movie_texture(a.get_output_texture(), 64, 48) == want_a; ++i) {
        frame(a, 40);
        manager->per_frame_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(qel_read_movie_texture(a.get_output_texture(), 64, 48) == want_a);
    EXPECT_TRUE(qel_read_movie_texture(b.get_output_texture(), 64, 48) == want_b);
}

// The default clip beside the program, played in loop mode: its corner
// number counts up one frame per step, and after 99 comes 0 with nothing in
// between, however long the decoder takes to follow the wrap.
TEST_F(ClipMovie, DefaultClipLoopsFromItsLastFrameToItsFirst)
{
    namespace layout = qel_clip_layout;
    const auto path = std::filesystem::path(QEL_PROGRAM_PATH).parent_path() / "footage" /
                      "WalkingMan_Outline_Loop_.avi";
    ASSERT_TRUE(std::filesystem::exists(path));
    movie_clip& c = add_clip();
    c.open_media(path.string());
    ASSERT_NE(c.get_media(), nullptr);
    ASSERT_TRUE(c.get_media()->isYuv420());
    c.set_mode_by_name("loop");
    ASSERT_EQ(c.get_mode_name(), "loop");
    // The planar frame's first width x height bytes are the luma rows, top
    // down: the number is read from them.
    auto shown = [&] {
        const auto bytes = qel_read_movie_texture(c.get_output_texture(), layout::width, layout::height);
        // Before the first picture the clip shows the small null texture.
        if (bytes.size() < static_cast<size_t>(layout::width) * layout::height)
            return -1;
        return layout::read_number([&](int x, int y) { return bytes[static_cast<size_t>(y) * layout::width + x]; });
    };
    auto wait_for = [&](int want) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int got = -2;
        while (std::chrono::steady_clock::now() < give_up) {
            frame(c, 0);
            got = shown();
            if (got == want)
                break;
            manager->per_frame_update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return got;
    };
    c.position().set_value(95.5f / 100.0f);
    c.restart_timing();
    ASSERT_EQ(wait_for(95), 95);
    // A new clip does not move in its first renders; on a quick machine the
    // picture may already show before they have passed.
    for (int i = 0; i < 3; ++i)
        frame(c, 0);
    ASSERT_EQ(shown(), 95);
    // One frame's time per step: each step shows the next number, never one
    // beyond it, and the wrap lands on 0.
    std::vector<int> seen{95};
    for (int step = 0; step < 10; ++step) {
        const int want = (seen.back() + 1) % layout::frames;
        frame(c, 40);
        manager->per_frame_update();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int got = shown();
        while (got != want && std::chrono::steady_clock::now() < give_up) {
            ASSERT_EQ(got, seen.back()) << "after " << seen.back() << " came " << got;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            frame(c, 0);
            manager->per_frame_update();
            got = shown();
        }
        ASSERT_EQ(got, want) << "after " << seen.back();
        seen.push_back(got);
    }
    EXPECT_EQ(seen, (std::vector<int>{95, 96, 97, 98, 99, 0, 1, 2, 3, 4, 5}));
}

// A clip standing still is saved in a patch or set and read back into a new
// clip, as a recalled patch makes one: it shows the picture it stood on,
// stands where it stood at speed 0, and a oneshot that ran out keeps the
// speed it ran with for playing again.
TEST_F(ClipMovie, AClipSavedStandingStillComesBackOnItsPicture)
{
    const auto path = qel_test_movie("ffv1.mkv");
    ASSERT_FALSE(path.empty());
    struct standing_case {
        const char* how;
        std::function<void(movie_clip&)> bring_to_a_stand;
        int picture;
    };
    const std::vector<standing_case> cases{
        {"a oneshot at double speed that ran out",
         [this](movie_clip& c) {
             c.set_mode_by_name("oneshot");
             c.set_speed(2.0f);
             // Half a frame in, as the decoder counts it.
             c.position().set_value(0.905f);
             c.restart_timing();
             // Frames of 40 ms until it has stopped itself at its end.
             const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             while (c.get_speed() != 0.0f && std::chrono::steady_clock::now() < give_up) {
                 frame(c, 40);
                 manager->per_frame_update();
                 std::this_thread::sleep_for(std::chrono::milliseconds(2));
             }
             ASSERT_EQ(c.get_speed(), 0.0f);
             ASSERT_NEAR(c.stopped_speed(), 2.0, 1e-5);
         },
         99},
        {"a stopped clip moved to frame 37",
         [](movie_clip& c) {
             c.set_mode_by_name("stop");
             c.set_speed(0.0f);
             c.position().set_value(37.5f / 100.0f);
             c.restart_timing();
         },
         37},
    };
    for (const standing_case& k : cases) {
        SCOPED_TRACE(k.how);
        movie_clip& made = add_clip();
        made.open_media(path.string());
        ASSERT_NE(made.get_media(), nullptr);
        k.bring_to_a_stand(made);
        if (::testing::Test::HasFatalFailure())
            return;
        const auto want = qel_ffmpeg_frame(path, k.picture, "bgra");
        ASSERT_TRUE(render_until(made, want) == want) << "the clip shows the picture before it is saved";

        TiXmlElement patch("Track");
        made.save_xml(&patch);
        movie_clip& recalled = add_clip();
        recalled.load_xml(patch.FirstChildElement("Clip"), 7);
        const auto got = render_until(recalled, want);
        EXPECT_TRUE(got == want) << "red " << (got.size() > 2 ? int(got[2]) : -1) << ", want " << int(want[2]);
        EXPECT_EQ(recalled.get_speed(), 0.0f);
        EXPECT_EQ(recalled.get_mode_name(), made.get_mode_name());
        EXPECT_FLOAT_EQ(recalled.position().get_value(), made.position().get_value());
        EXPECT_EQ(recalled.stopped_speed(), made.stopped_speed());
        // Frames on: it still stands there.
        for (int i = 0; i < 5; ++i) {
            frame(recalled, 40);
            manager->per_frame_update();
        }
        EXPECT_FLOAT_EQ(recalled.position().get_value(), made.position().get_value());
    }
}

// An element written before standing clips were kept, or by a clip that
// plays, starts the clip at KeyIn.
TEST_F(ClipMovie, AnOlderOrPlayingClipsElementStartsAtKeyIn)
{
    const auto path = qel_test_movie("ffv1.mkv");
    ASSERT_FALSE(path.empty());
    movie_clip& made = add_clip();
    made.open_media(path.string());
    ASSERT_NE(made.get_media(), nullptr);
    made.keyin().set_value(0.2f);
    made.position().set_value(0.6f);
    made.set_speed(0.0f);
    TiXmlElement standing("Track");
    made.save_xml(&standing);
    TiXmlElement* older = standing.FirstChildElement("Clip");
    ASSERT_NE(older->Attribute("standingPosition"), nullptr);
    older->RemoveAttribute("standingPosition");
    older->RemoveAttribute("stoppedSpeed");
    made.set_speed(1.0f);
    TiXmlElement playing("Track");
    made.save_xml(&playing);
    EXPECT_EQ(playing.FirstChildElement("Clip")->Attribute("standingPosition"), nullptr);
    for (const TiXmlElement* e : {static_cast<const TiXmlElement*>(older),
                                  static_cast<const TiXmlElement*>(playing.FirstChildElement("Clip"))}) {
        movie_clip& recalled = add_clip();
        recalled.load_xml(e, 7);
        EXPECT_FLOAT_EQ(recalled.position().get_value(), 0.2f);
    }
}

// A clip whose position is put somewhere, by its own restart (a recall, a
// rewind) or from outside through its Position control (OSC, a cue, a
// patch), shows the picture there and plays on from it. A counter movie's
// red tells the picture. The program's clock moves at a fifth of real time,
// as on a machine that draws five frames a second.
//
// The bounds count what the clip does, not how fast a busy machine runs the
// decoder's threads: a decoder that keeps the pictures it had holds the old
// picture for good while the clip stands, and while it plays back until it
// comes to them again. So a playing clip moved back must show its picture
// before it has played half the way back to where it stood; every other
// wait is long.
TEST_F(ClipMovie, AClipPutAtAPositionShowsItsPictureAndPlaysOn)
{
    struct put_case {
        const char* how;
        float from;   // where it plays first (restarted there; half a picture in
                      // unless the row is about the restart)
        float to;     // where it is put
        bool restart; // by its restart, else by setting Position alone
        bool playing;
    };
    // 0.9 of 250 pictures: the restart seeks picture 225, the advance then
    // asks for picture 224 (frame 224.9991). A clip new on the movie gets a
    // decoder that has shown nothing yet, so the clip does not move until
    // that picture comes.
    const std::vector<put_case> cases{
        {"opened at 0.9, playing", 0.9f, 0.9f, true, true},
        {"opened at 0.9, standing", 0.9f, 0.9f, true, false},
        {"restarted at 0.9, playing", 0.502f, 0.9f, true, true},
        {"moved back by its Position, playing", 0.782f, 0.1f, false, true},
        {"moved back by its Position, standing", 0.782f, 0.1f, false, false},
        {"moved ahead by its Position, playing", 0.102f, 0.7f, false, true},
    };
    const auto path = qel_test_movie("counter_h264.mp4");
    ASSERT_FALSE(path.empty());
    const auto long_wait = std::chrono::milliseconds(20000 * qel_test_time_scale());
    for (const put_case& k : cases) {
        SCOPED_TRACE(k.how);
        movie_clip& c = add_clip();
        c.open_media(path.string());
        ASSERT_NE(c.get_media(), nullptr);
        ASSERT_EQ(c.get_media()->frame_count, 250u);
        c.set_mode_by_name("loop");
        c.set_speed(k.playing ? 1.0f : 0.0f);
        auto last = std::chrono::steady_clock::now();
        double owed_ms = 0.0;
        // One frame of the program on a clock at a fifth of real time.
        auto shown = [&] {
            const auto now = std::chrono::steady_clock::now();
            owed_ms += std::chrono::duration<double, std::milli>(now - last).count() / 5.0;
            last = now;
            const int step_ms = static_cast<int>(owed_ms);
            owed_ms -= step_ms;
            frame(c, step_ms);
            manager->per_frame_update();
            return qel_counter_picture(qel_read_movie_texture(c.get_output_texture(), 64, 48), 64, 48);
        };
        auto at_clip = [&](int picture) {
            const double want = std::floor(c.get_current_frame());
            return picture >= want - qel_counter_tolerance - (k.playing ? 1 : 0) &&
                   picture <= want + qel_counter_tolerance;
        };
        // Until the clip shows its picture; false once the limit has passed
        // or the clip has played to `played_to`.
        auto wait_for_clip = [&](std::chrono::milliseconds limit, int& picture, double played_to = HUGE_VAL) {
            const auto start = std::chrono::steady_clock::now();
            while (!at_clip(picture = shown())) {
                if (std::chrono::steady_clock::now() - start > limit || c.get_current_frame() >= played_to)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return true;
        };
        int picture = -1;
        c.position().set_value(k.from);
        c.restart_timing();
        if (!wait_for_clip(long_wait, picture)) {
            ADD_FAILURE() << "at first: picture " << picture << ", the clip at " << c.get_current_frame();
            continue;
        }
        for (int i = 0; i < 30; ++i) {
            shown();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }

        const double stood = c.get_current_frame();
        c.position().set_value(k.to);
        if (k.restart)
            c.restart_timing();
        const double put = (250 - 0.001) * k.to;
        const double half_way_back = k.playing && put < stood ? (stood + put) / 2.0 : HUGE_VAL;
        EXPECT_TRUE(wait_for_clip(long_wait, picture, half_way_back))
            << "picture " << picture << ", the clip at " << c.get_current_frame();
        // On from there: playing, it plays a few pictures on; standing, it
        // stays.
        const double reached = c.get_current_frame();
        const auto on = std::chrono::steady_clock::now();
        for (int i = 0; i < 60 || (k.playing && c.get_current_frame() < reached + 4.0 &&
                                   std::chrono::steady_clock::now() - on < long_wait);
             ++i) {
            shown();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(wait_for_clip(long_wait, picture))
            << "later: picture " << picture << ", the clip at " << c.get_current_frame();
        if (k.playing) {
            EXPECT_GT(c.get_current_frame(), reached + 3.0) << "the clip plays on";
        } else {
            EXPECT_NEAR(picture, std::floor((250 - 0.001) * k.to), qel_counter_tolerance);
        }
    }
}
