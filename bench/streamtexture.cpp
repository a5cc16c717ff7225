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
// Columns: Time is the stream's median frame time; reference_ms the
// reference's; ratio = reference / stream of the medians (1 is as fast as the
// bare upload), ratio_mean the same of the means. new_worst_ms is the slowest
// of the first frames of freshly made streams (a movie starting), new_worst_x
// that frame against the stream's median; init_worst_ms the longest init of
// those streams (not a frame: it runs when the stream is made). orphaned
// counts the pixel buffers the timed stream had to give fresh storage
// because the driver could still be reading them.
#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "media/qel_mediamanager.h"
#include "media/qel_memorypool.h"
#include "media/qel_streamtexture.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_gl.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace {

constexpr int warm_up_frames = 20;
constexpr int block_frames = 20;
constexpr int rounds = 8;           // blocks of each way timed
constexpr int new_streams = 6;      // fresh streams made
constexpr int new_stream_frames = 30;

using bench_clock = std::chrono::steady_clock;

// What one run needs: a working folder for the configuration, a GL context
// and the media manager whose pool the textures come from.
struct bench_world {
    wxInitializer wx;  // the manager asks the platform for its free memory
    qel_temp_dir dir;
    qel_chdir_scope cwd{dir.path()};
    qel_configref config;
    qel_poolref memory;
    qel_test_gl gl{64, 64};
    std::unique_ptr<qel_mediamanager> manager = std::make_unique<qel_mediamanager>();
    bench_world() { g_mediamanager = manager.get(); }
    ~bench_world()
    {
        g_mediamanager = nullptr;
        manager.reset();
    }
};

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

// Runs `count` frames through `feeder` and `upload`; appends each frame's
// time in milliseconds to `times` (nothing when times is null).
void run_frames(frame_feeder& feeder, const std::function<void()>& upload, int count, std::vector<double>* times)
{
    for (int i = 0; i < count; ++i) {
        const auto start = bench_clock::now();
        feeder.wait_for_frame();
        upload();
        glFinish();  // count the transfer, not only its queueing
        feeder.hand_back();
        if (times)
            times->push_back(std::chrono::duration<double, std::milli>(bench_clock::now() - start).count());
    }
}

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

double mean(const std::vector<double>& v)
{
    return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

void stream_frames(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const bool pixel_buffers = state.range(2) != 0;
    bench_world world;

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
        std::vector<double> new_ms, init_ms;
        for (int s = 0; s < new_streams; ++s) {
            const auto made = bench_clock::now();
            auto fresh = make_stream();
            init_ms.push_back(std::chrono::duration<double, std::milli>(bench_clock::now() - made).count());
            frame_feeder fresh_worker([&](int n) {
                    return fresh->write(frame.data(), bytes, n) != 0;
            });
            run_frames(fresh_worker, [&] { benchmark::DoNotOptimize(fresh->upload()); }, new_stream_frames,
                       &new_ms);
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
        frame_feeder stream_worker([&](int n) {
            return st->write(frame.data(), bytes, n) != 0;
        });
        auto stream_upload = [&] { benchmark::DoNotOptimize(st->upload()); };

        run_frames(stream_worker, stream_upload, warm_up_frames, nullptr);
        run_frames(reference_worker, reference_upload, warm_up_frames, nullptr);
        std::vector<double> stream_ms, reference_ms;
        for (int r = 0; r < rounds; ++r) {
            run_frames(stream_worker, stream_upload, block_frames, &stream_ms);
            run_frames(reference_worker, reference_upload, block_frames, &reference_ms);
        }

        world.manager->release_texture(reference_texture);

        const double stream_median = median(stream_ms);
        const double reference_median = median(reference_ms);
        const double worst_new = *std::max_element(new_ms.begin(), new_ms.end());
        state.SetIterationTime(stream_median / 1000.0);
        state.counters["reference_ms"] = reference_median;
        state.counters["ratio"] = reference_median / stream_median;
        state.counters["ratio_mean"] = mean(reference_ms) / mean(stream_ms);
        state.counters["new_worst_ms"] = worst_new;
        state.counters["new_worst_x"] = worst_new / stream_median;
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
