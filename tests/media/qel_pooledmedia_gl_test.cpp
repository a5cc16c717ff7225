// Picture folders through the cache to GL textures: pictures written by the
// test are compressed by the cache writer, read back and uploaded, and the
// texture read back again.
#include "media/qel_cache_chunk.h"
#include "media/qel_cache_file.h"
#include "media/qel_cache_reader.h"
#include "media/qel_cachedpicturefolder.h"
#include "media/qel_compress_entry.h"
#include "media/qel_compressthread.h"
#include "media/qel_media_client.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediaframe.h"
#include "support/qel_test_media.h"

#include <GL/glew.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <FreeImage.h>  // after every wx header

namespace fs = std::filesystem;

namespace {

constexpr int w = 64, h = 32;

// Red on the left half, blue on the right, a green ramp down the rows.
uint8_t expected(int x, int y, int channel)  // channel 0 B, 1 G, 2 R
{
    const bool left = x < w / 2;
    if (channel == 0)
        return left ? 0 : 255;
    if (channel == 1)
        return static_cast<uint8_t>(y * 8);
    return left ? 255 : 0;
}

void write_frames(const fs::path& folder, int n)
{
    fs::create_directories(folder);
    for (int i = 1; i <= n; ++i) {
        FIBITMAP* bmp = FreeImage_Allocate(w, h, 24);
        for (int y = 0; y < h; ++y) {
            BYTE* row = FreeImage_GetScanLine(bmp, y);
            for (int x = 0; x < w; ++x) {
                row[x * 3 + FI_RGBA_BLUE] = expected(x, y, 0);
                row[x * 3 + FI_RGBA_GREEN] = expected(x, y, 1);
                row[x * 3 + FI_RGBA_RED] = expected(x, y, 2);
            }
        }
        const std::string p = (folder / ("rb_" + std::to_string(i) + ".png")).string();
        FreeImage_Save(FIF_PNG, bmp, p.c_str(), 0);
        FreeImage_Unload(bmp);
    }
}

class PooledMediaGl : public media_published_test {
protected:
    void SetUp() override
    {
        media_published_test::SetUp();
        if (IsSkipped())
            return;
        settings().set_int("/stability/", "runcount", 1);
        old_dialog = qel_set_compress_dialog([this](qel_compress_request& r) {
            r.quality = quality;
            ++dialogs;
            return true;
        });
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            manager->compress_thread()->stop();
            remove_all_cache_chunks();
            qel_set_compress_dialog(old_dialog);
        }
        media_published_test::TearDown();
    }
    // Opens as the media manager does: the running cache writer leaves the
    // folder alone until its open has returned.
    static bool open_folder(qel_cachedpicturefolder& folder, const fs::path& first)
    {
        folder.opening = true;
        const bool opened = folder.open(first.string());
        folder.opening = false;
        return opened;
    }
    // Waits for the writer to finish the folder; the completion reaches the
    // media at its next tick on this thread.
    bool wait_complete(qel_cachedpicturefolder& folder)
    {
        for (int t = 0; t < 3000; ++t) {
            folder.tick();
            if (folder.cache_complete)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    qel_compress_dialog old_dialog;
    int quality = 0;
    int dialogs = 0;
    qel_media_client client;
};

}

TEST_F(PooledMediaGl, CachedFramesReachTheTextureWithTheirColoursInPlace)
{
    struct row {
        int quality;
        int tolerance;
    };
    for (row r : {row{0, 12}, row{2, 12}, row{3, 0}}) {
        SCOPED_TRACE(r.quality);
        quality = r.quality;
        const fs::path folder_path = dir.path() / ("q" + std::to_string(r.quality));
        write_frames(folder_path, 3);
        qel_cachedpicturefolder folder;
        ASSERT_TRUE(open_folder(folder, folder_path / "rb_1.png")) << folder.error;
        EXPECT_EQ(folder.isLossless(), r.quality == 3);
        ASSERT_TRUE(wait_complete(folder));
        EXPECT_EQ(qel_raw_frame_count(), 0u);  // the switch dropped the decoded pictures
        ASSERT_EQ(read_cache_chunk(folder, 0, manager.get()), qel_chunk_verdict::accepted);
        EXPECT_EQ(folder.getFrame(1)->format(),
                  r.quality == 3 ? qel_frame_format::lossless : qel_frame_format::dxt1);

        int frame = 1;
        folder.getTexture(frame, &client, 0);
        const unsigned texture = static_cast<unsigned>(frame);
        ASSERT_NE(texture, manager->null_texture());
        EXPECT_EQ(folder.client_texture(&client), texture);  // held for the client
        const std::vector<uint8_t> px = qel_read_texture_bgra(texture, w, h);
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(px[(y * w + x) * 4 + c] - expected(x, y, c)));
        EXPECT_LE(worst, r.tolerance);
        // Red stays left, blue right.
        EXPECT_GT(px[(4 * w + 2) * 4 + 2], 240);
        EXPECT_LT(px[(4 * w + 2) * 4 + 0], 15);
        EXPECT_GT(px[(4 * w + w - 3) * 4 + 0], 240);
        EXPECT_LT(px[(4 * w + w - 3) * 4 + 2], 15);

        // The next request of the same format goes into a per-frame texture.
        int again = 2;
        folder.getTexture(again, &client, 0);
        EXPECT_NE(static_cast<unsigned>(again), texture);
        EXPECT_EQ(folder.client_texture(&client), texture);
        manager->per_frame_update();
        folder.setClient(false, &client);
        EXPECT_EQ(folder.client_texture(&client), 0u);
        remove_all_cache_chunks();  // before the folder goes
    }
    EXPECT_EQ(dialogs, 3);
}

