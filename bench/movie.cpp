// H.264 movies (yuv420p, 25 fps, 10 s) played through the movie media, against
// FFmpeg's own decode of the same file, in one run.
//
// decode_path: our decode path with the display step left out. A client
// always asks for the frame after the last one its texture received, then
// sleeps until the next picture is handed over (woken by the stream texture,
// as a playing program is woken by its next tick; it never polls), so the
// packet thread, the decoder thread and the stream texture's upload all run
// at the speed the path allows. The reference is a bare libavformat /
// libavcodec send/receive loop with the same codec thread count (FFmpeg's
// own choice, as the movie media uses). Both are timed from their first
// picture to the last, so opening is left out.
//
// The two are interleaved, FFmpeg then ours, for several rounds, so load
// from other programs hits both alike. Printed per size: the wall time per
// frame of each (min / median / max over the rounds), the ratio of each
// round's pair (ours over FFmpeg's; the target is 1.2 or below), the CPU
// time per frame of the whole process for each and its ratio, and the load
// average before and after, and how often the client's wait for a picture
// ran out (40 ms, a playing program's frame: the picture came a frame late).
// The movies are made with the ffmpeg tool into a temporary folder:
//   xvfb-run -a build/bench/bench_movie
// QEL_BENCH_ROUNDS sets the rounds (default 7, at least 5).
//
// display_step times the display pack alone: one planar frame already in a
// YUV stream texture (720p and 1080p) turned into a picture-sized RGBA
// texture, as a clip shows a movie frame, against a bare textured quad of
// the same size drawn into a framebuffer of that size (fixed pipeline, no
// shader). Both run in alternating blocks (9 rounds), each frame finished
// with glFinish; "ratio" is the median of the block pairs' ratios,
// ratio_min and ratio_max their spread, and the label holds the load
// average. The target is a ratio of 1.1 or below. For scale,
// copy_pass_ratio is the same measure of the plain copy pack ("0-No-Effect",
// one texture read in a shader) over an RGBA picture of the same size, and
// movie_copy_ratio the same pack drawn as a movie frame is (from the planar
// texture, rows flipped).
#include "qel_bench_effect_world.h"
#include "qel_bench_timing.h"

#include "core/qel_gl.h"
#include "core/qel_globals.h"

#include "media/qel_decoderthread.h"
#include "media/qel_ffmpegmedia.h"
#include "media/qel_streamtexture.h"
#include "media/qel_syncmaster.h"
#include "platform/qel_framebuffer.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr int movie_frames = 250;

// The machine's load average (1, 5, 15 minutes) as /proc gives it.
std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double process_cpu_s()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A w x h movie of movie_frames frames, made once per run; empty when the
// ffmpeg tool fails.
const std::filesystem::path& bench_movie_file(int w, int h)
{
    static qel_temp_dir folder;
    static std::map<std::pair<int, int>, std::filesystem::path> made;
    auto it = made.find({w, h});
    if (it != made.end())
        return it->second;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const auto p = folder.path() / ("bench" + size + ".mp4");
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=s=" + size +
                            ":r=25:d=10 -c:v libx264 -pix_fmt yuv420p '" + p.string() + "'";
    return made[{w, h}] = std::system(cmd.c_str()) == 0 ? p : std::filesystem::path();
}

struct timing {
    double wall_s = 0;  // first picture to last
    double cpu_s = 0;   // the whole process's CPU time over the same span
    int frames = 0;     // pictures after the first
    int stalls = 0;     // waits for a picture that ran out (a lost wake-up)
};

