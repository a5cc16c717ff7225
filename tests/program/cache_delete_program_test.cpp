// Deleting the chunk files of a picture folder while it plays, as the file
// cache settings' "Delete" does: the program plays on and ends cleanly.
#include "dialogs/qel_dialogfilecache.h"
#include "support/qel_test_program.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <FreeImage.h>

namespace fs = std::filesystem;
using ms = std::chrono::milliseconds;

namespace {
const char* const main_title = qel_main_window_title;

// Numbers run from 1 without gaps, padded to four digits: shot_0001.png, shot_0002.png and so on.
void write_pictures(const fs::path& folder, int n)
{
    fs::create_directories(folder);
    for (int i = 1; i <= n; ++i) {
        FIBITMAP* bmp = FreeImage_Allocate(64, 32, 24);
        char name[32];
        std::snprintf(name, sizeof name, "shot_%04d.png", i);
        FreeImage_Save(FIF_PNG, bmp, (folder / name).c_str(), 0);
        FreeImage_Unload(bmp);
    }
}

bool open_movie(qel_test_program& p, const fs::path& file)
{
    if (!p.send_keys(main_title, {"ctrl+o"}, [&] { return p.window_viewable("Open Media"); }))
        return false;
    if (!p.enter_path(file))
        return false;
    // The key press reports nothing here; the chooser closing within 30 seconds is what counts as
    // success.
    p.x_command("timeout 10 xdotool key Return");
    return p.wait_until_not_viewable("Open Media", ms(30000));
}
}  // namespace

// The test process deletes the chunks itself, by calling the dialog's delete function on the
// folder that the separately running program plays from.
TEST(CacheDeleteProgram, ChunksOfAPlayingFolderGoAndThePlayGoesOn)
{
    qel_test_program p;
    const fs::path pics = p.dir() / "pics";
    auto settings = qel_test_program::quiet_settings();
    settings.push_back({"/stability/", "runcount", "3"});
    p.write_config(settings);
    write_pictures(pics, 120);
    // The cache folder carries the first picture's file name without its dot: shot_0001.png gives
    // shot_0001png.
    const fs::path cache = pics / "cache" / "shot_0001png";

    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();
    ASSERT_TRUE(open_movie(p, pics / "shot_0001.png")) << p.output();
    ASSERT_TRUE(p.wait_for_viewable("Qelvaroth: Image Sequence detected", ms(60000))) << p.output();
    // Accepting the sequence brings up the compression dialog, so the two must be answered in this
    // order.
    ASSERT_TRUE(p.send_keys("Qelvaroth: Image Sequence detected", {"Return"},
                            [&] { return p.window_viewable("Compress To Hardware"); }));
    ASSERT_TRUE(p.send_keys("Compress To Hardware", {"Return"},
                            [&] { return !p.window_viewable("Compress To Hardware"); }));
    // With 120 pictures a chunk named for 100 can appear; waiting for it makes sure there are
    // several chunks to delete.
    ASSERT_TRUE(p.wait_for([&] { return fs::exists(cache / "__100.qvc"); }, ms(120000))) << p.output();

    // The cache root is passed with a trailing slash, the entry's own folder without one.
    EXPECT_GE(qel_delete_cache_entry((pics / "cache").string() + "/", cache.string()), 3);
    EXPECT_FALSE(fs::exists(cache / "__0.qvc"));
    // Playing on through the missing chunks for a while.
    EXPECT_FALSE(p.wait_for([&] { return !p.running(); }, ms(4000))) << p.output();
    // The wait above has to time out: it returns true only if the program ends within the four
    // seconds. Stopping must then still give exit status 0.
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
