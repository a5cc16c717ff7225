// A clip's chain and the render output's final effect on the real driver
// when an effect's pack is gone: the effect passes its input on, so the
// output shows the movie without it, never a black picture, while the
// registry still reports the effect as missing.
#include "mixer/qel_effect_fixture.h"

#include "mixer/qel_clip.h"
#include "mixer/qel_render.h"
#include "support/qel_test_log.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {
const char* const half_source = "uniform sampler2D qel_tex_plus_0_qel;\n"
                                "void main() { vec4 c = texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].st);\n"
                                "gl_FragColor = vec4(c.rgb * 0.5, 1.0); }\n";
const char* const invert_source = "uniform sampler2D qel_tex_plus_0_qel;\n"
                                  "void main() { vec4 c = texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].st);\n"
                                  "gl_FragColor = vec4(vec3(1.0) - c.rgb, 1.0); }\n";
// A gain with a fader, as the shipped Brightness has.
const char* const brightness_source = "uniform sampler2D qel_tex_plus_0_qel;\n"
                                      "uniform float qel_vertslider_Brightness_0_2_0x5_qel;\n"
                                      "void main() { vec4 c = texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].st);\n"
                                      "gl_FragColor = vec4(c.rgb * qel_vertslider_Brightness_0_2_0x5_qel, 1.0); }\n";
// Two sources: as a clip's first effect it reads the media itself.
const char* const trails_source = "uniform sampler2D qel_tex_minus_1_qel;\n"
                                  "uniform sampler2D qel_tex_plus_0_qel;\n"
                                  "void main() { gl_FragColor = mix(texture2D(qel_tex_minus_1_qel, gl_TexCoord[0].st),\n"
                                  "texture2D(qel_tex_plus_0_qel, gl_TexCoord[1].st), 0.5); }\n";

// The output's one wipe mode: each track weighted by its fader.
const char* const fade_wipe = "vec2 coord_fade(float v, vec2 t) { return t; }\n"
                              "vec4 color_fade(float v, vec2 t, vec4 c) { return vec4(vec3(v), 1.0); }\n";

// A render output whose one track is the picture the test gives it.
class one_track_render : public qel_render {
public:
    one_track_render() : qel_render(fade_wipe, {"fade"}) {}
    unsigned track = 0;

protected:
    void collect_track_inputs(std::vector<qel_wipe_input>& inputs) override { inputs = {{track, 1.0f, 0}}; }
};

// A bank place's clip as the effects see it: the preload clip's type, not
// opened large.
class bank_place_clip : public qel_clip {
public:
    int get_type() override { return qel_type_preloadclip; }
    bool preload_is_live() const override { return false; }
};

using rgb = std::array<int, 3>;
rgb half(rgb c) { return {c[0] / 2, c[1] / 2, c[2] / 2}; }
rgb invert(rgb c) { return {255 - c[0], 255 - c[1], 255 - c[2]}; }

class missing_effect : public effect_test {
protected:
    void TearDown() override
    {
        clips.clear();
        render.reset();
        g_effectregistry = nullptr;
        effect_test::TearDown();
    }
    // The packs of Brightness and Trails in or out of the folder, the
    // effects reloaded as "Reload Effects" does.
    void packs_there(bool there)
    {
        for (const char* name : {"Brightness.fxpack", "Trails.fxpack"}) {
            const auto in = effects / name, out = dir.path() / name;
            if (std::filesystem::exists(there ? out : in))
                std::filesystem::rename(there ? out : in, there ? in : out);
        }
        registry->scan();
    }
    // The output's final effect, chosen from its list while the effect's
    // pack is there.
    void choose_final_effect(const std::string& name)
    {
        packs_there(true);
        render->effect_list().set_selection_by_text(name);
        render->on_child_changed({qel_render::report_effect, 0.0f, 0.0f, 1.0f});
        ASSERT_EQ(render->get_final_effect(), name);
        packs_there(false);
    }
    // One frame: the clip renders, the output mixes it as its only track.
    test_picture frame(qel_clip& c)
    {
        ++qel_frame_count;
        next_frame();
        c.render();
        render->track = c.get_output_texture();
        render->draw();
        return read_texture(render->get_output_texture(true));
    }

