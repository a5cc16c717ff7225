// Stream textures: frames written on a worker thread reach the texture the
// main thread draws, byte for byte, on the pixel-buffer path and the CPU path;
// the pixel buffers are pooled by size across streams, within bounds.
#include "media/qel_mediamanager.h"
#include "media/qel_memorypool.h"
#include "media/qel_cached_media.h"
#include "media/qel_ringstreamtexture.h"
#include "media/qel_streamtexture.h"
#include "support/qel_test_media.h"
#include "support/qel_test_gl.h"
#include "media/qel_media_globals.h"

#include <GL/glew.h>

#include <atomic>
#include <functional>
#include <climits>
#include <string>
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

// Stream textures take their textures from the program's manager.
class StreamTexture : public media_published_test {
protected:
    void SetUp() override
    {
        media_published_test::SetUp();
        if (IsSkipped())
            return;
        can_pin = buffers().pins_memory();
    }

    qel_pixelbufferpool& buffers() { return manager->pixel_buffers(); }

    // The pool holds a free pair of `bytes` per buffer, as after a stream of
    // that size ended.
    void ready_pixel_buffers(size_t bytes)
    {
        qel_pixelbuffer_pair pair;
        if (buffers().take(bytes, pair))
            buffers().give_back(pair, nullptr);
        else
            buffers().settle();
    }

    // No pairs left but those streams hold, none on the way.
    void empty_pixel_buffers()
    {
        buffers().settle();
        buffers().purge_free();
    }

    // The ways the pool can give new pairs storage on this driver.
    std::vector<bool> pin_rows() const { return can_pin ? std::vector<bool>{true, false} : std::vector<bool>{false}; }

    bool can_pin = false;  // the driver reads pixel buffers from our memory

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
    // A size the pool has no pair for. With pinned memory the frames take the
    // CPU buffer until the pool has readied a pair in the background (made
    // sure of here before frame 3, though it may be sooner), then the pixel
    // buffers; with driver storage the pair is made with the stream.
    EXPECT_TRUE(can_pin);  // Mesa offers AMD_pinned_memory
    for (bool pinned : pin_rows()) {
        SCOPED_TRACE(pinned ? "pinned memory" : "driver storage");
        buffers().set_pin_memory(pinned);
        empty_pixel_buffers();
        qel_streamtexture st;
        ASSERT_TRUE(st.uses_fences());  // Mesa offers ARB_sync
        EXPECT_EQ(st.upload(), 0u);     // no size yet
        st.init(320, 240, true, false);
        EXPECT_EQ(st.has_cpu_buffer(), pinned);
        EXPECT_EQ(st.pixel_buffers().names[0] != 0, !pinned);
        EXPECT_EQ(st.upload(), manager->null_texture());  // nothing written yet
        EXPECT_EQ(stream(st, 12, true,
                         [&](int n) {
                             if (n == 3)
                                 buffers().settle();
                         }),
                  std::vector<int>{});
        EXPECT_FALSE(st.has_cpu_buffer());
        EXPECT_NE(st.pixel_buffers().names[0], 0u);
        EXPECT_EQ(st.pixel_buffers().pinned[0] != nullptr, pinned);
        EXPECT_EQ(st.frames_written(), 12);
        EXPECT_EQ(st.frames_dropped(), 0);
    }
}

TEST_F(StreamTexture, ReusedAndFreshPixelBuffersCarryEveryFrameExactly)
{
    // A buffer whose upload has passed its fence is refilled as it is; one the
    // driver may still read gets fresh storage. Frames alternate between the
    // two buffers, and the paths may change from frame to frame. The pool has
    // a pair of the size ready, so every frame goes through pixel buffers.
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
    for (bool pinned : pin_rows()) {
      buffers().set_pin_memory(pinned);
      for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + (pinned ? ", pinned memory" : ", driver storage"));
        empty_pixel_buffers();
        ready_pixel_buffers(static_cast<size_t>(98 * 50 * (r.alpha ? 4 : 3)));
        qel_streamtexture st;
        st.init(98, 50, r.alpha, false);  // rows not 4-aligned with 3 bytes
        ASSERT_FALSE(st.has_cpu_buffer());
        int busy_swaps = 0;
        EXPECT_EQ(stream(st, frames, r.alpha,
                         [&](int n) {
                             st.assume_busy_fences(r.busy(n));
                             busy_swaps += r.busy(n);  // every frame swaps the buffers
                         }),
                  std::vector<int>{});
        EXPECT_EQ(st.frames_written(), frames);
        EXPECT_EQ(st.buffers_orphaned(), busy_swaps);
      }
    }
}

