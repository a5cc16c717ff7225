// What the output window shows, pixel for pixel, over the real tracks, the
// shipped wipe modes and the keystone stage wired as the editor wires it.
// The pictures in golden/ were read back from the renderer that drew every
// track, the wipe and the keystone warp as full passes each frame; the mixes
// below must still come out the same whatever passes the renderer leaves
// out. Regenerate them only on purpose: QEL_WRITE_GOLDEN=1 writes them anew.
#include "mixer/qel_layer_gl_fixture.h"

#include "core/qel_gl.h"
#include "keystone/qel_keystone2.h"
#include "keystone/qel_keystone2element.h"
#include "keystone/qel_keystone2pivot.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_render.h"
#include "mixer/qel_track.h"
#include "support/qel_test_gl.h"

#include <GL/glew.h>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {
// Not a power of two either way, so the pool's larger textures and the used
// part of them take part.
constexpr int out_w = 96;
constexpr int out_h = 54;

std::string golden_path(const std::string& name)
{
    return std::string(QEL_SOURCE_DIR) + "/tests/keystone/golden/" + name + ".bgra";
}
}

class RenderOutputGolden : public layer_gl_test {
protected:
    void SetUp() override
    {
        layer_gl_test::SetUp();
        if (IsSkipped())
            return;
        render_w = out_w;
        render_h = out_h;
        settings().set_int("/windows/misc/", "track_count", 2);
        settings().set_bool("/windows/misc/", "crossfadeonstart", true);
        delete g_trackmanager;
        g_trackmanager = new qel_trackmanager(shipped_mode_folder());
        g_render = new qel_render();
        stage = std::make_unique<qel_keystone2>();
        qel_mixer_hooks& hooks = qel_mixer_room_hooks();
        // As the editor hands the frame to its stage.
        hooks.render_through_keystone = [this](unsigned target) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glEnable(GL_DEPTH_TEST);
            stage->render_output(target);
            return true;
        };
        hooks.keystone_passes_picture_unchanged = [this] { return stage->passes_picture_unchanged(); };
    }
    void TearDown() override
    {
        qel_mixer_room_hooks().render_through_keystone = nullptr;
        qel_mixer_room_hooks().keystone_passes_picture_unchanged = nullptr;
        stage.reset();
        delete g_render;
        g_render = nullptr;
        layer_gl_test::TearDown();
    }

    // A clip whose picture has detail in every pixel (and, with see_through,
    // an alpha that runs across it), already rendered for this frame.
    qel_clip* picture_clip(int seed, bool see_through = false)
    {
        std::vector<uint8_t> px(static_cast<size_t>(out_w) * out_h * 4);
        for (int y = 0; y < out_h; ++y)
            for (int x = 0; x < out_w; ++x) {
                uint8_t* p = &px[(static_cast<size_t>(y) * out_w + x) * 4];
                p[0] = static_cast<uint8_t>((x * 7 + y * 3 + seed * 40) % 256);
                p[1] = static_cast<uint8_t>((x * 2 + y * 11 + seed * 90) % 256);
                p[2] = static_cast<uint8_t>(((x ^ y) * 5 + seed * 13) % 256);
                p[3] = see_through ? static_cast<uint8_t>(40 + (x * 215) / (out_w - 1)) : 255;
            }
        const GLuint t = qel_test_texture(out_w, out_h, px.data(), true);
        glBindTexture(GL_TEXTURE_2D, 0);
        textures.push_back(t);
        test_clip* clip = new_clip(new_media(out_w, out_h));
        clip->render();
        clip->set_output_texture(t);
        return clip;
    }
    qel_track& track(int i) { return *g_trackmanager->get_track(i); }
    qel_layer& layer(int t, int slot, int seed, bool see_through = false)
    {
        return *track(t).add_layer(picture_clip(seed, see_through), slot);
    }
    // Two frames (the second with the wipe program built), then what the
    // output window samples, as BGRA rows bottom first.
    std::vector<uint8_t> shown()
    {
        for (int i = 0; i < 2; ++i) {
            manager->release_textures_of_class(qel_usage::per_frame);
            g_render->draw();
        }
        glFinish();
        return qel_read_texture_bgra(g_render->get_output_texture(false), out_w, out_h);
    }
    void expect_golden(const std::string& name, const std::vector<uint8_t>& got)
    {
        ASSERT_EQ(got.size(), static_cast<size_t>(out_w) * out_h * 4);
        if (std::getenv("QEL_WRITE_GOLDEN")) {
            std::ofstream out(golden_path(name), std::ios::binary);
            out.write(reinterpret_cast<const char*>(got.data()), static_cast<std::streamsize>(got.size()));
            return;
        }
        std::ifstream in(golden_path(name), std::ios::binary);
        ASSERT_TRUE(in) << golden_path(name);
        const std::vector<uint8_t> want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(want.size(), got.size()) << name;
        int worst = 0, differing = 0, first = -1;
        for (size_t i = 0; i < got.size(); ++i) {
            const int d = std::abs(static_cast<int>(got[i]) - static_cast<int>(want[i]));
            if (d > 1) {  // a rounding step of the rasteriser is no change
                ++differing;
                if (first < 0)
                    first = static_cast<int>(i);
            }
            worst = std::max(worst, d);
        }
        EXPECT_EQ(differing, 0) << name << ": " << differing << " channels differ, worst by " << worst
                                << ", first at pixel " << first / 4 << " (x " << (first / 4) % out_w << ", y "
                                << (first / 4) / out_w << ")";
    }

    std::unique_ptr<qel_keystone2> stage;
};

