// Frame time of BGRA frames through a stream texture, against the bare upload
// it wraps, measured in the same run; and the first frames of new streams.
//
// A worker thread hands over one frame at a time and the main thread uploads
// it, as a playing movie does. Two ways are timed frame by frame, in
// alternating blocks so that load from other programs hits both alike:
//   stream     the worker writes into the stream texture, the main thread
//              calls upload();
//   reference  the worker copies into client memory, the main thread calls
//              glTexSubImage2D from it.
// A frame's time runs from the main thread's hand-back of the previous frame
// to the end of its own upload (glFinish), so it holds the worker's copy too.
// Both ways warm up untimed first; then a fixed number of frames is timed.
//
// Each frame is timed on the wall clock and in CPU time of the two threads it
// passes through: the worker's copy and the main thread's upload (Mesa's
// software driver uploads on the calling thread). The CPU time leaves out
// waits for a core and other threads, other programs' and the pixel buffer
// pool's readying in the background alike, so it stays readable while other
// programs load the machine; the wall time shows what load does.
//
// The run is repeated (5 times); the aggregates give the mean, median,
// spread and highest of each column over the repetitions.
//
// Columns: Time is the stream's median wall time per frame, reference_ms the
// reference's; ratio is the median over the pairs of neighbouring blocks of
// reference / stream (1: as fast as the bare upload), so that load changing
// during the run cancels out, and ratio_q1 and ratio_q3 are its quartiles
// (the noise); cpu_ms, reference_cpu_ms, ratio_cpu, ratio_cpu_q1 and
// ratio_cpu_q3 the same in CPU time.
//
// New streams come first, each with its own worker, timed from its first
// frame on (a movie starting); each is compared with its own median:
//   first_x, first_cpu_x    the first frame of the first stream of the size
//                           (the program saw no stream of it before);
//   new_worst_x, new_worst_cpu_x    the slowest frame of any new stream;
//   slow_first10, slow_later    frames above three times their stream's
//                           median among the first ten of each stream and
//                           among the rest (load from other programs lands
//                           anywhere, a hitch of the stream in the first
//                           frames); slow_cpu_* the same in CPU time;
//   init_first_ms           init of the first stream of the size;
//   init_seen_ms            the longest init of the later streams of it;
//   init_other_ms           the longest init of streams of other sizes seen
//                           for the first time (a few pixels narrower each).
// orphaned counts the pixel buffers the timed stream had to give fresh
// storage because the driver could still be reading them.
#include "qel_bench_world.h"
#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "media/qel_mediamanager.h"
#include "media/qel_memorypool.h"
#include "media/qel_streamtexture.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_gl.h"
#include "media/qel_media_globals.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int warm_up_frames = 20;
constexpr int block_frames = 5;
constexpr int rounds = 100;         // blocks of each way timed
constexpr int seen_streams = 5;     // later streams of the size
constexpr int other_sizes = 3;      // streams of sizes seen for the first time
constexpr int new_stream_frames = 30;
constexpr size_t first_frames = 10;  // where a new stream's hitch would show
constexpr int repetitions = 5;

using bench_clock = std::chrono::steady_clock;

double thread_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A worker that produces frame n (produce(n) true when it was taken) each
// time the main thread has handed the previous one back. The two sides sleep
// on a condition variable rather than spin, so that waiting threads do not
// take the cores the measured work needs.
class frame_feeder {
public:
    explicit frame_feeder(std::function<bool(int)> produce)
        : produce_(std::move(produce)), worker_([this] { run(); })
    {
    }
    ~frame_feeder()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }
    // Waits for the next frame; the worker's CPU time for it, in ms.
    double wait_for_frame()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return ready_; });
        return frame_cpu_ms_;
    }
    void hand_back()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ready_ = false;
        }
        wake_.notify_all();
    }

private:
    void run()
    {
        double cpu_ms = 0.0;  // this frame's, dropped tries included
        for (int n = 0;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || !ready_; });
                if (stop_)
                    return;
            }
            const double start = thread_cpu_ms();
            const bool taken = produce_(n);
            cpu_ms += thread_cpu_ms() - start;
            if (!taken)
                continue;  // dropped: offer it again
            ++n;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ready_ = true;
                frame_cpu_ms_ = std::exchange(cpu_ms, 0.0);
            }
            wake_.notify_all();
        }
    }

    std::function<bool(int)> produce_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ready_ = false;  // a produced frame waits for the main thread
    bool stop_ = false;
    double frame_cpu_ms_ = 0.0;  // the waiting frame's
    std::thread worker_;  // last: starts once the rest exists
};

