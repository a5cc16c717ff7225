// A 1280 x 720, 25 fps, 10-second H.264 (yuv420p) movie played through the
// movie media as fast as its frames arrive: a client that always asks for the
// frame after the last one its texture received, so the packet thread, the
// decoder thread and the stream texture's upload all run; with "display" 1
// each frame also goes through the movie's display pack ("sys_yuv420bgra",
// planar YUV to BGRA on the graphics card) as a clip shows it, finished
// before the next. In the same run,
// FFmpeg's own decode of the same file (a bare send/receive loop with the
// same codec thread count, FFmpeg's own choice). Both are timed from their
// first picture to the last, so opening is left out. The "ratio" counter of the
// movie media is the figure to compare: its time per frame over FFmpeg's,
// which should stay at 1.2 or below. The movie is made with the ffmpeg tool
// into a temporary folder.
//
// display_step times the display pack alone: one planar frame already in a
// YUV stream texture (720p and 1080p) turned into a picture-sized RGBA
// texture, as a clip shows a movie frame, against a bare textured quad of
// the same size drawn into a framebuffer of that size (fixed pipeline, no
// shader). Both run in alternating blocks, each frame finished with
// glFinish; "ratio" is the median of the block pairs' ratios, ratio_min and
// ratio_max their spread, load1 the load average beside them. The target
// is a ratio of 1.1 or below. For scale, copy_pass_ratio is the same
// measure of the plain copy pack ("0-No-Effect", one texture read in a
// shader) over an RGBA picture of the same size, and movie_copy_ratio the
// same pack drawn as a movie frame is (from the planar texture, rows
// flipped). On the software rasteriser (llvmpipe) a pass that only copies
// unflipped texels takes its fast path and costs about a bare quad; any
// other pass, the flipped copy included, takes the general path and costs
// about twice that, whatever little arithmetic it does.
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bench/bench_movie
#include "qel_bench_effect_world.h"
#include "qel_bench_timing.h"

#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "media/qel_streamtexture.h"
#include "platform/qel_framebuffer.h"

#include "media/qel_decoderthread.h"
#include "media/qel_ffmpegmedia.h"
#include "media/qel_syncmaster.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr int movie_frames = 250;

// Made once per run; empty when the ffmpeg tool fails.
const std::filesystem::path& bench_movie()
{
    static qel_temp_dir folder;
    static const std::filesystem::path path = [] {
        const auto p = folder.path() / "bench720p.mp4";
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=s=1280x720:r=25:d=10 -c:v libx264 "
                                "-pix_fmt yuv420p '" + p.string() + "'";
        return std::system(cmd.c_str()) == 0 ? p : std::filesystem::path();
    }();
    return path;
}

// Seconds per frame of the last FFmpeg decode, for the ratio.
std::atomic<double> ffmpeg_s_per_frame{0.0};

// Frames decoded by a bare libavformat/libavcodec loop; -1 on failure.
// after_first_s: the time from the first frame to the last, as the movie
// media is timed (opening and the first picture happen before).
int ffmpeg_decode(const std::string& path, double& after_first_s)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return -1;
    int frames = -1;
    AVCodecContext* codec = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const AVCodec* decoder = nullptr;
    const int index =
        avformat_find_stream_info(fmt, nullptr) < 0 ? -1 : av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index >= 0 && (codec = avcodec_alloc_context3(decoder)) &&
        avcodec_parameters_to_context(codec, fmt->streams[index]->codecpar) >= 0) {
        codec->thread_count = 0;
        if (avcodec_open2(codec, decoder, nullptr) >= 0) {
            frames = 0;
            std::chrono::steady_clock::time_point first;
            auto drain = [&] {
                while (avcodec_receive_frame(codec, frame) == 0) {
                    if (++frames == 1)
                        first = std::chrono::steady_clock::now();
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
            after_first_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&codec);
    avformat_close_input(&fmt);
    return frames;
}

void ffmpeg_own(benchmark::State& state)
{
    const auto& path = bench_movie();
    if (path.empty()) {
        state.SkipWithError("the ffmpeg tool could not make the movie");
        return;
    }
    double total_s = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        double seconds = 0;
        const int n = ffmpeg_decode(path.string(), seconds);
        if (n != movie_frames) {
            state.SkipWithError("FFmpeg decoded another number of frames");
            return;
        }
        state.SetIterationTime(seconds);
        total_s += seconds;
        frames += n - 1;
    }
    ffmpeg_s_per_frame = total_s / static_cast<double>(frames);
    state.counters["ms_per_frame"] = 1000.0 * total_s / static_cast<double>(frames);
}

// Always one frame ahead of what the texture holds; a clip-like owner of
// the display pack's pass as well.
class next_frame_client : public qel_widget, public qel_syncmaster, public qel_effect_owner {
public:
    int get_type() override { return qel_type_clip; }
    float effect_frame() const override { return static_cast<float>(frame.load()); }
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

void movie_media(benchmark::State& state)
{
    const auto& path = bench_movie();
    if (path.empty()) {
        state.SkipWithError("the ffmpeg tool could not make the movie");
        return;
    }
    const bool display = state.range(0) != 0;
    qel_bench_effect_world world;
    qel_cached_media* m = world.manager->open_media(path.string());
    if (!m || m->getKind() != qel_media_kind::movie || !m->isYuv420()) {
        state.SkipWithError("the movie did not open as a YUV movie");
        return;
    }
    auto* movie = static_cast<qel_ffmpegmedia*>(m);
    double total_s = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        next_frame_client client;
        movie->setClient(true, &client);
        t_decoder* d = movie->client_decoder(&client);
        if (!d) {
            state.SkipWithError("no decoder thread");
            return;
        }
        // Ready at the first picture, as a clip is before it plays.
        int texture = 0;
        while (!d->has_frame())
            movie->getTexture(texture, &client, 0);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const int first = d->texture().frames_written();
        int written = first;
        const auto give_up = start + std::chrono::seconds(120);
        const qel_ptr<qel_widget> owner(&client);
        while (written - first < movie_frames - 1 && std::chrono::steady_clock::now() < give_up) {
            client.frame = written;
            texture = written;
            movie->getTexture(texture, &client, 0);
            const int now = d->texture().frames_written();
            if (display && now != written) {
                // Each new picture shown once, as the frame pass would.
                const unsigned out =
                    world.registry->apply(movie, 0, movie->getDisplayEffect(), owner, movie->width, movie->height);
                benchmark::DoNotOptimize(out);
                glFinish();
                world.manager->release_textures_of_class(qel_usage::per_frame);
            }
            written = now;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        world.registry->release_owner(&client);
        movie->setClient(false, &client);
        qel_ffmpegmedia::reap_decoders();
        if (written - first < movie_frames - 1) {
            state.SkipWithError("the movie stopped before its end");
            return;
        }
        state.ResumeTiming();
        state.SetIterationTime(seconds);
        total_s += seconds;
        frames += written - first;
    }
    const double per_frame = total_s / static_cast<double>(frames);
    state.counters["ms_per_frame"] = 1000.0 * per_frame;
    if (ffmpeg_s_per_frame > 0)
        state.counters["ratio"] = per_frame / ffmpeg_s_per_frame;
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

double load_average()
{
    std::ifstream in("/proc/loadavg");
    double one = -1;
    in >> one;
    return one;
}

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
        state.counters["load1"] = load_average();
    }
    state.SetLabel("planar to RGBA over a bare quad, target ratio 1.1");
}

}  // namespace

BENCHMARK(display_step)
    ->ArgNames({"w", "h"})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ffmpeg_own)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(movie_media)->ArgName("display")->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