// The mixes without keystone warping: nothing at all, one track, the
// crossfade at both ends and between, layers that add nothing, see-through
// pictures, and the final transforms.
TEST_F(RenderOutputGolden, MixesThroughTheIdentityKeystone)
{
    struct mix {
        const char* name;
        std::function<void()> set_up;
    };
    const std::vector<mix> mixes = {
        {"empty", [] {}},
        {"one_track",
         [&] {
             layer(0, 0, 1);
             track(0).set_value(1.0f);
         }},
        {"one_track_half_see_through",
         [&] {
             layer(0, 0, 1, true);
             track(0).set_value(0.5f);
         }},
        {"two_tracks_at_0",
         [&] {
             layer(0, 0, 1);
             layer(1, 0, 2, true);
             track(0).set_value(0.0f);
         }},
        {"two_tracks_at_half",
         [&] {
             layer(0, 0, 1);
             layer(0, 3, 3).opacity.set_value(0.6f);
             layer(1, 0, 2, true);
             track(0).set_value(0.5f);
         }},
        {"two_tracks_at_1",
         [&] {
             layer(0, 0, 1);
             layer(1, 0, 2, true);
             track(0).set_value(1.0f);
         }},
        {"layers_at_opacity_0",
         [&] {
             layer(0, 0, 1).opacity.set_value(0.0f);
             layer(0, 2, 3).opacity.set_value(0.0f);
             layer(1, 0, 2);
             track(0).set_value(0.5f);
         }},
        {"final_transforms",
         [&] {
             layer(0, 0, 1, true);
             layer(1, 0, 2);
             track(0).set_value(0.7f);
             g_render->rotation_fader().set_value(0.1f);
             g_render->scale_fader().set_value(0.15f);
             g_render->opacity_fader().set_value(0.8f);
         }},
    };
    for (const mix& m : mixes) {
        SCOPED_TRACE(m.name);
        TearDown();  // a fresh mixer for each case
        SetUp();
        m.set_up();
        expect_golden(m.name, shown());
    }
}

// Each wipe mode on the first track against the fade on the second.
TEST_F(RenderOutputGolden, EachWipe)
{
    for (const char* mode : {"left_to_right", "right_to_left", "bottom_to_top", "top_to_bottom"}) {
        SCOPED_TRACE(mode);
        TearDown();  // a fresh mixer for each case
        SetUp();
        layer(0, 0, 1);
        layer(1, 0, 2, true);
        track(0).set_wipe_mode_by_text(mode);
        track(0).set_value(0.4f);
        expect_golden(std::string("wipe_") + mode, shown());
    }
}