// Per-frame times in milliseconds: on the wall clock, and in CPU time of the
// worker and the main thread.
struct frame_times {
    std::vector<double> wall, cpu;
};

// Runs `count` frames through `feeder` and `upload`; appends each frame's
// times to `times` (nothing when times is null).
void run_frames(frame_feeder& feeder, const std::function<void()>& upload, int count, frame_times* times)
{
    for (int i = 0; i < count; ++i) {
        const auto start = bench_clock::now();
        const double cpu_start = thread_cpu_ms();
        const double worker_cpu = feeder.wait_for_frame();
        upload();
        glFinish();  // count the transfer, not only its queueing
        feeder.hand_back();
        if (times) {
            times->wall.push_back(std::chrono::duration<double, std::milli>(bench_clock::now() - start).count());
            times->cpu.push_back(thread_cpu_ms() - cpu_start + worker_cpu);
        }
    }
}

double quantile(std::vector<double> v, double q)
{
    const auto at = static_cast<long>(q * static_cast<double>(v.size() - 1) + 0.5);
    std::nth_element(v.begin(), v.begin() + at, v.end());
    return v[static_cast<size_t>(at)];
}

double median(const std::vector<double>& v)
{
    return quantile(v, 0.5);
}

double elapsed_ms(bench_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(bench_clock::now() - since).count();
}

// What the new streams showed, each frame against its own stream's median.
struct new_stream_figures {
    double first_x = 0, first_cpu_x = 0;  // frame 0 of the first stream of the size
    double worst_x = 0, worst_cpu_x = 0;
    int slow_first = 0, slow_later = 0;  // above three times the median, wall
    int slow_cpu_first = 0, slow_cpu_later = 0;

    void add(const frame_times& t, bool first_of_size)
    {
        const double wall = median(t.wall);
        const double cpu = median(t.cpu);
        if (first_of_size) {
            first_x = t.wall[0] / wall;
            first_cpu_x = t.cpu[0] / cpu;
        }
        for (size_t i = 0; i < t.wall.size(); ++i) {
            worst_x = std::max(worst_x, t.wall[i] / wall);
            worst_cpu_x = std::max(worst_cpu_x, t.cpu[i] / cpu);
            if (t.wall[i] > 3 * wall)
                ++(i < first_frames ? slow_first : slow_later);
            if (t.cpu[i] > 3 * cpu)
                ++(i < first_frames ? slow_cpu_first : slow_cpu_later);
        }
    }
};

