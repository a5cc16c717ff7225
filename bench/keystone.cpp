// The keystone stage's warp against the floor of any pass, measured in the
// same run, at a 1920 x 1080 render size over a clear mask:
//
//   default   the stage as it starts: one element covering the output;
//   grid      one 4 x 4 element at precision 32 whose four inner points are
//             pulled apart (a curved warp, drawn by the evaluators);
//   panorama  three beamers with soft edges, overlap 0.1 (three elements
//             and four soft-edge ramps);
//   floor     one bare quad sampling the same source texture (fixed
//             pipeline, no shader) into a 1920 x 1080 framebuffer object,
//             cleared first.
//
// Every frame ends in glFinish. Each case runs in alternating blocks with
// the floor, so load from other programs hits both alike. Reported per case:
// the stage's milliseconds, the floor's, and stage / floor (the median over
// neighbouring block pairs) with its goal: 3.3 for the default stage, 4.2
// for the grid warp and the panorama, and the share of the output the last
// warp covered. Run under xvfb-run without a display:
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bench/bench_keystone
#include "qel_bench_timing.h"
#include "qel_bench_world.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "keystone/qel_keystone2.h"
#include "mixer/qel_mixer_hooks.h"
#include "platform/qel_framebuffer.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>
#include <wx/intl.h>
#include <wx/log.h>

namespace {
constexpr int width = 1920;
constexpr int height = 1080;
constexpr int warm_up_frames = 5;
constexpr int block_frames = 3;
constexpr int rounds = 15;

enum stage_case { default_stage = 0, grid_warp = 1, panorama = 2 };
constexpr double goals[] = {3.3, 4.2, 4.2};

// A picture with detail everywhere, so no pass can skip texels.
GLuint make_picture(int w, int h, int seed)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>((i * 31 + static_cast<size_t>(seed) * 17) % 251);
    const GLuint t = qel_test_texture(w, h, pixels.data(), true);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// The editor's world for one stage: the registry the widgets register
// with, the render size, and the stage set up as the case asks.
struct stage_world : qel_bench_world {
    std::unique_ptr<qel_widgetreg> widgets = std::make_unique<qel_widgetreg>();
    std::unique_ptr<qel_keystone2> stage;

    explicit stage_world(stage_case c)
    {
        wxLog::EnableLogging(false);
        g_widgetreg = widgets.get();
        qel_mixer_room_hooks().render_size = [](int& w, int& h) {
            w = width;
            h = height;
        };
        stage = std::make_unique<qel_keystone2>();
        if (c == grid_warp) {
            qel_keystone2element& e = *stage->elements().front();
            e.set_pivot_count(4);
            e.set_precision(32);
            e.create_pivots();
            // The inner points pulled towards the corners: every row and
            // column of the surface bends.
            for (int col = 1; col <= 2; ++col)
                for (int row = 1; row <= 2; ++row) {
                    qel_keystone2pivot& p = *e.pivot_at(col, row);
                    p.transX += col == 1 ? -0.06f : 0.06f;
                    p.transY += row == 1 ? -0.04f : 0.04f;
                }
        } else if (c == panorama) {
            stage->beamers = 3;
            stage->add_softedges = true;
            stage->overlap_value = 0.1f;
            stage->build_panorama();
        }
    }
    ~stage_world()
    {
        stage.reset();
        g_widgetreg = nullptr;
        widgets.reset();
        qel_mixer_room_hooks() = qel_mixer_hooks();
    }
};

void warp(benchmark::State& state)
{
    const auto c = static_cast<stage_case>(state.range(0));
    for (auto _ : state) {
        stage_world world(c);
        const int pot_w = static_cast<int>(qel_next_power_of_two(width));
        const int pot_h = static_cast<int>(qel_next_power_of_two(height));
        const GLuint input = make_picture(pot_w, pot_h, 99);
        const GLuint target = make_picture(pot_w, pot_h, 98);
        qel_framebuffer fb;
        const float s = static_cast<float>(width) / pot_w, t = static_cast<float>(height) / pot_h;

        // As the render output's keystone pass and the editor hand over.
        auto frame = [&] {
            glViewport(0, 0, width, height);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glActiveTexture(GL_TEXTURE0);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, input);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glEnable(GL_DEPTH_TEST);
            world.stage->render_output(target);
            glDisable(GL_TEXTURE_2D);
            glDisable(GL_BLEND);
            glDisable(GL_DEPTH_TEST);
            qel_framebuffer::disable();
        };
        auto floor = [&] {
            fb.bind();
            fb.attach_texture(GL_COLOR_ATTACHMENT0_EXT, target);
            glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
            glViewport(0, 0, width, height);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glClear(GL_COLOR_BUFFER_BIT);
            qel_bench_draw_textured_quad(input, s, t);
            qel_framebuffer::disable();
        };

        const qel_bench_block_times times = qel_bench_time_alternating(warm_up_frames, block_frames, rounds, frame, floor);
        // What the last warp left: the share of the output it covered (a
        // stage that drew nothing would be fast for no reason).
        frame();
        glFinish();
        const std::vector<uint8_t> out = qel_read_texture_bgra(target, width, height);
        size_t lit = 0;
        for (size_t i = 0; i < out.size(); i += 4)
            lit += (out[i] | out[i + 1] | out[i + 2]) != 0 ? 1 : 0;
        GLuint textures[] = {input, target};
        glDeleteTextures(2, textures);

        const double stage_ms = qel_bench_median(times.measured);
        const double ratio = qel_bench_median(times.ratios);
        state.SetIterationTime(stage_ms / 1000.0);
        state.counters["stage_ms"] = stage_ms;
        state.counters["floor_ms"] = qel_bench_median(times.reference);
        state.counters["stage_over_floor"] = ratio;
        state.counters["goal"] = goals[c];
        state.counters["within_goal"] = ratio <= goals[c] ? 1 : 0;
        state.counters["covered"] = static_cast<double>(lit) / (static_cast<double>(width) * height);
        state.counters["processors"] = std::thread::hardware_concurrency();
    }
    static const char* const labels[] = {"default stage", "4 x 4 grid warp at precision 32",
                                         "3 beamers with soft edges, overlap 0.1"};
    state.SetLabel(labels[c]);
}
}

BENCHMARK(warp)
    ->ArgName("case")
    ->Arg(default_stage)
    ->Arg(grid_warp)
    ->Arg(panorama)
    ->Iterations(1)  // one fixed measurement each; the frame counts are above
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
