// Upload rate of BGRA frames through a stream texture, in frames per second
// (items_per_second): a worker thread writes numbered frames while the main
// thread uploads each one, as a playing movie does.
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

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// What one run needs: a working folder for the configuration, a GL context
// and the media manager whose pool the texture comes from.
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

void stream_frames(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const bool pixel_buffers = state.range(2) != 0;
    bench_world world;

    qel_streamtexture st;
    if (!pixel_buffers)
        st.disable_fences();
    st.init(width, height, true, false);
    const int bytes = st.frame_size();
    std::vector<uint8_t> frame(static_cast<size_t>(bytes));
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7);

    // The worker offers one frame at a time; the main thread takes it.
    std::atomic<int> offered{0};
    std::atomic<int> taken{0};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        int n = 0;
        while (!stop) {
            if (offered.load() != taken.load()) {
                std::this_thread::yield();
                continue;
            }
            frame[0] = static_cast<uint8_t>(n++);
            if (st.write(frame.data(), bytes, n))
                ++offered;
        }
    });

    for (auto _ : state) {
        while (offered.load() == taken.load())
            std::this_thread::yield();
        benchmark::DoNotOptimize(st.upload());
        glFinish();  // count the transfer, not only its queueing
        ++taken;
    }
    stop = true;
    worker.join();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
    state.SetLabel(pixel_buffers ? "pixel buffers" : "cpu buffer");
}

}

BENCHMARK(stream_frames)
    ->ArgNames({"width", "height", "pbo"})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 1})
    ->Args({1280, 720, 0})
    ->Args({1920, 1080, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
