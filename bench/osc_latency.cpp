// Control latency over OSC: how many frame periods pass from a sender's
// message to the output window showing its effect.
//
//   controller  the real OSC controller receiving on a loopback port;
//   frame pass  stepped at the 25 fps period, as the program's frame runs
//               it: OSC poll, IO device processing, the media step's return
//               of last frame's textures, then the render output's draw
//               (which prepares the tracks first), 1280 x 720;
//   picture     one layer on track 1 showing a white picture;
//   sender      a thread that sends "/qel/render/opacity" alternating 0 and
//               1 at random moments, 200 to 280 ms apart (never in step with
//               the frames).
//
// Latency of one message: from its send to the end of the first frame whose
// output texture (the centre texel, read back) shows the new opacity, plus
// one period for the output window's paint, in frame periods. Reported: the
// median and the maximum (goal <= 2), the messages measured and missed.
// Run under xvfb-run without a display:
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bench/bench_osc_latency
#include "qel_bench_mixer.h"
#include "qel_bench_timing.h"
#include "qel_bench_world.h"
#include "app/qel_program_targets.h"
#include "control/qel_control_globals.h"
#include "control/qel_iobase.h"
#include "control/qel_osc.h"
#include "core/qel_globals.h"
#include "mixer/qel_layer_fixture.h"
#include "mixer/qel_render.h"
#include "platform/qel_framebuffer.h"
#include "support/qel_test_net.h"
#include "support/qel_test_osc_wire.h"
#include "widgets/qel_address_resolver.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {
using steady = std::chrono::steady_clock;

constexpr int width = 1280;
constexpr int height = 720;
constexpr int fps = 25;
constexpr std::chrono::microseconds period(1000000 / fps);
constexpr int message_count = 60;
constexpr int min_gap_ms = 200;  // five periods: a slow frame still shows each message
constexpr int max_gap_ms = 280;

// Start-up's order, cut to what one message's road passes: the widget
// registry, the address resolver over the program's targets, one track
// with one layer over a white picture, the render output, then the OSC
// controller receiving on a free port of this process's loopback address.
struct latency_world : qel_bench_world {
    qel_bench_mixer mixer;
    std::unique_ptr<qel_ref<qel_address_resolver>> resolver;
    std::unique_ptr<test_media> media;
    std::unique_ptr<test_clip> clip;
    GLuint white = 0;
    std::unique_ptr<qel_osc> osc;
    std::string address;
    int port = 0;

    latency_world()
    {
        config->set_int("/windows/misc/", "track_count", 1);
        mixer.start(width, height);
        resolver = std::make_unique<qel_ref<qel_address_resolver>>();
        qel_address_resolver::set_targets(&qel_program_address_targets());

        qel_track* track = g_trackmanager->get_track(0).raw();
        media = std::make_unique<test_media>(qel_media_kind::still_picture);
        media->setDimensions(width, height, 1, 25.0f, false, false);
        clip = std::make_unique<test_clip>();
        clip->set_media(media.get());
        track->add_layer(clip.get(), 0);
        clip->render();  // this frame's render done: the picture below stays
        const std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 255);
        white = qel_test_texture(width, height, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        clip->set_output_texture(white);
        track->set_value(1.0f);

        // Every endpoint on loopback before receiving is switched on;
        // nothing is sent.
        const qel_test_endpoint endpoint = qel_test_free_port();
        address = endpoint.address;
        port = endpoint.port;
        for (const char* path : {"/osc/sending/", "/osc/sendingreply/", "/osc/broadcast/"})
            config->set_string(path, "address", address);
        config->set_int("/osc/receiving/", "address", static_cast<int>(qel_ipv4_host_order(address)));
        config->set_int("/osc/receiving/", "port", port);
        config->set_bool("/osc/", "receive", true);
        osc = std::make_unique<qel_osc>();
        g_osc = osc.get();
    }
    ~latency_world()
    {
        g_osc = nullptr;
        osc.reset();
        mixer.end_tracks();  // the track and its layer go first
        clip.reset();
        media.reset();
        glDeleteTextures(1, &white);
        qel_address_resolver::set_targets(nullptr);
        resolver.reset();
    }

