// Frames, loaded cache chunks and the RAM frame total they keep.
#include "media/qel_cache_chunk.h"
#include "media/qel_mediaframe.h"
#include "media/qel_memorypool.h"
#include "support/qel_test_media.h"

#include <lzf.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Checks that the RAM frame total and the raw frame count stay right as frame data comes and goes.
// Raw pixels reach a frame through set_pixels and take a block from the pool; compressed data
// arrives with an installed chunk, whose buffer is counted as a whole. The tests then take data
// away through drop_pixels, free_raw_frames or the removal of a chunk, and compare the total with
// its value at set-up. The last tests read frames back through copy_out, which decompresses or
// copies as the frame's format requires.
constexpr int mib = 1 << 20;

class MediaFrames : public media_folder_test {
protected:
    void SetUp() override
    {
        media_folder_test::SetUp();
        // The total is shared by the whole process, so the tests compare growth since this moment
        // and not absolute values.
        start_total = qel_ram_frame_total();
        media.setDimensions(640, 480, 100, 40.0f, false, false);
    }
    void TearDown() override
    {
        // Installed chunks outlive the test body and refer to their media, so they go here, while
        // the fixture's media still exists; members are destroyed only after TearDown.
        remove_all_cache_chunks();
        media_folder_test::TearDown();
    }
    int64_t grown() const { return qel_ram_frame_total() - start_total; }

    qel_poolref pool;
    test_media media;
    int64_t start_total = 0;
};

TEST_F(MediaFrames, RawPixelsAreCountedAndReuseTheirBlock)
{
    qel_mediaframe* f = media.getFrame(3);
    std::vector<uint8_t> pixels(mib, 7);

    f->set_pixels(pixels.data(), mib, qel_frame_format::bgra);
    EXPECT_EQ(grown(), mib);
    EXPECT_EQ(qel_raw_frame_count(), 1u);
    // Taken after the first store, so the second store of the same size must manage without a new
    // block.
    const size_t blocks = pool->block_count();

    f->set_pixels(pixels.data(), mib, qel_frame_format::bgra);
    EXPECT_EQ(grown(), mib);
    EXPECT_EQ(pool->block_count(), blocks);

    // Storing null with length zero empties the frame: its format returns to none and its bytes
    // leave the total.
    f->set_pixels(nullptr, 0, 0);
    EXPECT_EQ(grown(), 0);
    EXPECT_EQ(f->format(), qel_frame_format::none);
    EXPECT_EQ(qel_raw_frame_count(), 0u);
    EXPECT_GE(pool->free_bytes(), static_cast<size_t>(mib));  // back in the pool
}

TEST_F(MediaFrames, CompressedDataReplacesRawDataWithoutBeingCounted)
{
    qel_mediaframe* f = media.getFrame(0);
    std::vector<uint8_t> pixels(4096, 1);
    f->set_pixels(pixels.data(), 4096, qel_frame_format::bgra);
    // Static, because the frame refers to these bytes without owning them, and they must outlive
    // it.
    static const uint8_t chunk_bytes[64] = {};
    f->set_compressed(chunk_bytes, 64, qel_frame_format::dxt1);
    EXPECT_EQ(grown(), 0);
    EXPECT_EQ(qel_raw_frame_count(), 0u);
    EXPECT_EQ(f->format(), qel_frame_format::dxt1);

    // Raw pixels stored over compressed data: the chunk's bytes are not the
    // frame's to give to the pool.
    const size_t free_before = pool->free_bytes();
    f->set_pixels(pixels.data(), 4096, qel_frame_format::bgra);
    EXPECT_EQ(grown(), 4096);
    // The store may take a free block, so the free bytes can fall, but a rise would mean that the
    // chunk's bytes had gone to the pool.
    EXPECT_LE(pool->free_bytes(), free_before);
    f->drop_pixels();
    EXPECT_EQ(grown(), 0);
}

