// The real program as the user runs it, for the benchmarks that time what
// the user sees: started by the test runner on an Xvfb display of its own
// (screen 1920 x 1200), driven over OSC on a free port of 127.0.0.1, its
// output window read from the X server, its live sign (the program clock
// and the count of drawn frames, once a second) heard on the reply port,
// its CPU time and RSS read from /proc.
//
// Several builds of the program can be compared in one run, each case
// taking turns: QEL_BENCH_PROGRAMS="before=/path/to/qelvaroth,after=..."
// (default: the program of this build, labelled "built"). QEL_BENCH_SHORT=1
// or --short makes a quick run.
#pragma once
#include "support/qel_test_osc.h"
#include "support/qel_test_osc_wire.h"
#include "support/qel_test_program.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
// Xlib's macros (None, Status, ...) clash with other names: include it last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qel_bench_program {

using steady = std::chrono::steady_clock;
using ms = std::chrono::milliseconds;

inline const char* const output_title = "Qelvaroth Output Window";
inline const char* const local = "127.0.0.1";

struct build {
    std::string label;
    std::filesystem::path path;
};

// The builds to compare, from QEL_BENCH_PROGRAMS.
inline std::vector<build> builds()
{
    std::vector<build> out;
    const char* env = std::getenv("QEL_BENCH_PROGRAMS");
    std::stringstream list(env ? env : "");
    std::string item;
    while (std::getline(list, item, ',')) {
        const size_t eq = item.find('=');
        if (eq == std::string::npos)
            out.push_back({item, item});
        else
            out.push_back({item.substr(0, eq), item.substr(eq + 1)});
    }
    if (out.empty())
        out.push_back({"built", QEL_PROGRAM_PATH});
    return out;
}

inline bool short_run(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--short") == 0)
            return true;
    const char* env = std::getenv("QEL_BENCH_SHORT");
    return env && *env && std::strcmp(env, "0") != 0;
}

inline std::string loadavg()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// With QEL_BENCH_QUIET_LOAD set (say 2), waits before each program starts
// until the one-minute load average is below it, at most five minutes: the
// previous case's program leaves its own load behind for a minute or two.
// The load printed beside each figure says whether it was reached.
inline void wait_for_quiet_machine()
{
    const char* env = std::getenv("QEL_BENCH_QUIET_LOAD");
    const double limit = env ? std::atof(env) : 0.0;
    if (limit <= 0.0)
        return;
    const steady::time_point give_up = steady::now() + std::chrono::minutes(5);
    while (std::atof(loadavg().c_str()) >= limit && steady::now() < give_up)
        std::this_thread::sleep_for(std::chrono::seconds(5));
}