// A keystone that is not the identity: a corner moved, a second element, a
// painted mask.
TEST_F(RenderOutputGolden, KeystonesThatWarp)
{
    struct warp {
        const char* name;
        std::function<void()> set_up;
    };
    const std::vector<warp> warps = {
        {"keystone_corner_moved",
         [&] {
             const qel_ptr<qel_keystone2element> e = stage->find_element("element", 0);
             ASSERT_FALSE(e.is_null());
             e->get_pivots()[3]->set_position(0.8, 0.9);
         }},
        {"keystone_two_elements", [&] { stage->add_element("Keystone"); }},
        {"keystone_mask_painted",
         [&] {
             qel_bitmask& mask = stage->mask();
             ASSERT_GT(mask.get_width(), 10);
             for (int y = 5; y < 20; ++y)
                 for (int x = 10; x < 40; ++x)
                     for (int c = 0; c < 4; ++c)
                         mask.pixels()[(static_cast<size_t>(y) * mask.get_width() + x) * 4 + c] =
                             static_cast<uint8_t>(c == 3 ? 255 : 60);
             mask.upload();
         }},
    };
    for (const warp& w : warps) {
        SCOPED_TRACE(w.name);
        TearDown();  // a fresh mixer for each case
        SetUp();
        layer(0, 0, 1);
        layer(1, 0, 2, true);
        track(0).set_value(0.5f);
        w.set_up();
        expect_golden(w.name, shown());
    }
}

// The fragments a frame writes, counted by the GL, over those of a frame
// without any layer (the panel, the preview and the one pass that is always
// drawn): a track that shows nothing and a keystone stage that would only
// copy cost no pass of their own, while a keystone that warps still runs.
TEST_F(RenderOutputGolden, OnlyPassesThatShowSomethingAreDrawn)
{
    struct mix {
        const char* name;
        std::function<void()> set_up;
        double extra_outputs;  // whole outputs' worth of fragments beyond the first case's
        bool keystone_output_is_the_output;
    };
    const std::vector<mix> mixes = {
        {"no layer", [] {}, 0.0, true},
        {"layers all at opacity 0",
         [&] {
             layer(0, 0, 1).opacity.set_value(0.0f);
             layer(1, 4, 2).opacity.set_value(0.0f);
         },
         0.0, true},
        {"one track shows something", [&] { layer(1, 2, 2); }, 1.0, true},
        {"both tracks show something",
         [&] {
             layer(0, 0, 1);
             layer(1, 0, 2);
         },
         2.0, true},
        // The warp now covers a little less than the output; the mask still
        // covers all of it.
        {"a keystone corner moved",
         [&] { stage->find_element("element", 0)->get_pivots()[0]->set_position(0.1, 0.0); }, -1.0, false},
        {"a painted mask",
         [&] {
             stage->mask().pixels()[0] = 0;
             stage->mask().upload();
         },
         2.0, false},
    };
    double base = 0.0;
    for (const mix& m : mixes) {
        SCOPED_TRACE(m.name);
        TearDown();  // a fresh mixer for each case
        SetUp();
        m.set_up();
        manager->release_textures_of_class(qel_usage::per_frame);
        g_render->draw();  // the programs are built
        GLuint query = 0;
        glGenQueries(1, &query);
        manager->release_textures_of_class(qel_usage::per_frame);
        glBeginQuery(GL_SAMPLES_PASSED, query);
        g_render->draw();
        glEndQuery(GL_SAMPLES_PASSED);
        GLuint samples = 0;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
        glDeleteQueries(1, &query);
        const double outputs = static_cast<double>(samples) / (out_w * out_h);
        if (&m == &mixes.front())
            base = outputs;
        if (m.extra_outputs >= 0.0)
            EXPECT_DOUBLE_EQ(outputs - base, m.extra_outputs);
        else
            EXPECT_GT(outputs - base, 1.8);
        EXPECT_EQ(g_render->get_output_texture(false) == g_render->get_output_texture(true),
                  m.keystone_output_is_the_output);
    }
}
