// The grabbers' read-back against a bare glReadPixels, in the same run:
//
//   grab/W/H/M   qel_framebuffer_grabber: the region drawn into a per-frame
//                pool texture, read (client memory up to 128 x 128, the
//                pack buffer and packing program above) and copied out in
//                mode M (4: R, G, B, A; 3: R, G, B);
//   grab_into/W/H/M  the same in one step, read straight into the caller's
//                memory (what the grabbers' frames use);
//   bare/W/H     glReadPixels (GL_RGBA, GL_UNSIGNED_BYTE) of the same W x H
//                region from a framebuffer holding the same picture;
//   dmx_frame    a DMX grabber's whole frame for 170 x 3 pixels (three
//                universes): grab, colour matrix, preview, channel block,
//                queued to a sink that only counts.
//
// Goals: grab_into <= 1.2 x bare at 1280 x 720; at most 0.4 ms per grab for the
// small regions; the DMX frame <= 0.02 of the 40 ms frame period (the
// "of_period" counter). Every iteration ends with the copy-out, which waits
// for the read. Run under xvfb-run without a display:
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bench/bench_grabber
#include "qel_bench_world.h"
#include "keystone/qel_framebuffer_grabber.h"
#include "keystone/qel_keystone2grabber_dmx.h"
#include "mixer/qel_mixer_hooks.h"
#include "platform/qel_framebuffer.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {
constexpr int source_w = 1280;
constexpr int source_h = 720;

struct grab_world {
    qel_bench_world world;
    GLuint source = 0;
    std::unique_ptr<qel_framebuffer> fbo;

    grab_world()
    {
        std::vector<uint8_t> px(static_cast<size_t>(source_w) * source_h * 4);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = static_cast<uint8_t>((i * 31) % 251);
        source = qel_test_texture(source_w, source_h, px.data(), false);
        fbo = std::make_unique<qel_framebuffer>();
        fbo->attach_texture(GL_COLOR_ATTACHMENT0, source);
    }
    ~grab_world()
    {
        fbo.reset();
        glDeleteTextures(1, &source);
    }
};

grab_world& world()
{
    static grab_world w;
    return w;
}

void grab_steps(benchmark::State& state, bool one_step)
{
    grab_world& w = world();
    const int gw = static_cast<int>(state.range(0)), gh = static_cast<int>(state.range(1));
    qel_framebuffer_grabber g;
    g.four_byte_mode = state.range(2) == 4;
    g.set_size(gw, gh);
    std::vector<uint8_t> out(g.copy_size());
    const float x1 = static_cast<float>(gw) / source_w, y1 = static_cast<float>(gh) / source_h;
    for (auto _ : state) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, w.source);
        if (one_step) {
            g.grab_into(0.0f, 0.0f, x1, y1, out.data());
            glDisable(GL_TEXTURE_2D);
        } else {
            g.grab(0.0f, 0.0f, x1, y1);
            glDisable(GL_TEXTURE_2D);
            g.copy_pixels(out.data());
        }
        benchmark::DoNotOptimize(out.data());
        g_mediamanager->release_textures_of_class(1);
    }
    state.counters["pack"] = g.uses_pack_buffer() ? 1 : 0;
}

void grab(benchmark::State& state)
{
    grab_steps(state, false);
}

void grab_into(benchmark::State& state)
{
    grab_steps(state, true);
}

void bare(benchmark::State& state)
{
    grab_world& w = world();
    const int gw = static_cast<int>(state.range(0)), gh = static_cast<int>(state.range(1));
    std::vector<uint8_t> out(static_cast<size_t>(gw) * gh * 4);
    for (auto _ : state) {
        w.fbo->bind();
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, gw, gh, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        qel_framebuffer::disable();
        benchmark::DoNotOptimize(out.data());
    }
}

void dmx_frame(benchmark::State& state)
{
    grab_world& w = world();
    qel_widgetreg registry;
    g_widgetreg = &registry;
    qel_mixer_room_hooks().render_size = [](int& rw, int& rh) {
        rw = source_w;
        rh = source_h;
    };
    size_t queued = 0;
    qel_keystone2grabber_dmx::block_sink = [&](int, int length, const uint8_t*) { queued += length; };
    {
        qel_keystone2grabber_dmx g;
        g.dmx_sendtype = qel_keystone2grabber_dmx::send_artnet;
        g.dmx_start_value = 1;
        g.place_rectangle(0.1, 0.1, 0.5, 0.2);
        g.set_grab_size(170, 3);
        for (auto _ : state) {
            glBindTexture(GL_TEXTURE_2D, w.source);
            g.before_draw_and_render();
            glFinish();
            g_mediamanager->release_textures_of_class(1);
        }
        state.counters["of_period"] =
            benchmark::Counter(static_cast<double>(state.iterations()) * 0.040, benchmark::Counter::kIsRate |
                                                                                    benchmark::Counter::kInvert);
        state.counters["bytes_per_frame"] = static_cast<double>(queued) / static_cast<double>(state.iterations());
    }
    qel_keystone2grabber_dmx::block_sink = nullptr;
    qel_mixer_room_hooks().render_size = nullptr;
    g_widgetreg = nullptr;
}

void sizes(benchmark::internal::Benchmark* b, bool with_mode)
{
    const int dims[][2] = {{64, 32}, {128, 128}, {129, 128}, {256, 256}, {1280, 720}};
    for (const auto& d : dims) {
        if (with_mode) {
            b->Args({d[0], d[1], 4});
            b->Args({d[0], d[1], 3});
        } else {
            b->Args({d[0], d[1]});
        }
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}
}  // namespace

BENCHMARK(grab)->Apply([](benchmark::internal::Benchmark* b) { sizes(b, true); });
BENCHMARK(grab_into)->Apply([](benchmark::internal::Benchmark* b) { sizes(b, true); });
BENCHMARK(bare)->Apply([](benchmark::internal::Benchmark* b) { sizes(b, false); });
BENCHMARK(dmx_frame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