// A bare libavformat/libavcodec loop over the file; frames -1 on failure.
// threads: the codec's thread count (0: FFmpeg's choice); used_threads gets
// what the codec settled on.
timing ffmpeg_decode(const std::string& path, int threads, int& used_threads)
{
    timing t;
    t.frames = -1;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return t;
    AVCodecContext* codec = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const AVCodec* decoder = nullptr;
    const int index = avformat_find_stream_info(fmt, nullptr) < 0
                          ? -1
                          : av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index >= 0 && (codec = avcodec_alloc_context3(decoder)) &&
        avcodec_parameters_to_context(codec, fmt->streams[index]->codecpar) >= 0) {
        codec->thread_count = threads;
        if (avcodec_open2(codec, decoder, nullptr) >= 0) {
            used_threads = codec->thread_count;
            int decoded = 0;
            std::chrono::steady_clock::time_point first;
            double first_cpu = 0;
            auto drain = [&] {
                while (avcodec_receive_frame(codec, frame) == 0) {
                    if (++decoded == 1) {
                        first = std::chrono::steady_clock::now();
                        first_cpu = process_cpu_s();
                    }
                    av_frame_unref(frame);
                }
            };
            while (av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == index && avcodec_send_packet(codec, pkt) >= 0)
                    drain();
                av_packet_unref(pkt);
            }
            avcodec_send_packet(codec, nullptr);
            drain();
            t.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
            t.cpu_s = process_cpu_s() - first_cpu;
            t.frames = decoded - 1;
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&codec);
    avformat_close_input(&fmt);
    return t;
}

// Always one frame ahead of what the texture holds.
class next_frame_client : public qel_widget, public qel_syncmaster {
public:
    int get_type() override { return qel_type_clip; }
    double get_audio_volume() override { return 0.0; }
    double get_audio_skew() override { return 0.0; }
    void get_play_window(double& time_ms, double& seek_ms, double& f) override
    {
        f = frame.load();
        time_ms = f * 40.0;
        seek_ms = -1.0;
    }
    int get_audio_channel() override { return 0; }
    std::atomic<double> frame{0.0};
};

// One play of the movie from its first picture to its last through a fresh
// decoder thread; frames -1 when the movie stopped early.
timing our_decode(qel_ffmpegmedia* movie)
{
    timing t;
    t.frames = -1;
    next_frame_client client;
    movie->setClient(true, &client);
    t_decoder* d = movie->client_decoder(&client);
    if (!d)
        return t;
    // Ready at the first picture, as a clip is before it plays.
    int texture = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!d->has_frame() && std::chrono::steady_clock::now() < give_up) {
        movie->getTexture(texture, &client, 0);
        d->texture().wait_written(1, 10);
    }
    const auto start = std::chrono::steady_clock::now();
    const double start_cpu = process_cpu_s();
    const int first = d->texture().frames_written();
    int written = first;
    while (written - first < movie_frames - 1 && std::chrono::steady_clock::now() < give_up) {
        client.frame = written;
        texture = written;
        movie->getTexture(texture, &client, 0);
        // Woken by the next picture; the bound only keeps a stalled path
        // from hanging the run (a missed wake costs a turn, not the run).
        t.stalls += !d->texture().wait_written(written + 1, 40);
        written = d->texture().frames_written();
    }
    // The last picture reaches its texture too.
    movie->getTexture(texture, &client, 0);
    t.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.cpu_s = process_cpu_s() - start_cpu;
    movie->setClient(false, &client);
    qel_ffmpegmedia::reap_decoders();
    if (written - first >= movie_frames - 1)
        t.frames = written - first;
    return t;
}

struct spread {
    double min = 0, median = 0, max = 0;
};

spread spread_of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return {};
    return {v.front(), v[v.size() / 2], v.back()};
}

