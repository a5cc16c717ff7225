// The frame rate of the whole program against the machine it runs on: the
// real binary under Xvfb (screen 1920 x 1200) playing H.264 movies loaded
// over OSC (track 1's fader at 0.5), and right after each program run, as
// the reference, FFmpeg's own decode of the same movies (the ffmpeg tool,
// all of them at once in one process, their first 20 s each, as fast as it
// can). A slower or busier machine slows both; a slower program moves only
// its own figures against the reference.
//
//   2 x 1080p   one 1920 x 1080 movie on each track, output 1920 x 1080;
//   4 x 720p    two 1280 x 720 movies on each track, output 1280 x 720.
//
// For each run, over the measured span (30 s after 10 s of playing; 5 s
// after 5 s with --short): frames drawn per second over the configured 25
// (the program's live sign), the program's frame time (its frame steps' wall
// time per drawn frame, from the step times it logs as it ends), its CPU
// time per drawn frame, the reference's frame sets decoded per second and
// CPU time per frame set, the ratios program / reference, and the load
// average before and after. Every case plays each build in turn, in
// alternating order from round to round (QEL_BENCH_ROUNDS, 3; 1 with
// --short), so the builds see the same machine; the summary gives each
// build's medians and their ratio to the first build's.
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bench/bench_program_rate [--short]
//   QEL_BENCH_PROGRAMS="before=/path/qelvaroth,after=build/run/qelvaroth" ...
#include "qel_bench_program.h"

#include "support/qel_test_fs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {
using namespace qel_bench_program;

const movie_case cases[] = {
    {"2 x 1080p", 1920, 1080, 1, 1920, 1080},
    {"4 x 720p", 1280, 720, 2, 1280, 720},
};

constexpr int reference_s = 20;  // of each movie, decoded by the reference

struct run_figures {
    bool ok = false;
    std::string why;
    double fps_fraction = 0.0;
    double frame_ms = 0.0;      // the frame steps' wall time per drawn frame
    double cpu_ms = 0.0;        // the program's CPU time per drawn frame
    std::vector<frame_step_figure> steps;
    std::string load_before, load_after;
};

struct reference_figures {
    bool ok = false;
    double sets_per_s = 0.0;  // frame sets (one picture of every movie) per second
    double cpu_ms = 0.0;      // CPU time per frame set
};

run_figures play(const build& b, const movie_case& c, const std::filesystem::path& movies, int settle_s, int span_s)
{
    run_figures r;
    const measured_span m = measure_movie_case(b, c, movies, settle_s, span_s);
    r.why = m.why;
    r.load_before = m.load_before;
    r.load_after = m.load_after;
    if (!m.ok)
        return r;
    const std::vector<live_signs::sign>& s = m.signs;
    if (s.size() < 2 || s.back().clock_ms <= s.front().clock_ms || s.back().frames <= s.front().frames) {
        r.why = "no frames drawn in the span";
        return r;
    }
    r.fps_fraction = fps_fraction(s);
    r.cpu_ms = (m.end.cpu_s - m.start.cpu_s) * 1000.0 / (s.back().frames - s.front().frames);
    // Every drawn frame runs the widget pass once: its runs are the frames
    // of the whole run, which the logged steps' times are spread over.
    r.steps = frame_steps_of(m.output);
    long long frames = 0;
    double total = 0.0;
    for (const frame_step_figure& f : r.steps) {
        total += f.total_ms;
        if (f.name == "widgets")
            frames = f.runs;
    }
    r.frame_ms = frames > 0 ? total / frames : 0.0;
    r.ok = true;
    return r;
}

// FFmpeg's decode of the case's movies, all at once in one process.
reference_figures decode_reference(const movie_case& c, const std::filesystem::path& movies)
{
    const int count = 2 * c.movies_per_track;
    std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-hide_banner", "-nostdin", "-benchmark"};
    for (int i = 0; i < count; ++i) {
        argv.insert(argv.end(), {"-t", std::to_string(reference_s), "-i", case_movie(movies, c.movie_h, i).string()});
    }
    for (int i = 0; i < count; ++i)
        argv.insert(argv.end(), {"-map", std::to_string(i) + ":v", "-f", "null", "-"});
    std::string out;
    reference_figures r;
    if (!qel_run_tool(argv, std::chrono::minutes(5), &out))
        return r;
    const size_t at = out.find("bench: utime=");
    double user = 0.0, sys = 0.0, real = 0.0;
    if (at == std::string::npos ||
        std::sscanf(out.c_str() + at, "bench: utime=%lfs stime=%lfs rtime=%lfs", &user, &sys, &real) != 3 ||
        real <= 0.0)
        return r;
    const double sets = reference_s * 25.0;
    r.sets_per_s = sets / real;
    r.cpu_ms = (user + sys) * 1000.0 / sets;
    r.ok = true;
    return r;
}

struct tally {
    std::vector<double> fps, frame_ms, cpu_ms, frame_ratio, cpu_ratio;
};
}

