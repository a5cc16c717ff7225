// Timing helpers shared by the benchmarks.
#pragma once
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

// The middle value (the upper one of an even count); 0 for none.
inline double qel_bench_median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Milliseconds of each of count calls of frame, each finished with glFinish.
inline std::vector<double> qel_bench_time_gl_frames(int count, const std::function<void()>& frame)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        glFinish();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return times;
}