void decode_path(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const auto& path = bench_movie_file(w, h);
    if (path.empty()) {
        state.SkipWithError("the ffmpeg tool could not make the movie");
        return;
    }
    const char* rounds_env = std::getenv("QEL_BENCH_ROUNDS");
    const int rounds = std::max(5, rounds_env ? std::atoi(rounds_env) : 7);
    qel_bench_world world;
    qel_cached_media* m = world.manager->open_media(path.string());
    if (!m || m->getKind() != qel_media_kind::movie || !m->isYuv420()) {
        state.SkipWithError("the movie did not open as a YUV movie");
        return;
    }
    auto* movie = static_cast<qel_ffmpegmedia*>(m);
    for (auto _ : state) {
        const std::string load_before = load_average();
        std::vector<double> ours_ms, theirs_ms, ours_cpu_ms, theirs_cpu_ms, ratio, ratio_cpu;
        int stalls = 0;
        int threads = 0;
        // One untimed play of each first: the files in the page cache, the
        // pools warm.
        ffmpeg_decode(path.string(), 0, threads);
        our_decode(movie);
        for (int r = 0; r < rounds; ++r) {
            const timing theirs = ffmpeg_decode(path.string(), 0, threads);
            const timing ours = our_decode(movie);
            if (theirs.frames != movie_frames - 1 || ours.frames < movie_frames - 1) {
                state.SkipWithError("a decode stopped before the movie's end");
                return;
            }
            stalls += ours.stalls;
            theirs_ms.push_back(1000.0 * theirs.wall_s / theirs.frames);
            ours_ms.push_back(1000.0 * ours.wall_s / ours.frames);
            theirs_cpu_ms.push_back(1000.0 * theirs.cpu_s / theirs.frames);
            ours_cpu_ms.push_back(1000.0 * ours.cpu_s / ours.frames);
            ratio.push_back(ours_ms.back() / theirs_ms.back());
            ratio_cpu.push_back(ours_cpu_ms.back() / theirs_cpu_ms.back());
        }
        state.SetIterationTime(1.0);
        const spread o = spread_of(ours_ms), t = spread_of(theirs_ms), q = spread_of(ratio);
        const spread oc = spread_of(ours_cpu_ms), tc = spread_of(theirs_cpu_ms), qc = spread_of(ratio_cpu);
        std::printf("\n%dx%d, %d rounds, FFmpeg's codec threads %d, load before %s, after %s\n", w, h, rounds,
                    threads, load_before.c_str(), load_average().c_str());
        std::printf("  ms per frame    ours   %6.2f %6.2f %6.2f   FFmpeg %6.2f %6.2f %6.2f   (min median max)\n",
                    o.min, o.median, o.max, t.min, t.median, t.max);
        std::printf("  ratio (wall)           %6.3f %6.3f %6.3f\n", q.min, q.median, q.max);
        std::printf("  CPU ms per frame ours  %6.2f %6.2f %6.2f   FFmpeg %6.2f %6.2f %6.2f\n", oc.min, oc.median,
                    oc.max, tc.min, tc.median, tc.max);
        std::printf("  ratio (CPU)            %6.3f %6.3f %6.3f\n", qc.min, qc.median, qc.max);
        std::printf("  waits of 40 ms that ran out without a picture (all rounds): %d\n\n", stalls);
        std::fflush(stdout);
        state.counters["ours_ms"] = o.median;
        state.counters["ffmpeg_ms"] = t.median;
        state.counters["ratio"] = q.median;
        state.counters["ratio_min"] = q.min;
        state.counters["ratio_max"] = q.max;
        state.counters["ratio_cpu"] = qc.median;
    }
}

// One planar frame in a YUV stream texture, given out as a movie gives its
// frame to the display pack.
class planar_still : public qel_cached_media {
public:
    planar_still(int w, int h)
    {
        kind = qel_media_kind::movie;
        setDimensions(w, h, 1, 40.0f, false, false);
        stream_.init(w, h, true, true);
        std::vector<uint8_t> f(static_cast<size_t>(qel_yuv420_planar_bytes(w, h)));
        for (size_t i = 0; i < f.size(); ++i)
            f[i] = static_cast<uint8_t>(16 + i * 37 % 220);
        stream_.write(f.data(), static_cast<int>(f.size()), 0);
        texture_ = stream_.upload();
    }
    int getKind() override { return kind; }
    bool open(const std::string&) override { return true; }
    void loadFrame(int, int) override {}
    bool isYuv420() override { return true; }
    std::string getDisplayEffect() override { return "sys_yuv420bgra"; }
    void getTexture(int& frame, qel_media_client*, int) override { frame = static_cast<int>(texture_); }

private:
    qel_streamtexture stream_;
    unsigned texture_ = 0;
};

