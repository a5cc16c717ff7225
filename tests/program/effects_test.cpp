// The program with an effect pack that lacks its shader source: the pack is
// reported once per scan of the effects folder and the program runs on. A
// patch whose movie runs through an effect whose pack is gone shows the
// movie without that effect.
#include "support/qel_test_movies.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"
#include "support/qel_test_zip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using ms = std::chrono::milliseconds;

TEST(Effects, PackWithoutSourceIsReportedOncePerScanAndTheProgramRunsOn)
{
    qel_test_program p;
    // The interface atlas beside the copy, so that only the pack is at fault.
    ASSERT_TRUE(p.use_program_copy_with_skin());
    const auto effects = p.program_dir() / "effects";
    ASSERT_TRUE(qel_write_zip(effects / "hollow.fxpack", {{"textures/note.txt", "a picture, no shader"}}));
    const std::string message =
        "No shader source in effect pack " + (std::filesystem::canonical(effects) / "hollow.fxpack").string();

    p.write_config(qel_test_program::quiet_settings());
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_output(message, ms(60000))) << p.output();
    const char* const box = "Qelvaroth: Error";
    ASSERT_TRUE(p.wait_for_viewable(box, ms(60000))) << p.output();
    EXPECT_TRUE(p.running());
    ASSERT_TRUE(p.send_keys(box, {"Return"}, [&] { return !p.window_viewable(box); }));

    // "Reload Effects" scans again: one more report, not one per frame.
    ASSERT_TRUE(p.send_keys(qel_main_window_title, {"ctrl+shift+r"},
                            [&] { return qel_occurrences(p.output(), message) >= 2; }))
        << p.output();
    p.wait_for([] { return false; }, ms(1000));
    EXPECT_EQ(qel_occurrences(p.output(), message), 2u) << p.output();
    EXPECT_TRUE(p.running());

    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
    EXPECT_EQ(qel_config_value(p.read("config/config.xml"), "/stability/", "lasterror"), message);
}

// The last set's patch plays the flat movie (200, 100, 50) through
// Brightness at half. With the pack moved away the output shows the movie
// as it is, not black, and the effect is reported missing; the quit keeps
// the effect's value, so with the pack back the next start shows the movie
// at half brightness.
TEST(Effects, AMovieThroughAnEffectWhosePackIsGoneShowsWithoutIt)
{
    const std::filesystem::path movie = qel_test_movie("flat.mkv");
    ASSERT_FALSE(movie.empty());
    qel_test_program p;
    ASSERT_TRUE(p.use_run_folder_copy());
    const std::filesystem::path pack = p.dir() / "effects" / "Brightness.fxpack";
    const std::filesystem::path away = p.dir() / "Brightness.fxpack.away";
    ASSERT_TRUE(std::filesystem::exists(pack));
    std::filesystem::rename(pack, away);
    // Brightness runs 0..2: a quarter of the bar is half brightness.
    std::ofstream(p.dir() / ".lastset.qes")
        << "<QelvarothSet_V2_0><QelvarothPatch_V2_0 fade_in_mode=\"Crossfade\" fade_in_time=\"0\" "
           "keep_running=\"1\" title=\"through Brightness\"><Track><Clip movie=\""
        << movie.string()
        << "\"><fxbatch><fx name=\"0-No-Effect\"/><fx name=\"Brightness\"><Slider value=\"0.25\" hival=\"2\"/>"
           "</fx></fxbatch><InnerWidget id=\"000011\"/></Clip><Layer clipid=\"11\" positioninstack=\"0\">"
           "<InnerWidget id=\"000012\"/></Layer></Track></QelvarothPatch_V2_0></QelvarothSet_V2_0>";
    auto settings = qel_test_program::output_window_settings();
    settings.push_back({"/windows/defaultset/", "type", "1"});
    settings.push_back({"/windows/defaultset/", "startpatch", "0"});
    p.write_config(settings);
    const char* const output_title = "Qelvaroth Output Window";
    std::string seen;
    const auto output_shows = [&](const std::array<int, 3>& rgb) {
        return p.wait_for([&] { return window_centre_is(p, output_title, rgb, 12, &seen); }, ms(120000));
    };

    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    EXPECT_TRUE(p.wait_for_output("effect Brightness does not exist", ms(60000))) << p.output();
    // The box that says so could lie over the output window.
    const char* const box = "Qelvaroth: Error";
    if (p.wait_for_viewable(box, ms(10000))) {
        ASSERT_TRUE(p.send_keys(box, {"Return"}, [&] { return !p.window_viewable(box); }, ms(15000)));
    }
    EXPECT_TRUE(output_shows({200, 100, 50})) << "the movie without Brightness: " << seen << "\n" << p.output();
    ASSERT_EQ(p.stop(), 0) << p.output();

    std::filesystem::rename(away, pack);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    EXPECT_TRUE(output_shows({100, 50, 25})) << "the movie at half brightness: " << seen << "\n" << p.output();
    ASSERT_EQ(p.stop(), 0) << p.output();
}