TEST_F(MediaFrames, FreeRawFramesDropsUntilBelowTheLimitButNeverFramesInUse)
{
    std::vector<uint8_t> pixels(mib, 0);
    for (unsigned i = 0; i < 4; ++i)
        media.getFrame(i)->set_pixels(pixels.data(), mib, qel_frame_format::bgra);
    media.getFrame(1)->in_use = true;

    free_raw_frames(start_total + 5 * mib);  // above the total: nothing
    EXPECT_EQ(grown(), 4 * mib);

    // The limit applies to the whole total, hence start_total. Of 4 MiB at least two frames must
    // go: 3 MiB is still over the limit, 2 MiB is one byte under it.
    free_raw_frames(start_total + 2 * mib + 1);
    EXPECT_LT(grown(), 2 * mib + 1);
    EXPECT_EQ(media.getFrame(1)->format(), qel_frame_format::bgra);

    // Frame 1 makes a limit of zero unreachable, so the call must also end once nothing more can
    // be dropped.
    free_raw_frames(0);
    EXPECT_EQ(grown(), mib);  // only the frame in use is left
    EXPECT_EQ(media.getFrame(1)->format(), qel_frame_format::bgra);
    // Unlike housekeeping, an explicit drop ignores the mark, and it clears it too.
    media.getFrame(1)->drop_pixels();
    EXPECT_FALSE(media.getFrame(1)->in_use);
}

// A media whose one raw frame the cache writer marks at the moment
// housekeeping asks the media's kind: after housekeeping has seen the frame
// unmarked, before it drops it.
class marked_during_housekeeping : public test_media {
public:
    int getKind() override
    {
        if (mark_on_next_look) {
            // Cleared first so that the mark is set once; otherwise the second free_raw_frames of
            // the test would mark the frame again and never drop it.
            mark_on_next_look = false;
            getFrame(2)->in_use = true;
        }
        return test_media::getKind();
    }
    bool mark_on_next_look = false;
};

TEST_F(MediaFrames, AFrameMarkedWhileHousekeepingLooksAtItIsKept)
{
    marked_during_housekeeping m;
    m.setDimensions(16, 16, 4, 40.0f, false, false);
    std::vector<uint8_t> pixels(1024, 5);
    qel_mediaframe* f = m.getFrame(2);
    f->set_pixels(pixels.data(), 1024, qel_frame_format::bgra);

    // Armed only after the pixels are stored, so that the look which sets the mark comes from the
    // housekeeping call below.
    m.mark_on_next_look = true;
    free_raw_frames(0);
    EXPECT_TRUE(f->in_use);
    ASSERT_EQ(f->format(), qel_frame_format::bgra);
    std::vector<uint8_t> out(1024, 0);
    EXPECT_EQ(f->copy_out(out.data(), 1024), qel_copy_result::copied);
    EXPECT_EQ(out, pixels);
    EXPECT_EQ(grown(), 1024);

    // Once the writer lets go, the frame is dropped as any other.
    f->in_use = false;
    free_raw_frames(0);
    EXPECT_EQ(f->format(), qel_frame_format::none);
    EXPECT_EQ(grown(), 0);
}

TEST_F(MediaFrames, LiveInputFramesAreNotDropped)
{
    // The kind alone protects this frame: it is not marked in use, and a limit of zero would drop
    // it from an ordinary media.
    test_media live(qel_media_kind::live_input);
    live.setDimensions(4, 4, 1, 40.0f, false, false);
    std::vector<uint8_t> pixels(64, 0);
    live.getFrame(0)->set_pixels(pixels.data(), 64, qel_frame_format::bgra);
    free_raw_frames(0);
    EXPECT_EQ(live.getFrame(0)->format(), qel_frame_format::bgra);
}