TEST_F(StreamTexture, WithoutFencesEveryFrameTakesTheCpuPath)
{
    ready_pixel_buffers(200 * 100 * 3);  // unguarded buffers are never taken
    qel_streamtexture st;
    st.disable_fences();
    st.init(200, 100, false, false);  // 3 bytes a pixel, rows not 4-aligned
    EXPECT_EQ(stream(st, 6, false), std::vector<int>{});
    EXPECT_TRUE(st.has_cpu_buffer());
    EXPECT_EQ(st.pixel_buffers().names[0], 0u);
    EXPECT_EQ(buffers().free_count(), 1u);
}

TEST_F(StreamTexture, StreamsOfASizeSeenBeforeReuseItsPixelBuffers)
{
    for (bool pinned : pin_rows()) {
        SCOPED_TRACE(pinned ? "pinned memory" : "driver storage");
        buffers().set_pin_memory(pinned);
        empty_pixel_buffers();
        ready_pixel_buffers(160 * 90 * 4);
        ASSERT_EQ(buffers().pair_count(), 1u);

        qel_pixelbuffer_pair first;
        {
            qel_streamtexture a;
            a.init(160, 90, true, false);
            first = a.pixel_buffers();
            ASSERT_NE(first.names[0], 0u);
            EXPECT_FALSE(a.has_cpu_buffer());  // pixel buffers from the first frame on
            EXPECT_EQ(buffers().free_count(), 0u);
            EXPECT_EQ(stream(a, 4, true), std::vector<int>{});
        }
        // The pair went back with the stream.
        EXPECT_EQ(buffers().free_count(), 1u);

        qel_streamtexture b;
        b.init(160, 90, true, false);
        EXPECT_EQ(b.pixel_buffers().names[0], first.names[0]);
        EXPECT_EQ(b.pixel_buffers().names[1], first.names[1]);
        EXPECT_EQ(b.pixel_buffers().pinned[0], first.pinned[0]);
        EXPECT_FALSE(b.has_cpu_buffer());
        EXPECT_EQ(buffers().pair_count(), 1u);  // nothing new was made

        // Another size, while b holds the pair: a pair of its own.
        qel_streamtexture c;
        c.init(96, 90, true, false);
        buffers().settle();
        EXPECT_EQ(stream(c, 3, true), std::vector<int>{});
        EXPECT_NE(c.pixel_buffers().names[0], 0u);
        EXPECT_NE(c.pixel_buffers().names[0], first.names[0]);
        EXPECT_NE(c.pixel_buffers().names[1], first.names[1]);
        EXPECT_EQ(buffers().pair_count(), 2u);
        // The reused pair carries b's frames, not a's left-overs.
        EXPECT_EQ(stream(b, 3, true), std::vector<int>{});

        // A new size for b gives its pair back at once.
        b.init(48, 48, true, false);
        EXPECT_EQ(buffers().free_count(), 1u);
    }
}

TEST_F(StreamTexture, PooledPixelBuffersCountInTheBudgetAndAreTrimmedAndPurged)
{
    settings().set_string("/memory/", "scheme", "fixed");
    settings().set_int("/memory/fixed/", "amount", 4096);
    int clock_base = 0;
    for (bool pinned : pin_rows()) {
        SCOPED_TRACE(pinned ? "pinned memory" : "driver storage");
        buffers().set_pin_memory(pinned);
        empty_pixel_buffers();
        clock_base += 100000;  // housekeeping runs at most once a second
        qel_clock_ms = clock_base;
        ready_pixel_buffers(64 * 64 * 4);
        qel_streamtexture held;
        held.init(64, 64, true, false);
        const qel_pixelbuffer_pair kept = held.pixel_buffers();
        ASSERT_NE(kept.names[0], 0u);
        int level = 0;
        double budget = 0;
        int64_t before = 0, used = 0;
        manager->get_memory_pressure(level, budget, before);

        // A free pair counts as much as one in use.
        const size_t bytes = 128 * 128 * 4;
        ready_pixel_buffers(bytes);
        manager->get_memory_pressure(level, budget, used);
        EXPECT_EQ(used - before, 2 * static_cast<int64_t>(bytes));

        // Housekeeping deletes the pairs that have been free for more than
        // three seconds; the pair in use stays whatever its age.
        qel_clock_ms = clock_base + 3000;
        manager->housekeeping();
        EXPECT_EQ(buffers().free_count(), 1u);
        qel_clock_ms = clock_base + 4001;
        manager->housekeeping();
        EXPECT_EQ(buffers().free_count(), 0u);
        EXPECT_EQ(buffers().pair_count(), 1u);
        EXPECT_TRUE(glIsBuffer(kept.names[0]));
        manager->get_memory_pressure(level, budget, used);
        EXPECT_EQ(used, before);

        // Age counts from the return: the pair held since the start, given
        // back now, outlives the next housekeeping.
        held.init(0, 0, true, false);
        qel_clock_ms = clock_base + 5001;
        manager->housekeeping();
        EXPECT_EQ(buffers().free_count(), 1u);

        // Under memory pressure the per-frame step purges free pairs at once;
        // pinned memory goes back to the memory pool.
        ready_pixel_buffers(bytes);
        manager->per_frame_update();
        EXPECT_EQ(buffers().free_count(), 2u);  // level 0
        const size_t memory_free = memory->free_bytes();
        settings().set_int("/memory/fixed/", "amount", 0);
        manager->per_frame_update();
        settings().set_int("/memory/fixed/", "amount", 4096);
        EXPECT_EQ(buffers().free_count(), 0u);
        EXPECT_FALSE(glIsBuffer(kept.names[0]));
        EXPECT_EQ(memory->free_bytes() - memory_free, pinned ? 2 * (bytes + 64 * 64 * 4) : 0);
        // A resize purges them whatever the level.
        ready_pixel_buffers(bytes);
        EXPECT_EQ(buffers().free_count(), 1u);
        manager->on_resize();
        EXPECT_EQ(buffers().pair_count(), 0u);
        manager->get_memory_pressure(level, budget, used);
        EXPECT_EQ(before - used, 2 * (64 * 64 * 4) + 64 * 64 * 4);  // held's pair and its texture
    }
    qel_clock_ms = 0;
}

