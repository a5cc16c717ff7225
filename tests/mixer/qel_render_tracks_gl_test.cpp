// The render output over the real tracks and the shipped wipe modes: the
// crossfade, a positional wipe and OSC on the output.
#include "qel_layer_gl_fixture.h"

#include "core/qel_gl.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "media/qel_memorypool.h"
#include "mixer/qel_effectregistry.h"
#include "mixer/qel_render.h"
#include "support/qel_test_gl.h"
#include "widgets/qel_pick.h"

#include <GL/glew.h>
#include <array>
#include <filesystem>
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
        g_effectregistry = nullptr;  // a test's own registry is gone by now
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

namespace {
const rgba white = {255, 255, 255, 255};
const rgba black = {0, 0, 0, 255};
}

// The final transforms over a white track: where the picture's edges land.
TEST_F(RenderTracks, TranslationScaleAndRotationPlaceTheTracksPicture)
{
    track(0).add_layer(colour_clip({255, 255, 255}), 0);
    track(0).set_value(1.0f);  // track 2 at 0 shows nothing
    qel_render& r = *g_render;

    r.scale_fader().set_value(0.1f);  // half the size: the middle half
    frame();
    EXPECT_TRUE(near(output_at(20, 20), black)) << text_of(output_at(20, 20));
    EXPECT_TRUE(near(output_at(330, 360), white)) << text_of(output_at(330, 360));
    EXPECT_TRUE(near(output_at(310, 360), black)) << text_of(output_at(310, 360));

    r.scale_fader().set_value(0.2f);
    r.translation_x_fader().set_value(0.75f);  // the centre on the right edge
    frame();
    EXPECT_TRUE(near(output_at(620, 360), black)) << text_of(output_at(620, 360));
    EXPECT_TRUE(near(output_at(660, 360), white)) << text_of(output_at(660, 360));
    r.scale_fader().set_value(0.4f);  // twice as wide: reaches the left edge again
    frame();
    EXPECT_TRUE(near(output_at(5, 360), white)) << text_of(output_at(5, 360));

}

TEST_F(RenderTracks, AQuarterTurnKeepsTheTracksPictureUndistortedOnFourToThree)
{
    render_w = 640;
    render_h = 480;
    track(0).add_layer(colour_clip({255, 255, 255}), 0);
    track(0).set_value(1.0f);
    // 480 wide and 640 high after the turn, so columns 80 .. 560 are covered.
    g_render->rotation_fader().set_value(0.25f);
    frame();
    EXPECT_TRUE(near(output_at(70, 240), black)) << text_of(output_at(70, 240));
    EXPECT_TRUE(near(output_at(90, 240), white)) << text_of(output_at(90, 240));
    EXPECT_TRUE(near(output_at(550, 240), white)) << text_of(output_at(550, 240));
    EXPECT_TRUE(near(output_at(570, 240), black)) << text_of(output_at(570, 240));
    EXPECT_TRUE(near(output_at(320, 5), white)) << "the picture reaches past the top and bottom";
}

// "/qel/render/effect" with 5, or 5 hundredths, runs the list's fifth entry
// over the tracks. Every entry is the shipped "Tint" under another name
// (the list keeps the folder's order), whose warm white starts at
// (1, 0.8, 0.6); a fresh output runs no effect.
TEST_F(RenderTracks, TheEffectListOverOscRunsTheFifthEffectOnTheTracks)
{
    const auto effects = dir.path() / "effects";
    std::filesystem::create_directories(effects);
    const auto tint = std::filesystem::path(QEL_PROGRAM_PATH).parent_path() / "effects" / "Tint.fxpack";
    for (const char* name : {"A", "B", "C", "D", "E", "F"})
        std::filesystem::copy_file(tint, effects / (std::string(name) + ".fxpack"));
    qel_effectregistry registry(effects.string());
    g_effectregistry = &registry;
    track(0).add_layer(colour_clip({255, 255, 255}), 0);
    track(0).set_value(1.0f);
    for (float value : {5.0f, 0.05f}) {
        delete g_render;
        g_render = new qel_render();  // its list shows the registry's names
        frame();
        EXPECT_TRUE(near(output_at(640, 360), {255, 255, 255, 255})) << "no effect: " << text_of(output_at(640, 360));
        qel_ptr<qel_widget> list = g_render->find_child("effect");
        ASSERT_FALSE(list.is_null());
        qel_osc_argument a;
        a.type = 'f';
        a.f = value;
        EXPECT_TRUE(list->handle_osc_message({a}, "")) << value;
        EXPECT_EQ(g_render->get_final_effect(), registry.final_effect_names()[4]) << value;
        frame();
        EXPECT_TRUE(near(output_at(640, 360), {255, 204, 153, 255}, 3)) << value << ": " << text_of(output_at(640, 360));
    }
    delete g_render;
    g_render = nullptr;
    g_effectregistry = nullptr;
}

