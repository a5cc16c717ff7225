// A numbered picture opened as a new user would (File > Open Movie): the
// sequence question, the compression dialog, the chunk files written while
// the clip plays, and the cache used without questions after a restart or a
// kill.
#include "media/qel_cache_file.h"
#include "support/qel_test_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <signal.h>
#include <vector>

#include <FreeImage.h>

namespace fs = std::filesystem;
using ms = std::chrono::milliseconds;

namespace {

const char* const main_title = qel_main_window_title;

// Fills a new folder with n small PNG pictures numbered from 1. Each combines a gradient with its
// own number in the red channel, so neighbouring pictures differ in content as well as in name.
void write_pictures(const fs::path& folder, int n)
{
    fs::create_directories(folder);
    for (int i = 1; i <= n; ++i) {
        FIBITMAP* bmp = FreeImage_Allocate(64, 32, 24);
        for (int y = 0; y < 32; ++y) {
            BYTE* row = FreeImage_GetScanLine(bmp, y);
            for (int x = 0; x < 64; ++x) {
                // The cast to BYTE would wrap from picture 256 on; the tests here stay below that
                // with 120 and 150. Green peaks at 63 * 4 = 252 and blue at 31 * 8 = 248, so
                // neither gradient wraps.
                row[x * 3 + FI_RGBA_RED] = static_cast<BYTE>(i);
                row[x * 3 + FI_RGBA_GREEN] = static_cast<BYTE>(x * 4);
                row[x * 3 + FI_RGBA_BLUE] = static_cast<BYTE>(y * 8);
            }
        }
        char name[32];
        // Zero padding to four digits gives shot_0001.png, the picture both tests open.
        std::snprintf(name, sizeof name, "shot_%04d.png", i);
        FreeImage_Save(FIF_PNG, bmp, (folder / name).c_str(), 0);
        FreeImage_Unload(bmp);
    }
}

// Opens a file through File > Open Movie and the file chooser.
bool open_movie(qel_test_program& p, const fs::path& file)
{
    if (!p.send_keys(main_title, {"ctrl+o"}, [&] { return p.window_viewable("Open Media"); }))
        return false;
    if (!p.enter_path(file))
        return false;
    p.x_command("timeout 10 xdotool key Return");
    // True means only that the chooser has gone. Whether the movie was taken shows in what
    // follows, so callers go on to check for the next window.
    return p.wait_until_not_viewable("Open Media", ms(30000));
}

// Every chunk file on disk reads as a whole chunk.
void expect_whole_chunks(const fs::path& cache, int frames)
{
    // A folder without chunks passes this loop, so both tests wait for chunk files to exist before
    // calling.
    for (const auto& e : fs::directory_iterator(cache)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() == ".part")
            continue;  // a writer's unfinished file, never read as a chunk
        // rfind with position 0 can match only at the start, which makes it a prefix test. A
        // failed ASSERT leaves this helper, not the calling test.
        ASSERT_EQ(name.rfind("__", 0), 0u) << name;
        ASSERT_EQ(e.path().extension(), ".qvc") << name;
        std::ifstream in(e.path(), std::ios::binary);
        const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Skips the two underscores and stops reading at the dot, so "__50.qvc" gives first frame
        // 50.
        const int first = std::stoi(name.substr(2));
        const qel_chunk_scan scan = qel_scan_cache_chunk(b.data(), b.size(), first, frames);
        EXPECT_EQ(scan.verdict, qel_chunk_verdict::accepted) << name;
        // The expected count depends on where the chunk starts: with 120 pictures, a chunk
        // starting at 100 has only 20 left to hold.
        EXPECT_EQ(static_cast<int>(scan.records.size()), qel_chunk_expected_frames(first, frames)) << name;
    }
}

}

TEST(PictureFolderProgram, ANewSequenceIsAskedAboutCompressedAndLaterOpensFromItsCache)
{
    qel_test_program p;
    auto settings = qel_test_program::quiet_settings();
    settings.push_back({"/stability/", "runcount", "3"});
    p.write_config(settings);
    const fs::path pics = p.dir() / "pics";
    write_pictures(pics, 120);
    // The cache folder is named after the opened picture, with the dot before the extension
    // dropped.
    const fs::path cache = pics / "cache" / "shot_0001png";

    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();
    ASSERT_TRUE(open_movie(p, pics / "shot_0001.png")) << p.output();
    ASSERT_TRUE(p.wait_for_viewable("Qelvaroth: Image Sequence detected", ms(60000))) << p.output();
    ASSERT_TRUE(p.send_keys("Qelvaroth: Image Sequence detected", {"Return"},
                            [&] { return p.window_viewable("Compress To Hardware"); }));
    ASSERT_TRUE(p.send_keys("Compress To Hardware", {"Return"},
                            [&] { return !p.window_viewable("Compress To Hardware"); }));
    for (const char* chunk : {"__0.qvc", "__50.qvc", "__100.qvc"})
        EXPECT_TRUE(p.wait_for([&] { return fs::exists(cache / chunk); }, ms(120000))) << chunk << p.output();
    // The program must have ended before the chunks are read, so that none is still being written.
    ASSERT_TRUE(p.stop(ms(30000)).has_value());
    expect_whole_chunks(cache, 120);

    // Again: straight from the cache, no question, no dialog.
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();
    ASSERT_TRUE(open_movie(p, pics / "shot_0001.png")) << p.output();
    // The condition is never true, so this just lets three seconds pass. Without it the checks
    // below could succeed merely because a window had not appeared yet.
    p.wait_for([] { return false; }, ms(3000));
    EXPECT_FALSE(p.has_window("Qelvaroth: Image Sequence detected"));
    EXPECT_FALSE(p.has_window("Compress To Hardware"));
    EXPECT_EQ(p.output().find("not opening"), std::string::npos) << p.output();
    p.stop(ms(30000));
}

TEST(PictureFolderProgram, AKillDuringCompressionNeverLeavesABrokenChunk)
{
    qel_test_program p;
    auto settings = qel_test_program::quiet_settings();
    settings.push_back({"/stability/", "runcount", "3"});
    settings.push_back({"/compression/", "quality", "2"});  // slow enough to be caught mid-chunk
    p.write_config(settings);
    const fs::path pics = p.dir() / "pics";
    // Enough pictures that work remains after the first chunk, which is when the kill comes.
    write_pictures(pics, 150);
    const fs::path cache = pics / "cache" / "shot_0001png";

    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();
    ASSERT_TRUE(open_movie(p, pics / "shot_0001.png")) << p.output();
    ASSERT_TRUE(p.wait_for_viewable("Qelvaroth: Image Sequence detected", ms(60000))) << p.output();
    ASSERT_TRUE(p.send_keys("Qelvaroth: Image Sequence detected", {"Return"},
                            [&] { return p.window_viewable("Compress To Hardware"); }));
    ASSERT_TRUE(p.send_keys("Compress To Hardware", {"Return"},
                            [&] { return !p.window_viewable("Compress To Hardware"); }));
    // Waiting for the first chunk gives the final scan at least one file to judge. SIGKILL cannot
    // be caught, so the program gets no chance to finish or tidy up its files.
    ASSERT_TRUE(p.wait_for([&] { return fs::exists(cache / "__0.qvc"); }, ms(120000))) << p.output();
    ::kill(p.pid(), SIGKILL);
    // Gives the killed process time to go before its folder is read.
    p.wait_exit(ms(10000));
    expect_whole_chunks(cache, 150);
}
