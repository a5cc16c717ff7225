// The still pictures' real-time DXT5 coder against libsquish's range fit,
// the fastest of libsquish's coders, on the same picture in the same run.
//
//   ours       compressDxtBands on 1, 2 or 4 worker threads;
//   reference  squish::CompressImage with kDxt5 | kColourRangeFit on the
//              calling thread.
// The two run in alternating rounds, so that load from other programs hits
// both alike; ratio is the median time of ours over the median time of the
// reference. Target: ratio at most 1 on one thread (our coder on one thread
// at least as fast as libsquish's range fit).
//   build/bench/bench_dxt
#include "media/qel_dxtthread.h"

#include <benchmark/benchmark.h>
#include <squish.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {
using bench_clock = std::chrono::steady_clock;

// A photograph-like picture: ramps, waves and some grain.
std::vector<uint8_t> picture(int w, int h)
{
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
    unsigned seed = 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = static_cast<int>((seed >> 16) & 15) - 8;
            uint8_t* px = &p[(static_cast<size_t>(y) * w + x) * 4];
            px[0] = static_cast<uint8_t>(std::clamp(255 * x / w + grain, 0, 255));
            px[1] = static_cast<uint8_t>(std::clamp(255 * y / h + grain, 0, 255));
            px[2] = static_cast<uint8_t>(std::clamp(128 + static_cast<int>(90 * std::sin((x + y) * 0.01)) + grain, 0, 255));
            px[3] = static_cast<uint8_t>(255 - 255 * x / w);
        }
    return p;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double time_ms(F&& f)
{
    const auto start = bench_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(bench_clock::now() - start).count();
}

void dxt5(benchmark::State& state)
{
    static wxInitializer toolkit;  // the workers are toolkit threads
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    const auto source = picture(w, h);
    std::vector<uint8_t> ours(static_cast<size_t>(w) * h), theirs(static_cast<size_t>(w) * h);
    const int rounds = w * h > 4000000 ? 3 : 7;
    for (auto _ : state) {
        std::vector<double> our_times, their_times;
        for (int r = 0; r < rounds; ++r) {
            our_times.push_back(time_ms([&] {
                benchmark::DoNotOptimize(
                    compressDxtBands(source.data(), ours.data(), w, h, qel_dxt_kind::dxt5, threads));
            }));
            their_times.push_back(time_ms([&] {
                squish::CompressImage(source.data(), w, h, theirs.data(), squish::kDxt5 | squish::kColourRangeFit);
            }));
        }
        state.SetIterationTime(median(our_times) / 1000.0);
        state.counters["ours_ms"] = median(our_times);
        state.counters["squish_ms"] = median(their_times);
        state.counters["ratio"] = median(our_times) / median(their_times);
    }
    state.SetLabel(threads == 1 ? "target ratio <= 1" : "");
}
}  // namespace

BENCHMARK(dxt5)
    ->ArgNames({"w", "h", "threads"})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 2})
    ->Args({1920, 1080, 4})
    ->Args({4096, 4096, 1})
    ->Args({4096, 4096, 2})
    ->Args({4096, 4096, 4})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);  // one fixed measurement of alternating rounds

BENCHMARK_MAIN();
