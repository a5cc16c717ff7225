// Control latency over OSC, as the user sees it: the real program under
// Xvfb (screen 1920 x 1200) at 25 fps with a 1280 x 720 output window
// showing a white H.264 movie on track 1; a datagram sets the layer's
// opacity to 0 or 1 in turn, at random moments 200 to 280 ms after the
// last change was seen (never in step with the frames), and the output
// window's centre pixel is read from the X server (XGetImage of one pixel)
// every millisecond until it shows the change.
//
// Latency of one message: from its send to the pixel's change, in frame
// periods (40 ms). Reported per build: median and worst of the messages
// (60: three blocks of 20, the builds taking turns block by block; one
// block with --short), how many took more than two periods, the messages
// whose change was never seen within 2 s, the frames the program drew per
// second over the configured 25 (from its live sign) and the load average
// beside them.
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bench/bench_osc_latency [--short]
//   QEL_BENCH_PROGRAMS="before=/path/qelvaroth,after=build/run/qelvaroth" ...
#include "qel_bench_program.h"

#include "support/qel_test_fs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {
using namespace qel_bench_program;

constexpr int out_w = 1280, out_h = 720;
constexpr double period_ms = 40.0;
constexpr int block = 20;
constexpr int min_gap_ms = 200, max_gap_ms = 280;
constexpr int dark = 60, bright = 200;  // the pixel's level at opacity 0 and 1

struct tally {
    std::vector<double> periods;
    int missed = 0;
    std::vector<std::string> loads;
    std::vector<double> fps;  // frames drawn per second over 25, each block
};

// One block of messages against one build; false when the program could
// not be set up.
bool run_block(const build& b, const std::filesystem::path& movie, std::mt19937& random, tally& t)
{
    qel_test_osc_ports ports;
    if (!ports.ok())
        return false;
    wait_for_quiet_machine();
    live_signs signs(ports.reply);
    qel_test_program p;
    p.use_program(b.path);
    p.write_config(settings(ports, out_w, out_h));
    if (!p.start() || !p.wait_for_viewable(output_title, ms(120000)))
        return false;
    qel_test_program::geometry o;
    if (!p.window_geometry(output_title, o))
        return false;
    screen_pixel pixel(p.display());
    if (!pixel.open())
        return false;
    const int x = o.x + o.width / 2, y = o.y + o.height / 2;

    qel_udp_peer peer(local);
    send(peer, ports.receive, "/qel/fixture/1", {qel_osc_string("load"), qel_osc_string(movie.string())});
    send(peer, ports.receive, "/qel/track/1", {qel_osc_float(1.0f)});
    if (!p.wait_for([&] { return pixel.level(x, y) > bright; }, ms(120000)))
        return false;
    // Let loading's aftermath (caches, the first frames' programs) settle.
    p.wait_for([] { return false; }, ms(2000));

    t.loads.push_back(loadavg());
    const steady::time_point from = steady::now();
    std::uniform_int_distribution<int> gap(min_gap_ms, max_gap_ms);
    for (int i = 0; i < block; ++i) {
        std::this_thread::sleep_for(ms(gap(random)));
        const int value = i % 2 == 0 ? 0 : 1;  // from the starting 1: 0, 1, 0, ...
        const steady::time_point sent = steady::now();
        send(peer, ports.receive, "/qel/fixture/1/opacity", {qel_osc_float(static_cast<float>(value))});
        bool seen = false;
        for (steady::time_point next = sent; steady::now() - sent < ms(2000); next += ms(1)) {
            const int level = pixel.level(x, y);
            if ((value == 0 && level >= 0 && level < dark) || (value == 1 && level > bright)) {
                seen = true;
                break;
            }
            std::this_thread::sleep_until(next + ms(1));
        }
        if (!seen) {
            ++t.missed;
            // Back to a known picture before the next message.
            p.wait_for([&] {
                const int level = pixel.level(x, y);
                return value == 0 ? level >= 0 && level < dark : level > bright;
            }, ms(10000));
            continue;
        }
        t.periods.push_back(std::chrono::duration<double, std::milli>(steady::now() - sent).count() / period_ms);
    }
    t.loads.push_back(loadavg());
    const std::vector<live_signs::sign> s = signs.since(from);
    if (s.size() >= 2 && s.back().clock_ms > s.front().clock_ms)
        t.fps.push_back(fps_fraction(s));
    p.stop();
    {
        // Where each block's frames went: the program logs its slowest frame
        // steps as it ends (the maxima include loading the movie).
        std::istringstream out(p.output());
        std::string line;
        while (std::getline(out, line))
            if (line.find("frame step") != std::string::npos)
                std::printf("  %s\n", line.c_str());
    }
    return true;
}
}

int main(int argc, char** argv)
{
    const int blocks = short_run(argc, argv) ? 1 : 3;
    qel_temp_dir dir;
    const std::filesystem::path movie = dir.path() / "white.mp4";
    if (!make_movie(movie, "color=c=white", out_w, out_h, 600)) {
        std::fprintf(stderr, "the ffmpeg tool made no movie\n");
        return 1;
    }
    std::mt19937 random(25);
    const std::vector<build> bs = builds();
    std::map<std::string, tally> tallies;
    for (int k = 0; k < blocks; ++k) {
        for (const build& b : bs) {
            if (!run_block(b, movie, random, tallies[b.label]))
                std::printf("%s: block %d could not be set up\n", b.label.c_str(), k + 1);
            std::fflush(stdout);
        }
    }
    std::printf("bench_osc_latency: OSC to output pixel at 25 fps, 1280 x 720, in frame periods "
                "(goal: median <= 1.5, worst <= 2)\n");
    std::printf("%-8s %8s %8s %8s %8s %8s %8s  %-18s %s\n", "build", "messages", "missed", "min", "median", "worst",
                "over 2", "fps/25 per block", "load average at each block's start and end");
    for (const build& b : bs) {
        const tally& t = tallies[b.label];
        const double lo = t.periods.empty() ? 0.0 : *std::min_element(t.periods.begin(), t.periods.end());
        const double hi = t.periods.empty() ? 0.0 : *std::max_element(t.periods.begin(), t.periods.end());
        std::string loads, fps;
        for (const std::string& l : t.loads)
            loads += "[" + l + "] ";
        for (const double f : t.fps) {
            char text[16];
            std::snprintf(text, sizeof text, "%.2f ", f);
            fps += text;
        }
        const long over = std::count_if(t.periods.begin(), t.periods.end(), [](double v) { return v > 2.0; });
        std::printf("%-8s %8zu %8d %8.2f %8.2f %8.2f %8ld  %-18s %s\n", b.label.c_str(), t.periods.size(), t.missed,
                    lo, median(t.periods), hi, over, fps.c_str(), loads.c_str());
    }
    return 0;
}
