// The render output's frame pass against the floor of any pass, measured in
// the same run:
//
//   frame  qel_render::draw over 2 tracks x 8 layers at a 1280 x 720 render
//          size: a fixed 1280 x 720 picture on every layer (no decoding),
//          blend mode Normal at opacity 0.5, the fade crossfade, neutral
//          transforms, no final effect, the pass-through keystone;
//   floor  one bare full-screen quad sampling one texture (fixed pipeline,
//          no shader) into a 1280 x 720 framebuffer object, cleared first.
//
// Every frame ends in glFinish. The two run in alternating blocks, so load
// from other programs hits both alike. Reported: frames per second of the
// frame pass, that over the 25 frames a show needs (goal >= 1.0 on
// llvmpipe), the floor's milliseconds and frame / floor (the median over
// neighbouring block pairs), and the processors the rasteriser may use.
// Run under xvfb-run without a display:
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bench/bench_render
#include "qel_bench_timing.h"
#include "qel_bench_mixer.h"
#include "qel_bench_world.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "mixer/qel_layer_fixture.h"
#include "mixer/qel_render.h"
#include "platform/qel_framebuffer.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr int width = 1280;
constexpr int height = 720;
constexpr int track_count = 2;
constexpr int warm_up_frames = 5;
constexpr int block_frames = 3;
constexpr int rounds = 15;
constexpr double show_fps = 25.0;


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

// Start-up's mixer, as the program holds it: the widget registry, the track
// manager with the shipped modes (two tracks, crossfaded), the render output,
// and on every slot a layer over a clip whose picture is already there for
// this frame, so the pass renders no clip.
struct mixer_world : qel_bench_world {
    qel_bench_mixer mixer;
    std::vector<std::unique_ptr<test_media>> media;
    std::vector<std::unique_ptr<test_clip>> clips;
    std::vector<GLuint> pictures;

    mixer_world()
    {
        config->set_int("/windows/misc/", "track_count", track_count);
        config->set_bool("/windows/misc/", "crossfadeonstart", true);
        mixer.start(width, height);
        for (int t = 0; t < track_count; ++t) {
            qel_track* track = g_trackmanager->get_track(t).raw();
            for (int slot = 0; slot < qel_track::slot_count; ++slot) {
                media.push_back(std::make_unique<test_media>(qel_media_kind::still_picture));
                media.back()->setDimensions(width, height, 1, 25.0f, false, false);
                clips.push_back(std::make_unique<test_clip>());
                test_clip* clip = clips.back().get();
                clip->set_media(media.back().get());
                qel_ptr<qel_layer> layer = track->add_layer(clip, slot);
                layer->opacity.set_value(0.5f);
                clip->render();  // this frame's render done: the picture below stays
                pictures.push_back(make_picture(width, height, t * 8 + slot));
                clip->set_output_texture(pictures.back());
            }
        }
        g_trackmanager->get_track(0)->set_value(0.5f);  // both tracks half up
    }
    ~mixer_world()
    {
        mixer.end_tracks();  // the tracks and their layers go first
        clips.clear();
        media.clear();
        glDeleteTextures(static_cast<GLsizei>(pictures.size()), pictures.data());
    }
};

void frame_pass(benchmark::State& state)
{
    for (auto _ : state) {
        mixer_world world;
        const int pot_w = static_cast<int>(qel_next_power_of_two(width));
        const int pot_h = static_cast<int>(qel_next_power_of_two(height));
        const GLuint input = make_picture(pot_w, pot_h, 99);
        const GLuint target = make_picture(pot_w, pot_h, 98);
        qel_framebuffer fb;
        const float s = static_cast<float>(width) / pot_w, t = static_cast<float>(height) / pot_h;

        auto frame = [&] {
            // Last frame's per-frame textures go back, as the media step does.
            world.manager->release_textures_of_class(qel_usage::per_frame);
            g_render->draw();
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
        GLuint textures[] = {input, target};
        glDeleteTextures(2, textures);

        const double frame_ms = qel_bench_median(times.measured);
        state.SetIterationTime(frame_ms / 1000.0);
        state.counters["fps"] = 1000.0 / frame_ms;
        state.counters["fps_over_25"] = 1000.0 / frame_ms / show_fps;
        state.counters["floor_ms"] = qel_bench_median(times.reference);
        state.counters["frame_over_floor"] = qel_bench_median(times.ratios);
        state.counters["processors"] = std::thread::hardware_concurrency();
    }
    state.SetLabel("2 tracks x 8 layers at 1280 x 720; goal fps_over_25 >= 1.0");
}
}

BENCHMARK(frame_pass)
    ->Iterations(1)  // one fixed measurement; the frame counts are above
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