// CPU seconds (user and system, every thread) and resident set of a process.
struct proc_figures {
    double cpu_s = 0.0;
    double rss_mb = 0.0;
    steady::time_point at;
};
inline proc_figures proc_of(pid_t pid)
{
    proc_figures f;
    f.at = steady::now();
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis: state is field 3,
    // utime 14, stime 15.
    const size_t close = text.rfind(')');
    if (close != std::string::npos) {
        std::istringstream rest(text.substr(close + 2));
        std::vector<std::string> fields;
        std::string field;
        while (rest >> field)
            fields.push_back(field);
        if (fields.size() > 12) {
            const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
            f.cpu_s = (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
        }
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            f.rss_mb = std::atof(line.c_str() + 6) / 1024.0;
    return f;
}

// The process's CPU time between two readings, in cores.
inline double cores_between(const proc_figures& from, const proc_figures& to)
{
    return (to.cpu_s - from.cpu_s) / std::chrono::duration<double>(to.at - from.at).count();
}

// A movie made by ffmpeg's generators: "testsrc2" (a moving test picture, so
// each frame is real decoding work) or "color=white" style sources.
inline bool make_movie(const std::filesystem::path& path, const std::string& source, int w, int h, int seconds)
{
    if (std::filesystem::exists(path))
        return true;
    const std::filesystem::path part = path.string() + ".part.mp4";
    const std::string input = source + (source.find('=') == std::string::npos ? "=" : ":") + "s=" +
                              std::to_string(w) + "x" + std::to_string(h) + ":r=25";
    const bool ok = qel_run_tool({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", input, "-t",
                                  std::to_string(seconds), "-c:v", "libx264", "-preset", "veryfast", "-g", "50",
                                  "-pix_fmt", "yuv420p", part.string()},
                                 std::chrono::minutes(10));
    if (!ok)
        return false;
    std::filesystem::rename(part, path);
    return true;
}

// One pixel of the screen, read from the X server.
class screen_pixel {
public:
    explicit screen_pixel(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
    ~screen_pixel()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    screen_pixel(const screen_pixel&) = delete;
    screen_pixel& operator=(const screen_pixel&) = delete;
    bool open() const { return display_ != nullptr; }

    // The brightest channel of the pixel at (x, y) of the root window;
    // -1 when it can't be read.
    int level(int x, int y)
    {
        if (!display_)
            return -1;
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return -1;
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        const int r = static_cast<int>((p >> 16) & 0xff), g = static_cast<int>((p >> 8) & 0xff),
                  b = static_cast<int>(p & 0xff);
        return std::max({r, g, b});
    }

private:
    Display* display_;
};

// The program's live sign, heard on the reply port: the program clock and
// the count of drawn frames, once a second.
class live_signs {
public:
    struct sign {
        int clock_ms = 0;
        int frames = 0;
        steady::time_point at;
    };

    explicit live_signs(int port) : peer_(local, port)
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                const auto packet = peer_.receive(ms(200));
                if (!packet)
                    continue;
                for (const std::string& m : qel_osc_flatten(*packet)) {
                    sign s;
                    if (std::sscanf(m.c_str(), "/qel/reply slivesign i%d i%d", &s.clock_ms, &s.frames) == 2) {
                        s.at = steady::now();
                        std::lock_guard<std::mutex> lock(mutex_);
                        signs_.push_back(s);
                    }
                }
            }
        });
    }
    ~live_signs()
    {
        stop_ = true;
        thread_.join();
    }
    bool bound() const { return peer_.bound(); }
    std::vector<sign> since(steady::time_point from) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<sign> out;
        for (const sign& s : signs_)
            if (s.at >= from)
                out.push_back(s);
        return out;
    }

private:
    qel_udp_peer peer_;
    mutable std::mutex mutex_;
    std::vector<sign> signs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Frames drawn per second of program clock, over the configured 25, from
// the first live sign to the last; 0 when the clock did not move.
inline double fps_fraction(const std::vector<live_signs::sign>& s)
{
    if (s.size() < 2 || s.back().clock_ms <= s.front().clock_ms)
        return 0.0;
    return (s.back().frames - s.front().frames) * 1000.0 / (s.back().clock_ms - s.front().clock_ms) / 25.0;
}

// The program's settings for a benchmark: OSC on 127.0.0.1 at free ports
// (replies on, which brings the live sign), remote file loading, the main
// window at (0, 0) and the output window of the given size beside it at
// 25 fps.
inline std::vector<qel_test_program::setting> settings(const qel_test_osc_ports& ports, int out_w, int out_h)
{
    auto s = qel_test_osc_settings(ports, false, true, qel_test_program::quiet_settings());
    s.push_back({"/osc/", "allow_remote_file_load", "1"});
    s.push_back({"/performance/", "framerate", "25"});
    s.push_back({"/windows/main/", "posX", "0"});
    s.push_back({"/windows/main/", "posY", "0"});
    s.push_back({"/windows/main/", "sizeX", "1024"});
    s.push_back({"/windows/main/", "sizeY", "650"});
    s.push_back({"/windows/out/", "showoutwin", "1"});
    s.push_back({"/windows/out/", "posX", std::to_string(1920 - out_w)});
    s.push_back({"/windows/out/", "posY", std::to_string(1200 - out_h)});
    s.push_back({"/windows/out/", "sizeX", std::to_string(out_w)});
    s.push_back({"/windows/out/", "sizeY", std::to_string(out_h)});
    // QEL_BENCH_MEDIASERVER_MODE=1: ticks are never dropped while toolkit
    // events wait, which tells what the dropped ticks cost.
    const char* mode = std::getenv("QEL_BENCH_MEDIASERVER_MODE");
    if (mode && std::strcmp(mode, "1") == 0)
        s.push_back({"/performance/", "perf_vj_or_mediaserver_mode", "1"});
    return s;
}

inline void send(qel_udp_peer& peer, int port, const std::string& address, const std::vector<qel_osc_arg>& args)
{
    peer.send_to(qel_osc_message(address, args), local, port);
}

// One frame step as the program logs it at shutdown ("frame step NAME: R
// runs, T ms in all, M ms at most, F failed"), its slowest five.
struct frame_step_figure {
    std::string name;
    long long runs = 0;
    double total_ms = 0.0;
    double max_ms = 0.0;
};

