// Stream textures: frames written on a worker thread reach the texture the
// main thread draws, byte for byte, on the pixel-buffer path and the CPU path.
#include "media/qel_mediamanager.h"
#include "media/qel_memorypool.h"
#include "media/qel_ringstreamtexture.h"
#include "media/qel_streamtexture.h"
#include "support/qel_test_media.h"
#include "support/qel_test_gl.h"
#include "media/qel_media_globals.h"

#include <GL/glew.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

// The bytes of frame n: every byte depends on the frame and its position.
std::vector<uint8_t> numbered_frame(int n, size_t bytes)
{
    std::vector<uint8_t> f(bytes);
    for (size_t i = 0; i < bytes; ++i)
        f[i] = static_cast<uint8_t>(i * 7 + n * 13 + (i >> 9));
    return f;
}

class StreamTexture : public media_gl_test {
protected:
    void SetUp() override
    {
        media_gl_test::SetUp();
        // Stream textures take their textures from the program's manager.
        g_mediamanager = manager.get();
    }
    void TearDown() override
    {
        g_mediamanager = nullptr;
        media_gl_test::TearDown();
    }

    // The first `rows` rows of a texture, `row_bytes` each, tightly packed.
    std::vector<uint8_t> read_texture(unsigned texture, int row_bytes, int rows, bool alpha)
    {
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        const int bpp = alpha ? 4 : 3;
        std::vector<uint8_t> all(static_cast<size_t>(w) * h * bpp);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, alpha ? GL_BGRA : GL_BGR, GL_UNSIGNED_BYTE, all.data());
        std::vector<uint8_t> out;
        for (int y = 0; y < rows; ++y)
            out.insert(out.end(), all.begin() + static_cast<long>(y) * w * bpp,
                       all.begin() + static_cast<long>(y) * w * bpp + row_bytes);
        return out;
    }

    // A worker writes `count` numbered frames, one at a time; after each the
    // main thread uploads and reads the texture back. Returns the frames whose
    // read-back differed. before_upload(n), when given, runs on the main
    // thread before frame n is uploaded.
    std::vector<int> stream(qel_streamtexture& st, int count, bool alpha,
                            const std::function<void(int)>& before_upload = {})
    {
        const int bytes = st.frame_size();
        std::atomic<int> written{-1};
        std::atomic<int> checked{-1};
        std::thread worker([&] {
            for (int n = 0; n < count; ++n) {
                while (checked.load() != n - 1)
                    std::this_thread::yield();
                const auto frame = numbered_frame(n, static_cast<size_t>(bytes));
                while (st.write(frame.data(), bytes, n) == 0) {
                }
                written = n;
            }
        });
        std::vector<int> wrong;
        for (int n = 0; n < count; ++n) {
            while (written.load() != n)
                std::this_thread::yield();
            if (before_upload)
                before_upload(n);
            const unsigned texture = st.upload();
            const auto back = read_texture(texture, st.width() * (alpha ? 4 : 3), st.height(), alpha);
            if (back != numbered_frame(n, static_cast<size_t>(bytes)))
                wrong.push_back(n);
            glFinish();  // the upload's fence has passed before the next one
            checked = n;
        }
        worker.join();
        return wrong;
    }
};

TEST_F(StreamTexture, WorkerFramesArriveThroughFencedPixelBuffers)
{
    qel_streamtexture st;
    ASSERT_TRUE(st.uses_fences());  // Mesa offers ARB_sync
    EXPECT_EQ(st.upload(), 0u);     // no size yet
    st.init(320, 240, true, false);
    EXPECT_EQ(st.upload(), manager->null_texture());  // nothing written yet
    EXPECT_TRUE(st.has_cpu_buffer());
    EXPECT_EQ(stream(st, 12, true), std::vector<int>{});
    EXPECT_FALSE(st.has_cpu_buffer());  // the first upload went to pixel buffers
    EXPECT_EQ(st.frames_written(), 12);
    EXPECT_EQ(st.frames_dropped(), 0);
}

TEST_F(StreamTexture, ReusedAndFreshPixelBuffersCarryEveryFrameExactly)
{
    // A buffer whose upload has passed its fence is refilled as it is; one the
    // driver may still read gets fresh storage. Frames alternate between the
    // two buffers, and the paths may change from frame to frame.
    struct row {
        const char* name;
        bool alpha;
        std::function<bool(int)> busy;  // fences taken as not passed before frame n
    };
    const row rows[] = {
        {"fences pass", true, [](int) { return false; }},
        {"fences pass, 3 bytes a pixel", false, [](int) { return false; }},
        {"driver always busy", true, [](int) { return true; }},
        {"busy every third frame", true, [](int n) { return n % 3 == 1; }},
        {"busy every other frame, 3 bytes a pixel", false, [](int n) { return n % 2 == 0; }},
    };
    constexpr int frames = 40;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        qel_streamtexture st;
        st.init(98, 50, r.alpha, false);  // rows not 4-aligned with 3 bytes
        int busy_swaps = 0;
        EXPECT_EQ(stream(st, frames, r.alpha,
                         [&](int n) {
                             st.assume_busy_fences(r.busy(n));
                             // The first frame goes through the CPU buffer;
                             // every later one swaps the pixel buffers.
                             busy_swaps += n > 0 && r.busy(n);
                         }),
                  std::vector<int>{});
        EXPECT_EQ(st.frames_written(), frames);
        EXPECT_EQ(st.buffers_orphaned(), busy_swaps);
    }
}