void stream_frames(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const bool pixel_buffers = state.range(2) != 0;
    qel_bench_world world;

    const int bytes = 4 * width * height;
    // Read by every worker, written by none.
    std::vector<uint8_t> frame(static_cast<size_t>(bytes));
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7);
    auto make_stream = [&](int w) {
        auto st = std::make_unique<qel_streamtexture>();
        if (!pixel_buffers)
            st->disable_fences();
        st->init(w, height, true, false);
        return st;
    };

    for (auto _ : state) {
        // Fresh streams first, each with its own worker, timed from their
        // first frame on: a movie starting. The first of the size, later ones
        // of it, then a few sizes seen for the first time.
        new_stream_figures fresh_figures;
        double init_first_ms = 0, init_seen_ms = 0, init_other_ms = 0;
        for (int s = 0; s < 1 + seen_streams + other_sizes; ++s) {
            const bool other = s > seen_streams;
            const int w = other ? width - 16 * (s - seen_streams) : width;
            const auto made = bench_clock::now();
            auto fresh = make_stream(w);
            const double init_ms = elapsed_ms(made);
            double& slot = s == 0 ? init_first_ms : other ? init_other_ms : init_seen_ms;
            slot = std::max(slot, init_ms);
            frame_feeder fresh_worker([&](int n) { return fresh->write(frame.data(), 4 * w * height, n) != 0; });
            frame_times times;
            run_frames(fresh_worker, [&] { benchmark::DoNotOptimize(fresh->upload()); }, new_stream_frames, &times);
            fresh_figures.add(times, s == 0 || other);
        }
        // The bare way: client memory straight into a texture of the kind the
        // stream texture takes from the pool.
        std::vector<uint8_t> client(static_cast<size_t>(bytes));
        unsigned reference_texture =
            world.manager->get_texture(width, height, qel_usage::held, qel_texture_type::raw, GL_BGRA);
        frame_feeder reference_worker([&](int) {
            std::memcpy(client.data(), frame.data(), client.size());
            return true;
        });
        auto reference_upload = [&] {
            glBindTexture(GL_TEXTURE_2D, reference_texture);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, client.data());
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        };

        auto st = make_stream(width);
        frame_feeder stream_worker([&](int n) { return st->write(frame.data(), bytes, n) != 0; });
        auto stream_upload = [&] { benchmark::DoNotOptimize(st->upload()); };

        run_frames(stream_worker, stream_upload, warm_up_frames, nullptr);
        run_frames(reference_worker, reference_upload, warm_up_frames, nullptr);
        frame_times stream_times, reference_times;
        std::vector<double> block_ratios, block_cpu_ratios;
        for (int r = 0; r < rounds; ++r) {
            // The first frame of a block was copied while the other way ran:
            // untimed.
            frame_times stream_block, reference_block;
            run_frames(stream_worker, stream_upload, 1, nullptr);
            run_frames(stream_worker, stream_upload, block_frames, &stream_block);
            run_frames(reference_worker, reference_upload, 1, nullptr);
            run_frames(reference_worker, reference_upload, block_frames, &reference_block);
            // Neighbouring blocks met the same load: compare them pairwise.
            block_ratios.push_back(median(reference_block.wall) / median(stream_block.wall));
            block_cpu_ratios.push_back(median(reference_block.cpu) / median(stream_block.cpu));
            for (auto [from, to] : {std::pair{&stream_block, &stream_times}, {&reference_block, &reference_times}}) {
                to->wall.insert(to->wall.end(), from->wall.begin(), from->wall.end());
                to->cpu.insert(to->cpu.end(), from->cpu.begin(), from->cpu.end());
            }
        }

        world.manager->release_texture(reference_texture);

        const double stream_wall = median(stream_times.wall);
        state.SetIterationTime(stream_wall / 1000.0);
        state.counters["reference_ms"] = median(reference_times.wall);
        state.counters["ratio"] = median(block_ratios);
        state.counters["ratio_q1"] = quantile(block_ratios, 0.25);
        state.counters["ratio_q3"] = quantile(block_ratios, 0.75);
        state.counters["cpu_ms"] = median(stream_times.cpu);
        state.counters["reference_cpu_ms"] = median(reference_times.cpu);
        state.counters["ratio_cpu"] = median(block_cpu_ratios);
        state.counters["ratio_cpu_q1"] = quantile(block_cpu_ratios, 0.25);
        state.counters["ratio_cpu_q3"] = quantile(block_cpu_ratios, 0.75);
        state.counters["first_x"] = fresh_figures.first_x;
        state.counters["first_cpu_x"] = fresh_figures.first_cpu_x;
        state.counters["new_worst_x"] = fresh_figures.worst_x;
        state.counters["new_worst_cpu_x"] = fresh_figures.worst_cpu_x;
        state.counters["slow_first10"] = fresh_figures.slow_first;
        state.counters["slow_later"] = fresh_figures.slow_later;
        state.counters["slow_cpu_first10"] = fresh_figures.slow_cpu_first;
        state.counters["slow_cpu_later"] = fresh_figures.slow_cpu_later;
        state.counters["init_first_ms"] = init_first_ms;
        state.counters["init_seen_ms"] = init_seen_ms;
        state.counters["init_other_ms"] = init_other_ms;
        state.counters["dropped"] = st->frames_dropped();
        state.counters["orphaned"] = st->buffers_orphaned();
    }
    state.SetLabel(pixel_buffers ? "pixel buffers" : "cpu buffer");
}

}

BENCHMARK(stream_frames)
    ->ArgNames({"width", "height", "pbo"})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 1})
    ->Args({1280, 720, 0})
    ->Args({1920, 1080, 0})
    ->Iterations(1)  // one fixed measurement; the frame counts are above
    ->Repetitions(repetitions)
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
