// The audio analyser's work per input block against the block period (1024
// samples at 48 kHz, 21.3 ms): the generator panel's callback with 16
// channels (transform, bands, levels, and the tempo detector's feed). The
// "of_period_pct" counter should stay under 2 %. Beside it, fft_double
// against FFTW's 1024-point complex transform (when FFTW is installed; the
// goal is at most 3 times FFTW's time):
//   build/bench/bench_analyser
#include "control/qel_fft.h"
#include "control/qel_linksunten.h"
#include "core/qel_configstore.h"
#include "widgets/qel_widget_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#ifdef QEL_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {
constexpr int n = 1024;
constexpr double rate = 48000;

std::vector<int16_t> tone()
{
    std::vector<int16_t> samples(n);
    for (int i = 0; i < n; ++i)
        samples[static_cast<size_t>(i)] =
            static_cast<int16_t>(6000 * std::sin(2 * M_PI * 1000 * i / rate) + 2000 * std::sin(2 * M_PI * 90 * i / rate));
    return samples;
}

void analyser_block(benchmark::State& state)
{
    registry_fixture registry;
    {
        qel_configref config;
        config->set_bool("/generators/", "openaudioanalyzer", true);
        config->set_int("/generators/", "audiocontrols", 16);
    }
    qel_linksunten panel;
    const std::vector<int16_t> samples = tone();
    double total_s = 0;
    int64_t blocks = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        qel_linksunten::audio_callback(samples.data(), samples.size());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total_s += seconds;
        ++blocks;
    }
    const double period_s = n / rate;
    state.counters["of_period_pct"] = blocks ? 100.0 * total_s / blocks / period_s : 0.0;
}
BENCHMARK(analyser_block)->UseManualTime()->Unit(benchmark::kMicrosecond);

void fft_double_1024(benchmark::State& state)
{
    std::vector<double> re(n), im(n), out_re(n), out_im(n);
    const std::vector<int16_t> samples = tone();
    for (int i = 0; i < n; ++i)
        re[static_cast<size_t>(i)] = samples[static_cast<size_t>(i)];
    for (auto _ : state) {
        fft_double(n, false, re.data(), im.data(), out_re.data(), out_im.data());
        benchmark::DoNotOptimize(out_re[1]);
    }
}
BENCHMARK(fft_double_1024)->Unit(benchmark::kMicrosecond);

#ifdef QEL_HAVE_FFTW
void fftw_1024(benchmark::State& state)
{
    fftw_complex* in = fftw_alloc_complex(n);
    fftw_complex* out = fftw_alloc_complex(n);
    fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_BACKWARD, FFTW_MEASURE);
    const std::vector<int16_t> samples = tone();
    for (int i = 0; i < n; ++i) {
        in[i][0] = samples[static_cast<size_t>(i)];
        in[i][1] = 0;
    }
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(out[1][0]);
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}
BENCHMARK(fftw_1024)->Unit(benchmark::kMicrosecond);
#endif
}

BENCHMARK_MAIN();
