// What the timeline family draws: the beat scope written column by column
// into its pool texture, the BPM taken from the beat detector as the
// section draws, the container's open and close animation, and whole
// timelines and sequencers drawn without leaving the GL state changed.
#include "mixer/qel_layer_fixture.h"

#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "media/qel_texturepool.h"
#include "show/qel_sequencer.h"
#include "show/qel_timeline.h"
#include "support/qel_test_gl.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <array>
#include <memory>
#include <vector>

// Reads back what a timeline section, a sequence container and a sequencer leave behind after
// drawing with real GL calls: texture pixels, fader values, animation state, matrix depth and pool
// entries. SetUp points the section's two static hooks at the members levels and detector, so a
// test changes the analyser or tempo input by assigning a member before the next draw. play()
// advances a section and draws it, and the scope is then read through the texture id the section
// returns. The media manager has to exist before a section draws, because the scope texture comes
// from its pool.
class TimelineGl : public layer_test {
protected:
    void SetUp() override
    {
        // Comes before the base SetUp and before gl is made, so a test that ends here still has a
        // null gl, which TearDown checks.
        QEL_REQUIRE_DISPLAY();
        layer_test::SetUp();
        gl = std::make_unique<qel_test_gl>(340, 200);
        g_mediamanager = new qel_mediamanager();
        // The hooks are static and capture this fixture, so they would outlive it if TearDown did
        // not clear them.
        qel_timelinesection::analyser_levels = [this] { return levels; };
        qel_timelinesection::detector_bpm = [this] { return detector; };
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 17, -20, 10, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override
    {
        qel_timelinesection::analyser_levels = nullptr;
        qel_timelinesection::detector_bpm = nullptr;
        // GoogleTest calls TearDown even when SetUp ended early; a null gl then means the base
        // SetUp was not reached either.
        if (gl) {
            // The manager's pool holds GL textures, so it is deleted while gl still exists.
            delete g_mediamanager;
            g_mediamanager = nullptr;
            gl.reset();
            layer_test::TearDown();
        }
    }
    // One frame of the section played for `ms` at its pitch.
    void play(qel_timelinesection& s, double from, double ms)
    {
        // On a new section the first advance just starts the clock; on one already played, the
        // time since the last call counts too.
        s.advance(from);
        s.advance(from + ms);
        s.draw_in_view(0.0, 1.0);
        glFinish();
    }
    // The scope texel (x, y) as R, G, B.
    std::array<int, 3> texel(const std::vector<uint8_t>& bgra, int x, int y)
    {
        // Texels are stored B, G, R, A, so red is at i + 2. The row length is the scope's width,
        // so a buffer of another width would be misread.
        const size_t i = (static_cast<size_t>(y) * qel_timelinesection::scope_width_px + static_cast<size_t>(x)) * 4;
        return {bgra[i + 2], bgra[i + 1], bgra[i]};
    }
    static int matrix_depth()
    {
        GLint depth = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        return depth;
    }

    std::unique_ptr<qel_test_gl> gl;
    std::vector<float> levels;
    float detector = 0.0f;
};

TEST_F(TimelineGl, TheScopeShowsBarsBeatsTheLowLevelAndAMarkerAhead)
{
    qel_timelinesection s;
    // 2000 ms at 120 BPM are 128 columns: 1 .. 128 are written.
    play(s, 1000.0, 2000.0);
    // A beat at 120 BPM is 500 ms, so 16 beats take 8000 ms over 512 columns. 2000 ms is then 2000
    // * 512 / 8000 = 128, one bar of four beats, with a beat every 32 columns.
    EXPECT_EQ(s.get_scope_cursor(), 128);
    ASSERT_NE(s.get_scope_texture(), 0u);
    const std::vector<uint8_t> bgra =
        qel_read_texture_bgra(s.get_scope_texture(), qel_timelinesection::scope_width_px,
                              qel_timelinesection::scope_height_px);
    using rgb = std::array<int, 3>;
    for (int y : {0, 64, 127}) {
        EXPECT_EQ(texel(bgra, 128, y), (rgb{255, 255, 255})) << "bar line, row " << y;
        EXPECT_EQ(texel(bgra, 32, y), (rgb{0, 0, 0})) << "beat line, row " << y;
        EXPECT_EQ(texel(bgra, 64, y), (rgb{0, 0, 0})) << "beat line, row " << y;
    }
    // Without two analyser channels every level is 0: rows 0 to 3 red.
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(texel(bgra, 50, y), y <= 3 ? (rgb{255, 0, 0}) : (rgb{51, 51, 51})) << "row " << y;
    EXPECT_EQ(texel(bgra, 50, 127), (rgb{51, 51, 51}));
    // The striped marker just ahead of the cursor.
    for (int m = 1; m <= 4; ++m)
        EXPECT_EQ(texel(bgra, 128 + m, 10), m % 2 ? (rgb{0, 0, 0}) : (rgb{255, 255, 255})) << "marker " << m;

    // Two thirds of the channels loud: the middle band fills to its level.
    levels = {0.0f, 0.1f, 0.1f, 0.5f, 0.5f, 0.25f};
    // The clock stood at 3000, so this adds 1100 ms, not 100. The position becomes 3100 ms, near
    // column 198 and between the beats at 192 and 224, so the column read below shows levels and
    // no line.
    play(s, 4000.0, 100.0);
    const std::vector<uint8_t> after =
        qel_read_texture_bgra(s.get_scope_texture(), qel_timelinesection::scope_width_px,
                              qel_timelinesection::scope_height_px);
    const int x = s.get_scope_cursor() - 1;
    EXPECT_EQ(texel(after, x, 12), (rgb{255, 0, 0})) << "low 0.1 is row 12.8";
    // The middle level 0.5 reaches row 0.5 * 128 = 64: row 64 still has the band's colour and row
    // 65 is background.
    EXPECT_EQ(texel(after, x, 40), (rgb{105, 105, 140}));
    EXPECT_EQ(texel(after, x, 64), (rgb{105, 105, 140}));
    EXPECT_EQ(texel(after, x, 65), (rgb{51, 51, 51}));
}

TEST_F(TimelineGl, ANegativePitchRunsTheScopeBackwardsAcrossZero)
{
    qel_timelinesection s;
    s.pitch_fader.set_value_in_range(-1.0);
    play(s, 1000.0, 1000.0);
    // 1000 ms are 64 columns, so the cursor wraps from 0 to 448, while the position itself is left
    // negative.
    EXPECT_EQ(s.get_scope_cursor(), 512 - 64);
    EXPECT_LT(s.get_position(), 0.0);
}

TEST_F(TimelineGl, TheDetectorsTempoIsTakenFromSixtyToOneHundredEighty)
{
    qel_timelinesection s;
    struct tempo_case {
        float detected;
        double bpm;
    };
    // The order matters, because one section runs through all cases: a tempo out of range must
    // leave the value of the case before it, so 180.1 expects the 60 just set and 0 expects 180.
    for (const tempo_case& c : {tempo_case{59.9f, 120.0}, tempo_case{60.0f, 60.0}, tempo_case{180.1f, 60.0},
                                tempo_case{180.0f, 180.0}, tempo_case{0.0f, 180.0}}) {
        detector = c.detected;
        s.draw_in_view(0.0, 1.0);
        EXPECT_NEAR(s.bpm_fader.get_value_in_range(), c.bpm, 1e-3) << c.detected;
    }
    settings().set_bool("/generators/", "beatdetection_connect_to_sequencer", false);
    // 90 lies inside the accepted range, so it is the setting alone that keeps the fader at 180.
    detector = 90.0f;
    s.draw_in_view(0.0, 1.0);
    EXPECT_NEAR(s.bpm_fader.get_value_in_range(), 180.0, 1e-3) << "switched off";
}

TEST_F(TimelineGl, AContainerClosesOverNineFramesAndIgnoresDoubleClicksMeanwhile)
{
    qel_sequence_container c;
    qel_mouse_event dbl;
    dbl.kind = qel_mouse_double_click;
    // A new container is open and at rest, so this starts it closing: speed -1 closes, 0 rests and
    // 1 opens.
    c.handle_mouse_event(dbl);
    EXPECT_EQ(c.get_speed(), -1.0f);
    int frames = 0;
    while (c.get_openness() > 0.0f && frames < 20) {
        c.draw_in_view(0.0, 1.0);
        ++frames;
        if (frames == 3) {
            c.handle_mouse_event(dbl);
            EXPECT_EQ(c.get_speed(), -1.0f) << "a double click while moving changes nothing";
        }
    }
    EXPECT_EQ(frames, 9);
    EXPECT_EQ(c.get_speed(), 0.0f);
    c.draw_in_view(0.0, 1.0);
    EXPECT_FLOAT_EQ(c.get_height(), 1.0f) << "the box follows one frame later";
    c.handle_mouse_event(dbl);
    EXPECT_EQ(c.get_speed(), 1.0f);
}

TEST_F(TimelineGl, DrawingLeavesTheMatrixStackAndTheSectionsTextureGoesBack)
{
    unsigned scope = 0;
    {
        qel_sequencer sequencer;
        // A release from child 0 adds the second timeline, which timeline(1) needs.
        sequencer.on_child_changed({0.0f, 0.0f, 0.0f, static_cast<float>(qel_mouse_release)});
        sequencer.timeline(1).adopt_container(std::make_unique<qel_sequence_container>());
        sequencer.timeline(1).play_button.set_running(true);
        const int depth = matrix_depth();
        for (int i = 0; i < 3; ++i)
            sequencer.draw();
        EXPECT_EQ(matrix_depth(), depth);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // Taken inside the block because the section goes with the sequencer; the id outlives it
        // for the lookup below.
        scope = sequencer.timeline(0).section(0).get_scope_texture();
        ASSERT_NE(scope, 0u);
        const qel_pooled_texture* held = g_mediamanager->texture_pool().find(scope);
        ASSERT_TRUE(held);
        EXPECT_EQ(held->usage_class, qel_usage::held);
    }
    const qel_pooled_texture* after = g_mediamanager->texture_pool().find(scope);
    // The pool still finds the entry once the section is gone; what changes is its class, from
    // held to released.
    ASSERT_TRUE(after);
    EXPECT_EQ(after->usage_class, qel_usage::released);
}
