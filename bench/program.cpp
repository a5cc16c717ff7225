// The whole program playing movies, as the user runs it: the real binary
// under Xvfb (screen 1920 x 1200), H.264 movies made by ffmpeg's test
// generator loaded over OSC, track 1's fader (the crossfade) at 0.5.
//
//   2 x 720p    one 1280 x 720 movie on each track, output 1280 x 720;
//   4 x 720p    two on each track, output 1280 x 720;
//   2 x 1080p   one 1920 x 1080 movie on each track, output 1920 x 1080;
//   idle        nothing loaded, output 1280 x 720.
//
// For each case and build, over the measured span (30 s; 5 s with --short)
// after the movies have played for a while: frames drawn per second as a
// fraction of the configured 25 (from the program's own frame count and
// clock in its live sign), its CPU time in cores, its RSS at the start and
// the end of the span, and the machine's load average beside them. Each
// case runs every build in turn before the next case, so the builds see
// the same machine.
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bench/bench_program [--short]
//   QEL_BENCH_PROGRAMS="before=/path/qelvaroth,after=build/run/qelvaroth" ...
//   QEL_BENCH_SOAK_MINUTES=20 ...   the 2 x 720p case alone for 20 minutes,
//                                   its RSS each minute (the first build)
#include "qel_bench_program.h"

#include "support/qel_test_fs.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {
using namespace qel_bench_program;

const movie_case cases[] = {
    {"2 x 720p", 1280, 720, 1, 1280, 720},
    {"4 x 720p", 1280, 720, 2, 1280, 720},
    {"2 x 1080p", 1920, 1080, 1, 1920, 1080},
    {"idle", 0, 0, 0, 1280, 720},
};

struct result {
    bool ok = false;
    std::string why;
    double fps_fraction = 0.0;
    double cores = 0.0;
    double rss_start = 0.0, rss_end = 0.0;
    std::string load_before, load_after;
};

result run_case(const build& b, const movie_case& c, const std::filesystem::path& movies, int settle_s,
                int span_s)
{
    result r;
    const measured_span m = measure_movie_case(b, c, movies, settle_s, span_s);
    r.why = m.why;
    r.load_before = m.load_before;
    r.load_after = m.load_after;
    if (!m.ok)
        return r;
    const std::vector<live_signs::sign>& s = m.signs;
    if (s.size() < 2) {
        r.why = "fewer than two live signs";
        return r;
    }
    if (s.back().clock_ms <= s.front().clock_ms) {
        r.why = "the program clock did not move";
        return r;
    }
    r.fps_fraction = fps_fraction(s);
    r.cores = cores_between(m.start, m.end);
    r.rss_start = m.start.rss_mb;
    r.rss_end = m.end.rss_mb;
    r.ok = true;
    return r;
}

// The memory soak: case c on build b for `minutes`, the RSS and the frames
// drawn over the configured 25 printed each minute. After the first minute
// (caches and pools filled) the RSS must stay flat; the movies loop.
int soak(const build& b, const movie_case& c, const std::filesystem::path& movies, int minutes)
{
    qel_test_osc_ports ports;
    if (!ports.ok())
        return 1;
    wait_for_quiet_machine();
    live_signs signs(ports.reply);
    qel_test_program p;
    std::string why;
    if (!start_movie_case(p, ports, b, c, movies, why)) {
        std::printf("soak: %s\n", why.c_str());
        return 1;
    }
    std::printf("soak: %s, build %s, %d minutes\n%-7s %9s %8s %8s  %-16s\n", c.name, b.label.c_str(), minutes,
                "minute", "RSS", "fps/25", "cores", "load");
    std::fflush(stdout);
    proc_figures last = proc_of(p.pid());
    for (int m = 1; m <= minutes; ++m) {
        const steady::time_point from = steady::now();
        p.wait_for([] { return false; }, ms(60000));
        if (!p.running()) {
            std::printf("soak: the program ended in minute %d\n", m);
            return 1;
        }
        const proc_figures now = proc_of(p.pid());
        std::printf("%-7d %7.1f M %8.3f %8.2f  %-16s\n", m, now.rss_mb, fps_fraction(signs.since(from)),
                    cores_between(last, now), loadavg().c_str());
        std::fflush(stdout);
        last = now;
    }
    p.stop();
    return 0;
}
}

int main(int argc, char** argv)
{
    const bool quick = short_run(argc, argv);
    // QEL_BENCH_SOAK_MINUTES=N: the memory soak on the first build instead
    // of the cases.
    const char* soak_env = std::getenv("QEL_BENCH_SOAK_MINUTES");
    const int soak_minutes = soak_env ? std::atoi(soak_env) : 0;
    const int settle_s = quick ? 5 : 10;
    const int span_s = quick ? 5 : 30;
    const int movie_s = settle_s + span_s + 30;  // loading takes a while on a busy machine

    // The movies live as long as the run; each made once.
    qel_temp_dir dir;
    const std::filesystem::path movies = dir.path();
    std::printf("making movies (%d s each) ...\n", movie_s);
    std::fflush(stdout);
    if (!make_case_movies(movies, movie_s)) {
        std::fprintf(stderr, "the ffmpeg tool made no movie\n");
        return 1;
    }
    if (soak_minutes > 0)
        return soak(builds().front(), cases[0], movies, soak_minutes);

    std::printf("bench_program: %d s settling, %d s measured per case; frames drawn per second over the "
                "configured 25\n",
                settle_s, span_s);
    std::printf("%-10s %-8s %8s %8s %9s %9s  %-16s %-16s\n", "case", "build", "fps/25", "cores", "RSS start",
                "RSS end", "load before", "load after");
    std::fflush(stdout);
    for (const movie_case& c : cases) {
        for (const build& b : builds()) {
            const result r = run_case(b, c, movies, settle_s, span_s);
            if (!r.ok) {
                std::printf("%-10s %-8s failed: %s\n", c.name, b.label.c_str(), r.why.c_str());
            } else {
                std::printf("%-10s %-8s %8.3f %8.2f %7.1f M %7.1f M  %-16s %-16s\n", c.name, b.label.c_str(),
                            r.fps_fraction, r.cores, r.rss_start, r.rss_end, r.load_before.c_str(),
                            r.load_after.c_str());
            }
            std::fflush(stdout);
        }
    }
    return 0;
}