int main(int argc, char** argv)
{
    const bool quick = short_run(argc, argv);
    const char* rounds_env = std::getenv("QEL_BENCH_ROUNDS");
    const int rounds = rounds_env && std::atoi(rounds_env) > 0 ? std::atoi(rounds_env) : quick ? 1 : 3;
    const int settle_s = quick ? 5 : 10;
    const int span_s = quick ? 5 : 30;
    // Loading takes a while on a busy machine; the reference reads 20 s.
    const int movie_s = std::max(settle_s + span_s + 30, reference_s + 5);

    qel_temp_dir dir;
    const std::filesystem::path movies = dir.path();
    std::printf("making movies (%d s each) ...\n", movie_s);
    std::fflush(stdout);
    if (!make_case_movies(movies, movie_s)) {
        std::fprintf(stderr, "the ffmpeg tool made no movie\n");
        return 1;
    }
    const std::vector<build> bs = builds();
    std::printf("bench_program_rate: %d round(s), %d s settling, %d s measured; the reference is FFmpeg's decode of "
                "the same movies at once (a frame set: one picture of each)\n",
                rounds, settle_s, span_s);
    std::printf("%-10s %-8s %5s %7s %9s %9s %10s %9s %8s %8s  %-16s %-16s\n", "case", "build", "round", "fps/25",
                "frame ms", "CPU ms", "ref sets/s", "ref CPU", "frame/ref", "CPU/ref", "load before", "load after");
    std::fflush(stdout);
    std::map<std::string, tally> tallies;
    for (int round = 1; round <= rounds; ++round) {
        for (const movie_case& c : cases) {
            std::vector<build> order = bs;
            if (round % 2 == 0)
                std::reverse(order.begin(), order.end());
            for (const build& b : order) {
                const run_figures r = play(b, c, movies, settle_s, span_s);
                if (!r.ok) {
                    std::printf("%-10s %-8s %5d failed: %s\n", c.name, b.label.c_str(), round, r.why.c_str());
                    std::fflush(stdout);
                    continue;
                }
                const reference_figures ref = decode_reference(c, movies);
                // Frame time against the reference's time per frame set, and
                // CPU time likewise: both shrink alike on a faster machine.
                const double frame_ratio = ref.ok ? r.frame_ms * ref.sets_per_s / 1000.0 : 0.0;
                const double cpu_ratio = ref.ok && ref.cpu_ms > 0.0 ? r.cpu_ms / ref.cpu_ms : 0.0;
                std::printf("%-10s %-8s %5d %7.3f %9.2f %9.2f %10.1f %9.2f %8.2f %8.2f  %-16s %-16s\n", c.name,
                            b.label.c_str(), round, r.fps_fraction, r.frame_ms, r.cpu_ms, ref.sets_per_s, ref.cpu_ms,
                            frame_ratio, cpu_ratio, r.load_before.c_str(), r.load_after.c_str());
                std::string steps = "    ms a frame:";
                for (const frame_step_figure& f : r.steps) {
                    char text[96];
                    std::snprintf(text, sizeof text, " %s %.2f (at most %.0f)", f.name.c_str(),
                                  f.runs > 0 ? f.total_ms / f.runs : 0.0, f.max_ms);
                    steps += text;
                }
                std::printf("%s\n", steps.c_str());
                std::fflush(stdout);
                tally& t = tallies[std::string(c.name) + "\n" + b.label];
                t.fps.push_back(r.fps_fraction);
                t.frame_ms.push_back(r.frame_ms);
                t.cpu_ms.push_back(r.cpu_ms);
                if (ref.ok) {
                    t.frame_ratio.push_back(frame_ratio);
                    t.cpu_ratio.push_back(cpu_ratio);
                }
            }
        }
    }
    std::printf("\nmedians over the rounds; the last two columns: frame ms and CPU ms against the first build's\n");
    std::printf("%-10s %-8s %7s %9s %9s %8s %8s %10s %10s\n", "case", "build", "fps/25", "frame ms", "CPU ms",
                "frame/ref", "CPU/ref", "frame/1st", "CPU/1st");
    for (const movie_case& c : cases) {
        const tally& first = tallies[std::string(c.name) + "\n" + bs.front().label];
        for (const build& b : bs) {
            const tally& t = tallies[std::string(c.name) + "\n" + b.label];
            const double f0 = median(first.frame_ms), c0 = median(first.cpu_ms);
            std::printf("%-10s %-8s %7.3f %9.2f %9.2f %8.2f %8.2f %10.3f %10.3f\n", c.name, b.label.c_str(),
                        median(t.fps), median(t.frame_ms), median(t.cpu_ms), median(t.frame_ratio),
                        median(t.cpu_ratio), f0 > 0.0 ? median(t.frame_ms) / f0 : 0.0,
                        c0 > 0.0 ? median(t.cpu_ms) / c0 : 0.0);
        }
    }
    return 0;
}
