// Effect passes through the effect registry against the bare draw they
// wrap, measured in the same run: what the registry and the effect add to
// the GPU's work of drawing one textured quad.
//
//   effects    registry.apply of N shipped effects in a chain (the first
//              reads a 1280 x 720 input texture, each next one the last
//              one's output), as a clip's effect chain runs;
//   reference  one bare draw of the same textured quad (fixed pipeline,
//              no shader) into a framebuffer of the same size, cleared
//              first as a pass's target is.
// Every frame ends in glFinish, so the time holds the rasteriser's work. The
// two ways run in alternating blocks, so that load from other programs hits
// both alike; ratio is the median over neighbouring block pairs of
// effects / one reference draw, against the target in the label (1.2 for
// one pass, 4.8 for a chain of four).
// Run under xvfb-run without a display:
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bench/bench_effects
#include "qel_bench_timing.h"
#include "qel_bench_effect_world.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "mixer/qel_mixer_globals.h"
#include "platform/qel_framebuffer.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
constexpr int width = 1280;
constexpr int height = 720;
constexpr int warm_up_frames = 10;
constexpr int block_frames = 5;
constexpr int rounds = 30;


GLuint make_texture(int w, int h)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 31 % 251);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return t;
}

void effect_passes(benchmark::State& state)
{
    const int passes = static_cast<int>(state.range(0));
    const std::vector<std::string> chain =
        passes == 1 ? std::vector<std::string>{"0-No-Effect"}
                    : std::vector<std::string>{"Brightness", "Tint", "Echo", "0-No-Effect"};
    for (auto _ : state) {
        qel_bench_effect_world world;
        const int pot_w = static_cast<int>(qel_next_power_of_two(width));
        const int pot_h = static_cast<int>(qel_next_power_of_two(height));
        const GLuint input = make_texture(pot_w, pot_h);
        const GLuint target = make_texture(pot_w, pot_h);
        qel_framebuffer fb;
        const float s = static_cast<float>(width) / pot_w, t = static_cast<float>(height) / pot_h;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();

        const qel_ptr<qel_widget> owner(world.owner.get());
        auto effects = [&] {
            unsigned texture = input;
            for (const std::string& name : chain)
                texture = world.registry->apply(nullptr, texture, name, owner, width, height);
            benchmark::DoNotOptimize(texture);
            world.manager->release_textures_of_class(qel_usage::per_frame);
        };
        auto reference = [&] {
            fb.bind();
            fb.attach_texture(GL_COLOR_ATTACHMENT0_EXT, target);
            glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
            glViewport(0, 0, width, height);
            glClear(GL_COLOR_BUFFER_BIT);
            qel_bench_draw_textured_quad(input, s, t);
        };

        const qel_bench_block_times times =
            qel_bench_time_alternating(warm_up_frames, block_frames, rounds, effects, reference);
        qel_framebuffer::disable();
        GLuint textures[] = {input, target};
        glDeleteTextures(2, textures);

        state.SetIterationTime(qel_bench_median(times.measured) / 1000.0);
        state.counters["reference_ms"] = qel_bench_median(times.reference);
        state.counters["ratio"] = qel_bench_median(times.ratios);
    }
    state.SetLabel(passes == 1 ? "one pass, target ratio 1.2" : "four passes, target ratio 4.8");
}
}

BENCHMARK(effect_passes)
    ->ArgName("passes")
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)  // one fixed measurement; the frame counts are above
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