    std::vector<std::unique_ptr<qel_clip>> clips;  // before the media they hold goes
    std::unique_ptr<one_track_render> render;
};

std::string text_of(const std::array<int, 4>& c)
{
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}
}  // namespace

// The movie's first picture is green (0, 255, 0). Each chain runs on a
// layer's clip and on a bank place's clip, its picture mixed by the output
// through its final effect.
TEST_F(missing_effect, AnEffectWhosePackIsGoneLetsItsInputThrough)
{
    copy_shipped_pack("0-No-Effect");
    for (const auto& [name, source] : {std::pair{"Half", half_source}, {"Invert", invert_source},
                                       {"Brightness", brightness_source}, {"Trails", trails_source}})
        write_pack(std::string(name) + ".fxpack", source);
    scan();
    ASSERT_TRUE(registry->has_multiple_sources("Trails"));
    flat_media* media = open_flat("movie_10x16x16.flat");
    ASSERT_NE(media, nullptr);
    const auto colour = qel_flat_colour(0);
    const rgb movie = {colour[0], colour[1], colour[2]};
    render = std::make_unique<one_track_render>();

    struct chain_case {
        const char* what;
        std::vector<std::string> chain;
        const char* final_effect;
        rgb shown;
    };
    const chain_case cases[] = {
        {"every pack there", {"0-No-Effect", "Half", "Invert"}, "Invert", half(movie)},
        {"the missing effect first", {"Brightness"}, "0-No-Effect", movie},
        {"the missing effect first, one after it", {"Brightness", "Half"}, "0-No-Effect", half(movie)},
        {"the missing effect between two", {"0-No-Effect", "Half", "Brightness", "Invert"}, "0-No-Effect",
         invert(half(movie))},
        {"the missing effect last", {"0-No-Effect", "Half", "Brightness"}, "0-No-Effect", half(movie)},
        {"a missing effect of two sources first", {"Trails", "Invert"}, "0-No-Effect", invert(movie)},
        {"the final effect missing", {"0-No-Effect", "Half"}, "Brightness", half(movie)},
        {"every effect missing", {"Trails", "Brightness"}, "Brightness", movie},
    };
    for (const chain_case& k : cases) {
        for (bool bank_place : {false, true}) {
            SCOPED_TRACE(std::string(k.what) + (bank_place ? ", a bank place" : ", a layer's clip"));
            choose_final_effect(k.final_effect);
            settings().set_string("/stability/", "lasterror", "noerror");
            clips.push_back(bank_place ? std::make_unique<bank_place_clip>() : std::make_unique<qel_clip>());
            qel_clip& c = *clips.back();
            c.set_media(media);
            c.set_effect_list(k.chain);
            test_picture out;
            {
                qel_report_capture reports;
                out = frame(c);
            }
            ASSERT_GT(out.w, 0);
            const auto shown = out.at(render_w / 2, render_h / 2);
            bool near = true;
            for (size_t ch = 0; ch < 3; ++ch)
                near = near && std::abs(shown[ch] - k.shown[ch]) <= 2;
            EXPECT_TRUE(near) << "shows " << text_of(shown) << ", wanted " << k.shown[0] << "," << k.shown[1] << ","
                              << k.shown[2];
            const bool missing =
                std::string(k.final_effect) == "Brightness" ||
                std::any_of(k.chain.begin(), k.chain.end(),
                            [](const std::string& n) { return n == "Brightness" || n == "Trails"; });
            // The effect is still said to be missing.
            if (missing)
                EXPECT_NE(last_report().find(" does not exist"), std::string::npos) << last_report();
            else
                EXPECT_EQ(last_report(), "noerror");
        }
    }
}