TEST_F(MediaFrames, TotalStaysExactWhileWorkersStoreAndHousekeepingDrops)
{
    std::vector<uint8_t> pixels(8192, 9);
    std::atomic<bool> stop{false};
    auto writer = [&](unsigned seed) {
        for (unsigned n = 0; n < 3000; ++n) {
            // 7 and 100 share no factor, so every 100 rounds visit each frame once, and both
            // writers hit the same frames. With seed 1, n = 5 stores 6144 bytes in frame 36 and
            // then drops frame 86.
            const unsigned i = (n * 7 + seed) % 100;
            const int len = (n % 3 + 1) * 2048;
            media.getFrame(i)->set_pixels(pixels.data(), len, qel_frame_format::bgra);
            if (n % 5 == 0)
                media.getFrame((i + 50) % 100)->drop_pixels();
        }
    };
    std::thread a(writer, 1), b(writer, 2);
    std::thread keeper([&] {
        // Runs until both writers have finished, so drops overlap the stores throughout. The limit
        // of 81920 bytes is far below what 100 frames can hold, which keeps it busy.
        while (!stop)
            free_raw_frames(start_total + 20 * 4096);
    });
    a.join();
    b.join();
    stop = true;
    keeper.join();

    // Added up from the frames themselves once all threads have ended: a store or drop counted
    // twice or missed would leave the total different from this sum.
    int64_t held = 0;
    for (unsigned i = 0; i < 100; ++i)
        if (media.getFrame(i)->format() == qel_frame_format::bgra)
            held += media.getFrame(i)->size();
    EXPECT_EQ(grown(), held);
    for (unsigned i = 0; i < 100; ++i)
        media.getFrame(i)->drop_pixels();
    EXPECT_EQ(grown(), 0);
    EXPECT_EQ(qel_raw_frame_count(), 0u);
}

// A chunk of `count` frames from `first`, each `frame_bytes` long.
std::unique_ptr<qel_cache_chunk> make_chunk(qel_cached_media* media, int first, int count, int frame_bytes)
{
    // The buffer is left unfilled, so these chunks serve for counting and formats, not for
    // copy_out.
    auto chunk = std::make_unique<qel_cache_chunk>(media, count * frame_bytes);
    for (int k = 0; k < count; ++k) {
        // The three lists run in parallel. For first 50 and 12000 bytes a frame, k = 1 gives
        // offset 12000, size 12000 and frame 51.
        chunk->frame_offsets.push_back(k * frame_bytes);
        chunk->frame_sizes.push_back(frame_bytes);
        chunk->frame_indices.push_back(first + k);
    }
    return chunk;
}

TEST_F(MediaFrames, InstalledChunkGivesItsFramesDataAndIsCountedOnce)
{
    qel_cache_chunk::install(make_chunk(&media, 50, 50, 12000));
    EXPECT_EQ(grown(), 600000);
    EXPECT_EQ(qel_installed_chunk_count(&media), 1u);
    for (unsigned i = 50; i < 100; ++i)
        ASSERT_EQ(media.getFrame(i)->format(), qel_frame_format::dxt1) << i;
    EXPECT_EQ(media.getFrame(50)->chunk_first_frame(), 50);
    EXPECT_EQ(media.getFrame(49)->format(), qel_frame_format::none);

    // The same chunk read again (its media's cache became complete) replaces
    // the first instead of leaving it counted for ever.
    qel_cache_chunk::install(make_chunk(&media, 50, 50, 12000));
    EXPECT_EQ(grown(), 600000);
    EXPECT_EQ(qel_installed_chunk_count(&media), 1u);
    EXPECT_EQ(media.getFrame(60)->format(), qel_frame_format::dxt1);

    remove_cache_chunk(&media, 0);  // nothing there
    EXPECT_EQ(grown(), 600000);

    remove_cache_chunk(&media, 50);
    EXPECT_EQ(grown(), 0);
    for (unsigned i = 50; i < 100; ++i)
        ASSERT_EQ(media.getFrame(i)->format(), qel_frame_format::none) << i;
}

TEST_F(MediaFrames, ChunkFormatFollowsTheMedia)
{
    struct row { bool alpha, lossless; unsigned format; };
    for (row r : {row{false, false, qel_frame_format::dxt1}, row{true, false, qel_frame_format::dxt5},
                  row{true, true, qel_frame_format::lossless}}) {
        test_media m;
        m.setDimensions(8, 8, 10, 40.0f, r.alpha, r.lossless);
        qel_cache_chunk::install(make_chunk(&m, 0, 10, 16));
        EXPECT_EQ(m.getFrame(3)->format(), r.format);
        // The chunk must go before m does at the end of this round.
        remove_cache_chunk(&m, 0);
    }
}