    // One frame as the program runs it; the opacity the output's centre
    // shows afterwards (0 or 1).
    int frame(qel_framebuffer& fb)
    {
        osc->poll();
        process_all_io_devices();
        manager->release_textures_of_class(qel_usage::per_frame);
        g_render->draw();
        fb.bind();
        fb.attach_texture(GL_COLOR_ATTACHMENT0_EXT, g_render->get_output_texture(true));
        glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
        uint8_t centre[4] = {0, 0, 0, 0};
        glReadPixels(width / 2, height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
        fb.attach_texture(GL_COLOR_ATTACHMENT0_EXT, 0);
        qel_framebuffer::disable();
        return centre[0] > 127 ? 1 : 0;
    }
};

struct sent {
    steady::time_point at;
    int value = 0;
};
struct shown {
    steady::time_point end;
    int value = 0;
};

// Each message's latency in frame periods (the paint's period included);
// messages never shown before the next one left are not counted.
std::vector<double> latencies(const std::vector<sent>& sends, const std::vector<shown>& frames)
{
    std::vector<double> out;
    for (size_t i = 0; i < sends.size(); ++i) {
        const steady::time_point until = i + 1 < sends.size() ? sends[i + 1].at : steady::time_point::max();
        for (const shown& f : frames) {
            if (f.end <= sends[i].at || f.value != sends[i].value)
                continue;
            if (f.end < until)
                out.push_back(std::chrono::duration<double>(f.end - sends[i].at) / period + 1.0);
            break;
        }
    }
    return out;
}

void osc_latency(benchmark::State& state)
{
    for (auto _ : state) {
        latency_world world;
        qel_framebuffer fb;
        // A few frames first: programs, the pool's textures, the full
        // opacity the output starts with.
        for (int i = 0; i < 5; ++i)
            world.frame(fb);

        std::vector<sent> sends;
        std::atomic<bool> done{false};
        std::thread sender([&] {
            qel_udp_peer peer(world.address);
            std::mt19937 random(25);
            std::uniform_int_distribution<int> gap(min_gap_ms, max_gap_ms);
            for (int i = 0; i < message_count; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
                const int value = i % 2 == 0 ? 0 : 1;  // from the starting 1: 0, 1, 0, ...
                sends.push_back({steady::now(), value});
                peer.send_to(qel_osc_message("/qel/render/opacity", {qel_osc_float(static_cast<float>(value))}),
                             world.address, world.port);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(max_gap_ms));
            done = true;
        });

        std::vector<shown> frames;
        std::vector<double> frame_ms;
        steady::time_point next = steady::now();
        while (!done) {
            std::this_thread::sleep_until(next);
            const steady::time_point start = steady::now();
            const int value = world.frame(fb);
            const steady::time_point end = steady::now();
            frames.push_back({end, value});
            frame_ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            // The frame timer's next tick; ticks a long frame ran over are
            // dropped, as the program's timer drops them.
            next += period;
            while (next < end)
                next += period;
        }
        sender.join();

        const std::vector<double> l = latencies(sends, frames);
        const double median = qel_bench_median(l);
        const double worst = l.empty() ? 0.0 : *std::max_element(l.begin(), l.end());
        state.SetIterationTime(median * std::chrono::duration<double>(period).count());
        state.counters["median_periods"] = median;
        state.counters["max_periods"] = worst;
        state.counters["messages"] = static_cast<double>(l.size());
        state.counters["missed"] = static_cast<double>(sends.size() - l.size());
        state.counters["frame_ms"] = qel_bench_median(frame_ms);
    }
    state.SetLabel("OSC to output at 25 fps, 1280 x 720; goal median and max_periods <= 2");
}
}

BENCHMARK(osc_latency)
    ->Iterations(1)  // one fixed measurement of message_count messages
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
