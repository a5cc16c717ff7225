// The program with an effect pack that lacks its shader source: the pack is
// reported once per scan of the effects folder and the program runs on.
#include "support/qel_test_program.h"
#include "support/qel_test_zip.h"

#include <gtest/gtest.h>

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