inline std::vector<frame_step_figure> frame_steps_of(const std::string& output)
{
    std::vector<frame_step_figure> out;
    std::istringstream lines(output);
    std::string line;
    const std::string tag = "frame step ";
    while (std::getline(lines, line)) {
        const size_t at = line.find(tag);
        const size_t colon = at == std::string::npos ? at : line.find(": ", at + tag.size());
        if (colon == std::string::npos)
            continue;
        frame_step_figure f;
        f.name = line.substr(at + tag.size(), colon - at - tag.size());
        if (std::sscanf(line.c_str() + colon + 2, "%lld runs, %lf ms in all, %lf ms at most", &f.runs, &f.total_ms,
                        &f.max_ms) == 3)
            out.push_back(f);
    }
    return out;
}

// A case of movies played in the program: movies_per_track movies of
// movie_w x movie_h on each of the two tracks, the output out_w x out_h.
struct movie_case {
    const char* name;
    int movie_w, movie_h;
    int movies_per_track;
    int out_w, out_h;
};

// The file of the i-th movie of a height (0 to 3) in the movies folder.
inline std::filesystem::path case_movie(const std::filesystem::path& movies, int height, int i)
{
    return movies / (std::to_string(height) + "p_" + std::to_string(i) + ".mp4");
}

// Four 720p and four 1080p movies of ffmpeg's moving test picture, each
// its own file so that each clip opens its own media; made once.
inline bool make_case_movies(const std::filesystem::path& movies, int seconds)
{
    for (const int h : {720, 1080}) {
        const std::filesystem::path first = case_movie(movies, h, 0);
        if (!make_movie(first, "testsrc2", h * 16 / 9, h, seconds))
            return false;
        for (int i = 1; i < 4; ++i)
            if (!std::filesystem::exists(case_movie(movies, h, i)))
                std::filesystem::copy_file(first, case_movie(movies, h, i));
    }
    return true;
}

// Starts build b with case c's output and loads its movies, track 1's
// fader at 0.5; false with `why` set when the output window never showed.
// Fixtures 1 to 4 are track 1's slots, 5 to 8 track 2's.
inline bool start_movie_case(qel_test_program& p, const qel_test_osc_ports& ports, const build& b,
                             const movie_case& c, const std::filesystem::path& movies, std::string& why)
{
    p.use_program(b.path);
    p.write_config(settings(ports, c.out_w, c.out_h));
    if (!p.start() || !p.wait_for_viewable(output_title, ms(120000))) {
        why = "the program did not show its output window";
        return false;
    }
    qel_udp_peer peer(local);
    for (int track = 0; track < 2; ++track) {
        for (int i = 0; i < c.movies_per_track; ++i) {
            send(peer, ports.receive, "/qel/fixture/" + std::to_string(track * 4 + i + 1),
                 {qel_osc_string("load"), qel_osc_string(case_movie(movies, c.movie_h, track * 2 + i).string())});
        }
    }
    send(peer, ports.receive, "/qel/track/1", {qel_osc_float(0.5f)});
    return true;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// One measured span of a movie case: the program started, left to settle
// for `settle_s`, then `span_s` of its live signs and its process figures,
// with the load before and after; the program is stopped at the end, so
// `output` holds what it printed as it ended (its frame steps among it).
struct measured_span {
    bool ok = false;
    std::string why;
    std::vector<live_signs::sign> signs;
    proc_figures start, end;
    std::string load_before, load_after;
    std::string output;
};

inline measured_span measure_movie_case(const build& b, const movie_case& c, const std::filesystem::path& movies,
                                        int settle_s, int span_s)
{
    measured_span m;
    qel_test_osc_ports ports;
    if (!ports.ok()) {
        m.why = "no free ports";
        return m;
    }
    wait_for_quiet_machine();
    live_signs signs(ports.reply);
    qel_test_program p;
    if (!start_movie_case(p, ports, b, c, movies, m.why))
        return m;
    p.wait_for([] { return false; }, ms(settle_s * 1000));
    m.load_before = loadavg();
    const steady::time_point from = steady::now();
    m.start = proc_of(p.pid());
    p.wait_for([] { return false; }, ms(span_s * 1000));
    m.end = proc_of(p.pid());
    m.load_after = loadavg();
    m.signs = signs.since(from);
    if (!p.running()) {
        m.why = "the program ended";
        return m;
    }
    p.stop();
    m.output = p.output();
    m.ok = true;
    return m;
}

}
