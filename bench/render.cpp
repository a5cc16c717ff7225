// The render output's frame pass against the floor of any pass, measured in
// the same run, for 0, 1, 2, 4, 8 and 16 layers (split evenly over two
// tracks, the first track taking the odd one) at 1280 x 720 and 1920 x 1080:
//
//   frame  qel_render::draw as the program runs it: a fixed picture of the
//          render size on every layer (no decoding), blend mode Normal at
//          opacity 0.5, the fade crossfade with both tracks half up,
//          neutral transforms, no final effect, and the keystone stage with
//          its start-up element (the identity), wired as the editor wires
//          it;
//   floor  one bare full-screen quad sampling one texture (fixed pipeline,
//          no shader) into a framebuffer object of the same size, cleared
//          first.
//
// Every frame ends in glFinish. The two run in alternating blocks, so load
// from other programs hits both alike. Reported per case: frame / floor as
// min, median and max over the block pairs (the frame's cost in bare quads),
// the frame's median milliseconds and frames per second, and the load
// average at the start and the end of the case. The line "slope" after the
// table is the cost of one more layer, in bare quads, from the medians.
// Run under xvfb-run without a display:
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bench/bench_render
#include "qel_bench_timing.h"
#include "qel_bench_mixer.h"
#include "qel_bench_world.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "keystone/qel_keystone2.h"
#include "mixer/qel_layer_fixture.h"
#include "mixer/qel_render.h"
#include "platform/qel_framebuffer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr int track_count = 2;
constexpr int warm_up_frames = 3;
constexpr int block_frames = 3;
constexpr int rounds = 7;

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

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
// the keystone stage, and the layers asked for, each over a clip whose
// picture is already there for this frame, so the pass renders no clip.
struct mixer_world {
    qel_bench_mixer mixer;
    std::unique_ptr<qel_keystone2> stage;
    std::vector<std::unique_ptr<test_media>> media;
    std::vector<std::unique_ptr<test_clip>> clips;
    std::vector<GLuint> pictures;

    mixer_world(qel_configstore& config, int width, int height, int layers)
    {
        config.set_int("/windows/misc/", "track_count", track_count);
        config.set_bool("/windows/misc/", "crossfadeonstart", true);
        mixer.start(width, height);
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
        for (int n = 0; n < layers; ++n) {
            const int t = n % track_count;
            const int slot = n / track_count;
            qel_track* track = g_trackmanager->get_track(t).raw();
            media.push_back(std::make_unique<test_media>(qel_media_kind::still_picture));
            media.back()->setDimensions(width, height, 1, 25.0f, false, false);
            clips.push_back(std::make_unique<test_clip>());
            test_clip* clip = clips.back().get();
            clip->set_media(media.back().get());
            qel_ptr<qel_layer> layer = track->add_layer(clip, slot);
            layer->opacity.set_value(0.5f);
            clip->render();  // this frame's render done: the picture below stays
            pictures.push_back(make_picture(width, height, n));
            clip->set_output_texture(pictures.back());
        }
        g_trackmanager->get_track(0)->set_value(0.5f);  // both tracks half up
    }
    ~mixer_world()
    {
        qel_mixer_room_hooks().render_through_keystone = nullptr;
        qel_mixer_room_hooks().keystone_passes_picture_unchanged = nullptr;
        stage.reset();
        mixer.end_tracks();  // the tracks and their layers go first
        clips.clear();
        media.clear();
        glDeleteTextures(static_cast<GLsizei>(pictures.size()), pictures.data());
    }
};

struct result {
    double ratio_min, ratio_median, ratio_max, frame_ms, floor_ms;
};

result measure(qel_bench_world& world, int width, int height, int layers)
{
    mixer_world mix(*world.config, width, height, layers);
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
    const auto [lo, hi] = std::minmax_element(times.ratios.begin(), times.ratios.end());
    return {*lo, qel_bench_median(times.ratios), *hi, qel_bench_median(times.measured),
            qel_bench_median(times.reference)};
}
}

int main()
{
    qel_bench_world world;
    std::printf("processors %u, %d rounds of %d-frame blocks per case\n", std::thread::hardware_concurrency(), rounds,
                block_frames);
    std::printf("%-10s %6s %22s %9s %8s %9s  %s\n", "size", "layers", "frame/quad min med max", "frame ms",
                "fps", "quad ms", "load average before / after");
    const int sizes[][2] = {{1280, 720}, {1920, 1080}};
    for (const auto& size : sizes) {
        std::vector<double> medians;
        const std::vector<int> counts = {0, 1, 2, 4, 8, 16};
        for (int layers : counts) {
            const std::string before = load_average();
            const result r = measure(world, size[0], size[1], layers);
            medians.push_back(r.ratio_median);
            std::printf("%4dx%-5d %6d %6.2f %6.2f %6.2f   %9.2f %8.1f %9.2f  %s / %s\n", size[0], size[1], layers,
                        r.ratio_min, r.ratio_median, r.ratio_max, r.frame_ms, 1000.0 / r.frame_ms, r.floor_ms,
                        before.c_str(), load_average().c_str());
            std::fflush(stdout);
        }
        // Least squares over the layer counts.
        double mx = 0, my = 0;
        for (size_t i = 0; i < counts.size(); ++i) {
            mx += counts[i];
            my += medians[i];
        }
        mx /= counts.size();
        my /= counts.size();
        double sxy = 0, sxx = 0;
        for (size_t i = 0; i < counts.size(); ++i) {
            sxy += (counts[i] - mx) * (medians[i] - my);
            sxx += (counts[i] - mx) * (counts[i] - mx);
        }
        std::printf("%4dx%-5d slope %.3f quads per layer (least squares over the medians)\n", size[0], size[1],
                    sxy / sxx);
    }
    return 0;
}