// A planar frame goes into a YUV stream as the display packs read it: the Y
// rows, then each U row with the V row of the same place beside it.
TEST_F(StreamTexture, YuvFramesLieAsYRowsThenEachURowBesideItsVRow)
{
    struct size { int width, height; };
    for (size r : {size{640, 480}, size{64, 20}, size{64, 22}, size{2, 2}, size{1280, 720}, size{6, 10}}) {
        qel_streamtexture st;
        st.init(r.width, r.height, true, true);
        const int w = r.width, h = r.height, cw = w / 2;
        EXPECT_EQ(st.width(), w);
        EXPECT_EQ(st.height(), h + h / 2);
        EXPECT_EQ(st.frame_size(), w * (h + h / 2));
        const size_t luma = static_cast<size_t>(w) * h;
        const auto planar = numbered_frame(h, static_cast<size_t>(qel_yuv420_planar_bytes(w, h)));
        ASSERT_EQ(st.write(planar.data(), static_cast<int>(planar.size()), 0), 1) << w << "x" << h;
        glBindTexture(GL_TEXTURE_2D, st.upload());
        GLint tw = 0, th = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
        std::vector<uint8_t> all(static_cast<size_t>(tw) * th);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, all.data());
        auto at = [&](int x, int y) { return all[static_cast<size_t>(y) * tw + x]; };
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                wrong += at(x, y) != planar[static_cast<size_t>(y) * w + x];
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < cw; ++x) {
                wrong += at(x, h + y) != planar[luma + static_cast<size_t>(y) * cw + x];
                wrong += at(cw + x, h + y) != planar[luma + luma / 4 + static_cast<size_t>(y) * cw + x];
            }
        EXPECT_EQ(wrong, 0) << w << "x" << h;
    }
    EXPECT_EQ(qel_yuv420_rows(0, 20), 0);
    EXPECT_EQ(qel_yuv420_rows(64, 0), 0);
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

TEST_F(StreamTexture, RingKeepsNoMoreThanTheFarthestNeighbourAllowed)
{
    const int bytes = 8 * 8 * 4;
    for (int offset : {qel_max_neighbour_offset + 1, -1000000, 1 << 30, INT_MIN}) {
        SCOPED_TRACE(offset);
        qel_ringstreamtexture ring;
        ring.init(8, 8, true, false);
        for (int n = 0; n < 3 * qel_max_neighbour_offset; ++n) {
            qel_clock_ms = n * 40;
            const auto frame = numbered_frame(n, static_cast<size_t>(bytes));
            ASSERT_EQ(ring.write(frame.data(), bytes, n), 1) << n;
            ring.get_frame_texture(n, offset);
        }
        EXPECT_EQ(ring.keep(), qel_max_neighbour_offset + 1);
        // The newest frame joins after the trim: one beyond keep at most.
        EXPECT_EQ(ring.kept_frames(), static_cast<size_t>(qel_max_neighbour_offset + 2));
    }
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