TEST_F(StreamTexture, WithoutFencesEveryFrameTakesTheCpuPath)
{
    qel_streamtexture st;
    st.disable_fences();
    st.init(200, 100, false, false);  // 3 bytes a pixel, rows not 4-aligned
    EXPECT_EQ(stream(st, 6, false), std::vector<int>{});
    EXPECT_TRUE(st.has_cpu_buffer());
}

TEST_F(StreamTexture, YuvFramesFillTheFirstRowsWithinTheBuffer)
{
    qel_streamtexture st;
    st.init(640, 480, true, true);
    EXPECT_EQ(st.width(), 640);
    EXPECT_EQ(st.height(), 240);
    EXPECT_EQ(st.frame_size(), 614400);
    const auto planar = numbered_frame(3, 460800);
    ASSERT_EQ(st.write(planar.data(), 460800, 0), 1);
    const auto back = read_texture(st.upload(), 640 * 4, 240, true);
    EXPECT_TRUE(std::equal(planar.begin(), planar.end(), back.begin()));

    // Small heights leave fewer rows than the planar frame needs; the
    // buffers hold the whole planar frame.
    struct row { int height, rows; };
    for (row r : {row{20, 8}, row{31, 8}, row{15, 0}}) {
        qel_streamtexture small;
        small.init(64, r.height, false, true);
        EXPECT_EQ(small.height(), r.rows) << r.height;
        EXPECT_GE(small.buffer_size(), 64 * r.height * 3 / 2) << r.height;
        const auto yuv = numbered_frame(1, static_cast<size_t>(64 * r.height * 3 / 2));
        EXPECT_EQ(small.write(yuv.data(), static_cast<int>(yuv.size()), 0), 1) << r.height;
    }
}

TEST_F(StreamTexture, ALongerWriteIsCutToTheBuffer)
{
    qel_streamtexture st;
    st.init(16, 16, true, false);
    const auto frame = numbered_frame(5, 16 * 16 * 4 * 3);
    ASSERT_EQ(st.write(frame.data(), static_cast<int>(frame.size()), 0), 1);
    const auto back = read_texture(st.upload(), 16 * 4, 16, true);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), frame.begin()));
}

TEST_F(StreamTexture, RingWithOneFrameKeepsOneTexture)
{
    qel_ringstreamtexture ring;
    ring.init(32, 32, true, false);
    unsigned first = 0;
    for (int n = 0; n < 4; ++n) {
        const auto frame = numbered_frame(n, 32 * 32 * 4);
        ASSERT_EQ(ring.write(frame.data(), 0, n), 1);
        const unsigned t = ring.get_frame_texture(n == 0 ? 0 : 17, 0);
        if (n == 0)
            first = t;
        EXPECT_EQ(t, first);
        EXPECT_EQ(read_texture(t, 32 * 4, 32, true), frame) << n;
    }
    EXPECT_EQ(ring.keep(), 1);
}

TEST_F(StreamTexture, RingKeepsAsManyFramesAsTheFurthestNeighbourAsked)
{
    qel_ringstreamtexture ring;
    ring.init(32, 32, true, false);
    const int bytes = 32 * 32 * 4;
    std::vector<unsigned> textures;
    for (int n = 0; n < 5; ++n) {
        qel_clock_ms = n * 40;
        const auto frame = numbered_frame(n, static_cast<size_t>(bytes));
        ASSERT_EQ(ring.write(frame.data(), bytes, n), 1) << n;
        textures.push_back(ring.get_frame_texture(n, -2));
        EXPECT_EQ(read_texture(textures.back(), 32 * 4, 32, true), frame) << n;
    }
    EXPECT_EQ(ring.keep(), 3);
    // Frames 2 to 4 have textures of their own, with their own pictures.
    const unsigned t2 = ring.get_frame_texture(2, -2);  // evicts the oldest beyond three
    EXPECT_EQ(ring.kept_frames(), 3u);
    EXPECT_EQ(t2, textures[2]);
    EXPECT_EQ(read_texture(t2, 32 * 4, 32, true), numbered_frame(2, bytes));
    EXPECT_EQ(read_texture(ring.get_frame_texture(4, -2), 32 * 4, 32, true), numbered_frame(4, bytes));
    // A frame no longer kept: the texture handed out last.
    EXPECT_EQ(ring.get_frame_texture(0, -2), textures[4]);
}

TEST_F(StreamTexture, RingWriterWaitsForThePreviousFrameToBeTaken)
{
    qel_ringstreamtexture ring;
    ring.init(8, 8, true, false);
    ring.get_frame_texture(0, -1);  // keep 2
    const auto frame = numbered_frame(0, 8 * 8 * 4);
    ASSERT_EQ(ring.write(frame.data(), 0, 0), 1);
    // Nobody takes frame 0: the next write gives up.
    EXPECT_EQ(ring.write(frame.data(), 0, 1), 0);
}

}
