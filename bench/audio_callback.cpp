// One audio stream callback with 16 emitters on each of 2 output channels,
// against the stream's block period (1024 frames at 48 kHz, 21.3 ms). The
// "of_period_pct" counter is the figure to compare: the callback's mean time
// as a share of the period, which should stay under 5 %. Only the callback is
// timed; the emitters' writes (their decoder threads' work) happen between
// callbacks, one block each, so every ring stays fed. No sound device is
// used:
//   build/bench/bench_audio_callback
#include "core/qel_configstore.h"
#include "media/qel_audiomanager.h"
#include "support/qel_test_fs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int channels = 2;
constexpr int emitters_per_channel = 16;
constexpr double rate = 48000;
constexpr size_t frames = qel_audiomanager::block_frames;

void audio_callback(benchmark::State& state)
{
    // The settings file goes into a folder of its own.
    qel_temp_dir dir;
    qel_chdir_scope cwd{dir.path()};
    qel_configref config;
    config->set_bool("/audiomanager/out/", "open_audio", false);
    qel_ref<qel_audiomanager> audio;
    audio->build_mixers(channels, rate, 0.1);

    std::vector<int16_t> tone(frames);
    for (size_t i = 0; i < frames; ++i)
        tone[i] = static_cast<int16_t>(3000 * std::sin(2 * 3.14159265 * 440 * static_cast<double>(i) / rate));
    std::vector<std::vector<int16_t>> out(channels, std::vector<int16_t>(frames));
    int16_t* buffers[channels] = {out[0].data(), out[1].data()};
    auto feed = [&] {
        for (int e = 0; e < channels * emitters_per_channel; ++e)
            audio->write_samples(static_cast<qel_audio_source>(e + 1), tone.data(), frames, e % channels, 0.8);
    };
    // Past the rings' starting silence and the fade-in.
    for (int i = 0; i < 8; ++i) {
        feed();
        audio->process_block(nullptr, buffers, channels, frames);
    }

    double total_s = 0;
    int64_t blocks = 0;
    for (auto _ : state) {
        feed();
        const auto start = std::chrono::steady_clock::now();
        audio->process_block(nullptr, buffers, channels, frames);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(out[1][frames - 1]);
        state.SetIterationTime(seconds);
        total_s += seconds;
        ++blocks;
    }
    const double period_s = static_cast<double>(frames) / rate;
    state.counters["of_period_pct"] = blocks > 0 ? 100.0 * total_s / static_cast<double>(blocks) / period_s : 0;
    state.counters["period_ms"] = period_s * 1000;
}

}  // namespace

BENCHMARK(audio_callback)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
