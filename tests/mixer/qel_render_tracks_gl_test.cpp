// The render output over the real tracks and the shipped wipe modes: the
// crossfade, a positional wipe and OSC on the output.
#include "qel_layer_gl_fixture.h"

#include "core/qel_gl.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "media/qel_memorypool.h"
#include "mixer/qel_render.h"
#include "support/qel_test_gl.h"

#include <GL/glew.h>
#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace {
using rgba = std::array<int, 4>;

bool near(const rgba& got, const rgba& want, int tolerance = 2)
{
    for (int c = 0; c < 4; ++c)
        if (std::abs(got[c] - want[c]) > tolerance)
            return false;
    return true;
}

std::string text_of(const rgba& c)
{
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
           std::to_string(c[3]);
}
}

class RenderTracks : public layer_gl_test {
protected:
    void SetUp() override
    {
        layer_gl_test::SetUp();
        if (IsSkipped())
            return;
        render_w = 1280;
        render_h = 720;
        settings().set_string("/stability/", "lasterror", "noerror");
        // Two tracks paired for crossfading, as start-up leaves them.
        settings().set_int("/windows/misc/", "track_count", 2);
        settings().set_bool("/windows/misc/", "crossfadeonstart", true);
        delete g_trackmanager;
        g_trackmanager = new qel_trackmanager(shipped_mode_folder());
        g_render = new qel_render();
    }
    void TearDown() override
    {
        delete g_render;
        layer_gl_test::TearDown();
    }

    // A clip of one colour, its picture as large as the render size.
    qel_clip* colour_clip(const std::array<int, 3>& c)
    {
        const int w = render_w, h = render_h;
        const GLuint t = colour_texture(w, h, c);
        test_clip* clip = new_clip(new_media(w, h));
        // Rendered for this frame already (the tests keep one frame count),
        // so the output pass leaves the picture in place.
        clip->render();
        clip->set_output_texture(t);
        return clip;
    }
    qel_track& track(int i) { return *g_trackmanager->get_track(i); }
    // One frame: last frame's textures go back, then the output is drawn.
    void frame()
    {
        manager->release_textures_of_class(qel_usage::per_frame);
        g_render->draw();
    }
    rgba output_at(int x, int y, bool before_keystone = true)
    {
        const unsigned texture = g_render->get_output_texture(before_keystone);
        const std::vector<uint8_t> bgra = qel_read_texture_bgra(texture, x + 1, y + 1);
        const size_t i = (static_cast<size_t>(y) * (x + 1) + x) * 4;
        return {bgra[i + 2], bgra[i + 1], bgra[i], bgra[i + 3]};
    }

};

TEST_F(RenderTracks, TheFadePairMixesByTheFirstTracksFader)
{
    ASSERT_EQ(g_trackmanager->get_track_count(), 2);
    track(0).add_layer(colour_clip({255, 0, 0}), 0);
    track(1).add_layer(colour_clip({0, 0, 255}), 0);
    for (float v : {0.25f, 0.5f, 0.75f}) {
        track(0).set_value(v);
        ASSERT_FLOAT_EQ(track(1).get_value(), 1.0f - v) << "the crossfade partner follows";
        frame();
        const rgba got = output_at(640, 360);
        const rgba want = {static_cast<int>(255 * v + 0.5f), 0, static_cast<int>(255 * (1 - v) + 0.5f), 255};
        EXPECT_TRUE(near(got, want)) << v << ": " << text_of(got);
        EXPECT_TRUE(near(output_at(640, 360, false), want)) << "the keystone output without a keystone stage";
    }
    EXPECT_EQ(settings().get_string("/stability/", "lasterror", ""), "noerror");
}

TEST_F(RenderTracks, ALeftToRightWipesEdgeSitsAtTheFader)
{
    track(0).add_layer(colour_clip({255, 255, 255}), 0);
    track(1).add_layer(colour_clip({0, 0, 0}), 0);
    track(0).set_wipe_mode_by_text("left_to_right");
    ASSERT_EQ(g_trackmanager->wipe_mode_names()[static_cast<size_t>(track(0).get_wipe_mode())], "left_to_right");
    track(1).set_value(0.0f);
    track(0).set_fader_and_value(0.3f);
    track(1).set_fader_and_value(0.0f);
    frame();
    // 0.3 of 1280 is column 384.
    EXPECT_TRUE(near(output_at(380, 360), {255, 255, 255, 255})) << text_of(output_at(380, 360));
    EXPECT_TRUE(near(output_at(388, 360), {0, 0, 0, 255}, 2) || output_at(388, 360)[0] == 0)
        << text_of(output_at(388, 360));
    track(0).set_fader_and_value(0.6f);
    frame();
    EXPECT_TRUE(near(output_at(760, 360), {255, 255, 255, 255})) << text_of(output_at(760, 360));
    EXPECT_EQ(output_at(772, 360)[0], 0) << text_of(output_at(772, 360));
}

TEST_F(RenderTracks, OscOnTheOutputSetsItsOpacity)
{
    track(0).add_layer(colour_clip({255, 255, 255}), 0);
    track(0).set_value(1.0f);
    qel_osc_argument quarter;
    quarter.type = 'f';
    quarter.f = 0.25f;
    ASSERT_TRUE(g_render->handle_osc_message({quarter}, ""));
    EXPECT_FLOAT_EQ(g_render->opacity_fader().get_value(), 0.25f);
    frame();
    EXPECT_TRUE(near(output_at(640, 360), {64, 64, 64, 255})) << text_of(output_at(640, 360));
}
