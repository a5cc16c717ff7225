// Frame time of BGRA frames through a stream texture, against the bare upload
// it wraps, measured in the same run.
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
// Each frame is timed on the wall clock and in CPU time of the whole process
// (all threads, the driver's too); the CPU time leaves out waits for a core,
// so it stays readable while other programs load the machine.
//
// Columns: Time is the stream's median wall time per frame, reference_ms the
// reference's; ratio is the median over the pairs of neighbouring blocks of
// reference / stream (1: as fast as the bare upload), so that load changing
// during the run cancels out; cpu_ms, reference_cpu_ms and ratio_cpu the same
// in CPU time.
// new_worst_x is the slowest of the first frames of freshly made streams (a
// movie starting) against the stream's median, new_worst_cpu_x the same in
// CPU time. slow_first10 counts the frames among the first ten of each new
// stream above three times the median, slow_later those among the rest
// (load from other programs lands anywhere, a hitch of the stream in the
// first frames); slow_cpu_* the same in CPU time. init_worst_ms is the longest
// init of the new streams (not a frame: it runs when the stream is made).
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
constexpr int rounds = 60;          // blocks of each way timed
constexpr int new_streams = 6;      // fresh streams made
constexpr int new_stream_frames = 30;
constexpr size_t first_frames = 10;  // where a new stream's hitch would show

using bench_clock = std::chrono::steady_clock;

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
    void wait_for_frame()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return ready_; });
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
        for (int n = 0;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || !ready_; });
                if (stop_)
                    return;
            }
            if (!produce_(n))
                continue;  // dropped: offer it again
            ++n;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ready_ = true;
            }
            wake_.notify_all();
        }
    }

    std::function<bool(int)> produce_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ready_ = false;  // a produced frame waits for the main thread
    bool stop_ = false;
    std::thread worker_;  // last: starts once the rest exists
};

// Per-frame times in milliseconds: on the wall clock, and the CPU time of the
// whole process (every thread, the driver's too). The CPU time leaves out
// the time threads wait for a core, so it stays readable on a loaded machine.
struct frame_times {
    std::vector<double> wall, cpu;
};

double process_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Runs `count` frames through `feeder` and `upload`; appends each frame's
// times to `times` (nothing when times is null).
void run_frames(frame_feeder& feeder, const std::function<void()>& upload, int count, frame_times* times)
{
    for (int i = 0; i < count; ++i) {
        const auto start = bench_clock::now();
        const double cpu_start = process_cpu_ms();
        feeder.wait_for_frame();
        upload();
        glFinish();  // count the transfer, not only its queueing
        feeder.hand_back();
        if (times) {
            times->wall.push_back(std::chrono::duration<double, std::milli>(bench_clock::now() - start).count());
            times->cpu.push_back(process_cpu_ms() - cpu_start);
        }
    }
}

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Frames of new streams slower than three times `typical`: those among the
// first ten of each stream and those among the rest.
std::pair<int, int> slow_frames(const std::vector<double>& times, double typical)
{
    int first = 0, later = 0;
    for (size_t i = 0; i < times.size(); ++i)
        if (times[i] > 3 * typical)
            ++(i % new_stream_frames < first_frames ? first : later);
    return {first, later};
}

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
    auto make_stream = [&] {
        auto st = std::make_unique<qel_streamtexture>();
        if (!pixel_buffers)
            st->disable_fences();
        st->init(width, height, true, false);
        return st;
    };

    for (auto _ : state) {
        // Fresh streams first, each with its own worker, timed from their
        // first frame on: a movie starting.
        frame_times new_frames;
        std::vector<double> init_ms;
        for (int s = 0; s < new_streams; ++s) {
            const auto made = bench_clock::now();
            auto fresh = make_stream();
            init_ms.push_back(std::chrono::duration<double, std::milli>(bench_clock::now() - made).count());
            frame_feeder fresh_worker([&](int n) { return fresh->write(frame.data(), bytes, n) != 0; });
            run_frames(fresh_worker, [&] { benchmark::DoNotOptimize(fresh->upload()); }, new_stream_frames,
                       &new_frames);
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

        auto st = make_stream();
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
        const double stream_cpu = median(stream_times.cpu);
        const double reference_wall = median(reference_times.wall);
        const double reference_cpu = median(reference_times.cpu);
        state.SetIterationTime(stream_wall / 1000.0);
        state.counters["reference_ms"] = reference_wall;
        state.counters["ratio"] = median(block_ratios);
        state.counters["cpu_ms"] = stream_cpu;
        state.counters["reference_cpu_ms"] = reference_cpu;
        state.counters["ratio_cpu"] = median(block_cpu_ratios);
        state.counters["new_worst_x"] =
            *std::max_element(new_frames.wall.begin(), new_frames.wall.end()) / stream_wall;
        state.counters["new_worst_cpu_x"] =
            *std::max_element(new_frames.cpu.begin(), new_frames.cpu.end()) / stream_cpu;
        const auto [slow_first, slow_later] = slow_frames(new_frames.wall, stream_wall);
        state.counters["slow_first10"] = slow_first;
        state.counters["slow_later"] = slow_later;
        const auto [slow_cpu_first, slow_cpu_later] = slow_frames(new_frames.cpu, stream_cpu);
        state.counters["slow_cpu_first10"] = slow_cpu_first;
        state.counters["slow_cpu_later"] = slow_cpu_later;
        state.counters["init_worst_ms"] = *std::max_element(init_ms.begin(), init_ms.end());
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
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