TEST_F(MediaFrames, DiscardedChunkTouchesNoFrameAndNoTotal)
{
    std::vector<uint8_t> pixels(100, 3);
    media.getFrame(0)->set_pixels(pixels.data(), 100, qel_frame_format::bgra);
    {
        // The chunk covers frame 0, which holds raw pixels. Discarding it must neither clear that
        // frame nor subtract the 5000 bytes that were never added.
        qel_cache_chunk::discard(make_chunk(&media, 0, 50, 100));
    }
    EXPECT_EQ(grown(), 100);
    EXPECT_EQ(media.getFrame(0)->format(), qel_frame_format::bgra);
}

TEST_F(MediaFrames, RemovingAChunkLeavesFramesThatGotOtherDataSince)
{
    qel_cache_chunk::install(make_chunk(&media, 0, 50, 100));
    std::vector<uint8_t> pixels(100, 3);
    media.getFrame(7)->set_pixels(pixels.data(), 100, qel_frame_format::bgra);
    // Only frames still using this chunk's data may be cleared. The total loses the chunk's 5000
    // bytes and keeps the 100 of frame 7.
    remove_cache_chunk(&media, 0);
    EXPECT_EQ(media.getFrame(7)->format(), qel_frame_format::bgra);
    EXPECT_EQ(media.getFrame(8)->format(), qel_frame_format::none);
    EXPECT_EQ(grown(), 100);
}

TEST_F(MediaFrames, CopyOutDecompressesAndReportsDamage)
{
    std::vector<uint8_t> blocks(media.dxt_frame_bytes);
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = static_cast<uint8_t>(i * 31 / 7);
    std::vector<uint8_t> packed(blocks.size() * 2);
    const unsigned packed_len = lzf_compress(blocks.data(), blocks.size(), packed.data(), packed.size());
    // lzf_compress returns 0 when its output does not fit.
    ASSERT_GT(packed_len, 0u);

    auto chunk = std::make_unique<qel_cache_chunk>(&media, static_cast<int>(2 * packed_len));
    std::memcpy(chunk->buffer, packed.data(), packed_len);
    // The second frame's stream is cut short.
    std::memcpy(chunk->buffer + packed_len, packed.data(), packed_len / 2);
    chunk->frame_offsets = {0, static_cast<int>(packed_len)};
    // The second size matches the bytes really copied, so decompression runs out of input halfway
    // and does not read on into unfilled buffer.
    chunk->frame_sizes = {static_cast<int>(packed_len), static_cast<int>(packed_len / 2)};
    chunk->frame_indices = {0, 1};
    qel_cache_chunk::install(std::move(chunk));

    // Filled with another value so that a copy_out that wrote nothing could not pass.
    std::vector<uint8_t> out(blocks.size(), 0xAB);
    EXPECT_EQ(media.getFrame(0)->copy_out(out.data(), static_cast<int>(out.size())), qel_copy_result::copied);
    EXPECT_EQ(out, blocks);
    EXPECT_EQ(media.getFrame(1)->copy_out(out.data(), static_cast<int>(out.size())), qel_copy_result::damaged);

    // A frame without data has its own result, distinct from damage, and leaves the caller's
    // buffer as it was.
    std::vector<uint8_t> untouched(16, 0xAB);
    EXPECT_EQ(media.getFrame(2)->copy_out(untouched.data(), 16), qel_copy_result::no_data);
    EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0xAB));
}

TEST_F(MediaFrames, CopyOutOfRawPixelsCopiesThem)
{
    // Four bytes a pixel at the fixture's 640 x 480, 1228800 in all, so a full-size frame is
    // copied.
    std::vector<uint8_t> pixels(640 * 480 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i);
    media.getFrame(5)->set_pixels(pixels.data(), static_cast<int>(pixels.size()), qel_frame_format::bgra);
    std::vector<uint8_t> out(pixels.size());
    EXPECT_EQ(media.getFrame(5)->copy_out(out.data(), static_cast<int>(out.size())), qel_copy_result::copied);
    EXPECT_EQ(out, pixels);
    media.getFrame(5)->drop_pixels();
}

}