namespace {
// Orange pixels of the faders' bars (1, 0.63, 0) inside a screen rectangle.
int orange_pixels(qel_test_gl& gl, const qel_rect& r)
{
    const int x = static_cast<int>(r.x1), y = static_cast<int>(r.y1);
    const int w = static_cast<int>(r.x2 - r.x1), h = static_cast<int>(r.y2 - r.y1);
    if (w <= 0 || h <= 0)
        return 0;
    const std::vector<uint8_t> rgba = gl.read_pixels(x, y, w, h);
    int n = 0;
    for (size_t i = 0; i < rgba.size(); i += 4)
        n += rgba[i] > 240 && std::abs(rgba[i + 1] - 161) < 12 && rgba[i + 2] < 12;
    return n;
}
}

// The output panel drawn by the widget pass, as the program draws it, and
// read back from the canvas (340 x 200 pixels, 20 to a unit).
TEST_F(RenderTracks, ThePanelsPreviewSwitchesToTheKeystoneOutputAndFinalTransformsOpensItsFaders)
{
    qel_view_width = 340;
    qel_view_height = 200;
    track(0).add_layer(colour_clip({255, 0, 0}), 0);
    track(0).set_value(1.0f);
    // A keystone stage of the test's own, which fills its target green, so
    // the two outputs differ.
    qel_mixer_room_hooks().render_through_keystone = [](unsigned) {
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        return true;
    };
    qel_render& r = *g_render;
    r.make_top_level();
    r.set_bbox(1.0f, 5.0f, 9.0f, 9.5f);  // pixels 20 .. 180 across, 100 .. 190 up
    auto interface_frame = [&] {
        manager->release_textures_of_class(qel_usage::per_frame);
        glClearColor(0, 0, 0, 1);
        qel_begin_interface_frame();
        qel_draw_widgets();
        glFinish();
    };
    auto centre = [&] {
        const auto p = gl->pixel(100, 145);
        return rgba{p[0], p[1], p[2], p[3]};
    };

    interface_frame();
    EXPECT_GT(r.get_screen_rect().x2 - r.get_screen_rect().x1, 100.0f) << "the pass records the panel's place";
    EXPECT_TRUE(near(centre(), {255, 0, 0, 255})) << "the output before keystone: " << text_of(centre());

    qel_mouse_event release;
    release.kind = qel_mouse_release;
    r.keystone_switch().handle_mouse_event(release);
    EXPECT_EQ(r.keystone_switch().get_text(), "Keystone");
    interface_frame();
    EXPECT_TRUE(near(centre(), {0, 255, 0, 255})) << "the keystone output: " << text_of(centre());
    r.keystone_switch().handle_mouse_event(release);
    interface_frame();
    EXPECT_TRUE(near(centre(), {255, 0, 0, 255})) << "back to Normal: " << text_of(centre());

    // "Final Transforms" hangs below the box: the six faders one under the
    // other in display order, then "Reset", all inside the panel.
    r.transforms_switch().set_value(1.0f);
    interface_frame();
    const qel_rect panel = r.transforms_panel().get_screen_rect();
    EXPECT_GT(panel.y2 - panel.y1, 50.0f);
    EXPECT_LE(panel.y2, 101.0f) << "below the box";
    std::vector<qel_widget*> rows = {&r.scale_xy_fader(),     &r.scale_fader(),         &r.opacity_fader(),
                                     &r.translation_x_fader(), &r.translation_y_fader(), &r.rotation_fader(),
                                     &r.reset_button()};
    float above = panel.y2 + 1.0f;
    for (qel_widget* row : rows) {
        const qel_rect at = row->get_screen_rect();
        EXPECT_GT(at.x2 - at.x1, 10.0f) << row->get_label();
        EXPECT_GE(at.x1, panel.x1 - 1.0f) << row->get_label();
        EXPECT_LE(at.x2, panel.x2 + 1.0f) << row->get_label();
        EXPECT_LT(at.y2, above) << row->get_label() << " below the row before";
        EXPECT_GE(at.y1, panel.y1 - 1.0f) << row->get_label();
        above = at.y2;
    }
    // The Opacity fader's bar is seen there, and follows its value.
    const qel_rect opacity = r.opacity_fader().get_screen_rect();
    EXPECT_GT(orange_pixels(*gl, opacity), 20);
    r.opacity_fader().set_value(0.0f);
    interface_frame();
    EXPECT_EQ(orange_pixels(*gl, opacity), 0);
    qel_view_width = 0;
    qel_view_height = 0;
    qel_pick_boxes.clear();
}
