// Timing helpers shared by the GL benchmarks.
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

// A measured way and its reference timed in alternating blocks of frames,
// so that load from other programs hits both alike; ratios holds measured /
// reference of each neighbouring block pair's medians.
struct qel_bench_block_times {
    std::vector<double> measured, reference, ratios;
};

inline qel_bench_block_times qel_bench_time_alternating(int warm_up_frames, int block_frames, int rounds,
                                                        const std::function<void()>& measured,
                                                        const std::function<void()>& reference)
{
    qel_bench_time_gl_frames(warm_up_frames, measured);
    qel_bench_time_gl_frames(warm_up_frames, reference);
    qel_bench_block_times t;
    for (int r = 0; r < rounds; ++r) {
        const std::vector<double> m = qel_bench_time_gl_frames(block_frames, measured);
        const std::vector<double> b = qel_bench_time_gl_frames(block_frames, reference);
        t.ratios.push_back(qel_bench_median(m) / qel_bench_median(b));
        t.measured.insert(t.measured.end(), m.begin(), m.end());
        t.reference.insert(t.reference.end(), b.begin(), b.end());
    }
    return t;
}

// The bare reference draw: the texture over the whole viewport with the
// fixed pipeline (no shader), (s, t) its far texture corner.
inline void qel_bench_draw_textured_quad(GLuint texture, float s, float t)
{
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(s, 0);
    glVertex2f(1, -1);
    glTexCoord2f(s, t);
    glVertex2f(1, 1);
    glTexCoord2f(0, t);
    glVertex2f(-1, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}
