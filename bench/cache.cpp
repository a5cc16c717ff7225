// The media cache's two hot paths on a 1920 x 1080 frame.
//
// Upload: a cached frame is LZF-unpacked into the decode buffer and handed
// to GL still DXT-compressed (DXT1 and DXT5); the bare glTexSubImage2D of the
// same frame as BGRA runs in the same program for comparison. Each iteration
// ends with glFinish, so the driver's work is counted. Target: the cache
// path at most as slow as the bare upload.
//
// Writer: one frame through the cache writer's compressors on one thread,
// LZF included, per quality; items per second are pixels per second, and
// "promised" is the rate the compression dialog's estimate assumes.
#include "core/qel_configstore.h"
#include "media/qel_cached_media.h"
#include "media/qel_compressthread.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_media.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <liblzf/lzf.h>

#include <memory>
#include <vector>

namespace {

constexpr int w = 1920, h = 1080;

// BGRA bytes: gradients with some texture, neither flat nor noise.
std::vector<uint8_t> test_frame()
{
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(x / 8);
            p[1] = static_cast<uint8_t>(y / 5 + ((x ^ y) & 7));
            p[2] = static_cast<uint8_t>((x + y) / 12);
            p[3] = 255;
        }
    return px;
}

qel_test_gl& gl()
{
    static qel_test_gl context(64, 64);
    context.make_current();
    return context;
}

unsigned make_texture(unsigned format)
{
    unsigned t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    if (format == GL_BGRA)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2048, 2048, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    else
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, format, 2048, 2048, 0,
                               static_cast<GLsizei>(qel_cached_media::qel_dxt_size(2048, 2048, 1, format)), nullptr);
    return t;
}

void cache_upload(benchmark::State& state, bool alpha)
{
    gl();
    test_media m;
    m.setDimensions(w, h, 1, 40.0f, alpha, false);
    std::vector<uint8_t> rgba = test_frame();
    std::vector<uint8_t> dxt(m.dxt_frame_bytes);
    qel_compress_frame_dxt(m, rgba.data(), dxt.data(), 0);
    std::vector<uint8_t> packed(dxt.size() + dxt.size() / 16 + 64);
    packed.resize(lzf_compress(dxt.data(), static_cast<unsigned>(dxt.size()), packed.data(),
                               static_cast<unsigned>(packed.size())));
    const unsigned format = alpha ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    const unsigned t = make_texture(format);
    std::vector<uint8_t> decode(static_cast<size_t>(w) * h * 4);
    for (auto _ : state) {
        lzf_decompress(packed.data(), static_cast<unsigned>(packed.size()), decode.data(),
                       static_cast<unsigned>(dxt.size()));
        glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, static_cast<GLsizei>(dxt.size()),
                                  decode.data());
        glFinish();
    }
    glDeleteTextures(1, &t);
}

void BM_CacheUploadDxt1(benchmark::State& state) { cache_upload(state, false); }
void BM_CacheUploadDxt5(benchmark::State& state) { cache_upload(state, true); }

void BM_BareUploadBgra(benchmark::State& state)
{
    gl();
    const std::vector<uint8_t> frame = test_frame();
    const unsigned t = make_texture(GL_BGRA);
    for (auto _ : state) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, frame.data());
        glFinish();
    }
    glDeleteTextures(1, &t);
}

void BM_Writer(benchmark::State& state)
{
    const int quality = static_cast<int>(state.range(0));
    static const double promised[] = {5242880, 1920000, 409600, 26214400};
    test_media m;
    m.setDimensions(w, h, 1, 40.0f, false, quality == 3);
    const std::vector<uint8_t> frame = test_frame();
    std::vector<uint8_t> work(frame.size());
    std::vector<uint8_t> dxt(m.dxt_frame_bytes);
    std::vector<uint8_t> packed(frame.size() + frame.size() / 16 + 64);
    for (auto _ : state) {
        work = frame;
        const uint8_t* payload = work.data();
        size_t bytes = work.size();
        if (quality != 3) {
            for (size_t i = 0; i < work.size(); i += 4)
                std::swap(work[i], work[i + 2]);
            qel_compress_frame_dxt(m, work.data(), dxt.data(), quality);
            payload = dxt.data();
            bytes = dxt.size();
        }
        benchmark::DoNotOptimize(lzf_compress(payload, static_cast<unsigned>(bytes), packed.data(),
                                              static_cast<unsigned>(packed.size())));
    }
    state.SetItemsProcessed(state.iterations() * w * h);
    state.counters["promised"] = promised[quality];
}

}

BENCHMARK(BM_CacheUploadDxt1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheUploadDxt5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareUploadBgra)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Writer)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