void display_step(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    constexpr int warm_up_frames = 5, block_frames = 5, rounds = 9;
    for (auto _ : state) {
        qel_bench_effect_world world;
        planar_still movie(w, h);
        const int pot_w = static_cast<int>(qel_next_power_of_two(w));
        const int pot_h = static_cast<int>(qel_next_power_of_two(h));
        // The reference reads an RGBA picture of the same size and writes
        // one, as the display pack does.
        GLuint textures[2] = {0, 0};
        glGenTextures(2, textures);
        std::vector<uint8_t> pixels(static_cast<size_t>(pot_w) * pot_h * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i * 31 % 251);
        for (GLuint t : textures) {
            glBindTexture(GL_TEXTURE_2D, t);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pot_w, pot_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        }
        qel_framebuffer fb;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const qel_ptr<qel_widget> owner(world.owner.get());
        auto display = [&] {
            const unsigned out = world.registry->apply(&movie, 0, movie.getDisplayEffect(), owner, w, h);
            benchmark::DoNotOptimize(out);
            world.manager->release_textures_of_class(qel_usage::per_frame);
        };
        auto reference = [&] {
            fb.bind();
            fb.attach_texture(GL_COLOR_ATTACHMENT0_EXT, textures[1]);
            glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
            glViewport(0, 0, w, h);
            glClear(GL_COLOR_BUFFER_BIT);
            qel_bench_draw_textured_quad(textures[0], static_cast<float>(w) / pot_w, static_cast<float>(h) / pot_h);
            qel_framebuffer::disable();
        };
        const qel_bench_block_times times =
            qel_bench_time_alternating(warm_up_frames, block_frames, rounds, display, reference);
        // The cheapest shader pass there is, for scale: the plain copy pack
        // over an RGBA picture of the same size, against the same quad.
        auto copy_pass = [&] {
            const unsigned out = world.registry->apply(nullptr, textures[0], "0-No-Effect", owner, w, h);
            benchmark::DoNotOptimize(out);
            world.manager->release_textures_of_class(qel_usage::per_frame);
        };
        const qel_bench_block_times copy_times =
            qel_bench_time_alternating(warm_up_frames, block_frames, rounds, copy_pass, reference);
        // The same plain copy drawn as a movie frame is drawn (rows top
        // down, so the pass flips them), reading the planar texture.
        auto movie_copy = [&] {
            const unsigned out = world.registry->apply(&movie, 0, "0-No-Effect", owner, w, h);
            benchmark::DoNotOptimize(out);
            world.manager->release_textures_of_class(qel_usage::per_frame);
        };
        const qel_bench_block_times movie_copy_times =
            qel_bench_time_alternating(warm_up_frames, block_frames, rounds, movie_copy, reference);
        glDeleteTextures(2, textures);
        state.SetIterationTime(qel_bench_median(times.measured) / 1000.0);
        state.counters["reference_ms"] = qel_bench_median(times.reference);
        state.counters["ratio"] = qel_bench_median(times.ratios);
        state.counters["ratio_min"] = *std::min_element(times.ratios.begin(), times.ratios.end());
        state.counters["ratio_max"] = *std::max_element(times.ratios.begin(), times.ratios.end());
        state.counters["copy_pass_ratio"] = qel_bench_median(copy_times.ratios);
        state.counters["movie_copy_ratio"] = qel_bench_median(movie_copy_times.ratios);
        state.SetLabel("planar to RGBA over a bare quad, target ratio 1.1; load " + load_average());
    }
}

}  // namespace

BENCHMARK(decode_path)
    ->ArgNames({"w", "h"})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(display_step)
    ->ArgNames({"w", "h"})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