TEST_F(PooledMediaGl, ADamagedRecordIsNotShownAndIsWrittenAgain)
{
    const fs::path folder_path = dir.path() / "damaged";
    write_frames(folder_path, 3);
    qel_cachedpicturefolder folder;
    ASSERT_TRUE(open_folder(folder, folder_path / "rb_1.png")) << folder.error;
    ASSERT_TRUE(wait_complete(folder));
    const std::string chunk = make_cache_chunk_name(folder.cache_folder, 0);
    manager->compress_thread()->stop();  // so the rewrite can be watched for
    {
        // Garble the second record's data, keeping the chain whole.
        std::fstream f(chunk, std::ios::in | std::ios::out | std::ios::binary);
        uint8_t link[4];
        f.seekg(333);
        f.read(reinterpret_cast<char*>(link), 4);
        const uint32_t second = link[0] | link[1] << 8 | link[2] << 16 | static_cast<uint32_t>(link[3]) << 24;
        f.seekp(second + 4);
        const std::string junk(12, '\xff');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    ASSERT_EQ(read_cache_chunk(folder, 0, manager.get()), qel_chunk_verdict::accepted);
    int frame = 0;
    folder.getTexture(frame, &client, 0);  // frame 0 is whole
    const unsigned held = static_cast<unsigned>(frame);
    int bad = 1;
    folder.getTexture(bad, &client, 0);
    EXPECT_EQ(static_cast<unsigned>(bad), held);  // nothing new shown
    EXPECT_FALSE(fs::exists(chunk));
    EXPECT_EQ(qel_installed_chunk_count(&folder), 0u);
    EXPECT_FALSE(folder.cache_complete);
    EXPECT_EQ(manager->compress_thread()->jobs_copy().at(&folder).chunks, (std::set<int>{0}));
    // Meanwhile the frame comes from its picture again.
    int from_file = 1;
    folder.getTexture(from_file, &client, 0);
    EXPECT_NE(static_cast<unsigned>(from_file), manager->null_texture());
    EXPECT_EQ(folder.getFrame(1)->format(), qel_frame_format::bgra);
    remove_all_cache_chunks();
}
