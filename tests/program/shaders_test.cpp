// The shader management dialog as a person works it from the keyboard:
// Settings > Shader (Shift+3), arrows and Enter on a pack, OK or Escape; the
// renamed pack file and the rescan of the effects that follows.
#include "support/qel_test_program.h"
#include "support/qel_test_zip.h"

#include <gtest/gtest.h>

#include <filesystem>

using ms = std::chrono::milliseconds;
namespace fs = std::filesystem;

namespace {
const char* const error_box = "Qelvaroth: Error";
const char* const dialog = "Shader Management";

void dismiss_error_boxes(qel_test_program& p)
{
    for (int i = 0; i < 5 && p.wait_for_viewable(error_box, ms(3000)); ++i)
        ASSERT_TRUE(p.send_keys(error_box, {"Return"}, [&] { return !p.window_viewable(error_box); }));
}
}  // namespace

TEST(ShaderDialog, AToggledPackIsRenamedOnOkAndLeftAloneOnEscape)
{
    qel_test_program p;
    ASSERT_TRUE(p.use_program_copy_with_skin());
    const auto run = fs::path(QEL_PROGRAM_PATH).parent_path();
    const auto effects = p.program_dir() / "effects";
    // Packs without a shader are reported at every scan: the reports show
    // which packs a scan read.
    ASSERT_TRUE(qel_write_zip(effects / "wave.fxpack", {{"textures/note.txt", "no shader"}}));
    ASSERT_TRUE(qel_write_zip(effects / "sys_blur.fxpack", {{"textures/note.txt", "no shader"}}));
    ASSERT_TRUE(qel_write_zip(effects / "_glow.fxpack", {{"textures/note.txt", "no shader"}}));
    fs::copy_file(run / "effects" / "0-No-Effect.fxpack", effects / "0-No-Effect.fxpack");
    const std::string folder = fs::canonical(effects).string();
    const std::string wave_report = "No shader source in effect pack " + folder + "/wave.fxpack";
    const std::string blur_report = "No shader source in effect pack " + folder + "/sys_blur.fxpack";
    // The rows come in the folder's listing order.
    int wave_row = -1, glow_row = -1, row = 0;
    for (const auto& e : fs::directory_iterator(effects)) {
        if (e.path().filename() == "wave.fxpack")
            wave_row = row;
        if (e.path().filename() == "_glow.fxpack")
            glow_row = row;
        ++row;
    }

    p.write_config(qel_test_program::quiet_settings());
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_output(blur_report, ms(60000))) << p.output();
    ASSERT_EQ(qel_occurrences(p.output(), wave_report), 1u) << p.output();
    dismiss_error_boxes(p);

    auto keys_to_row = [](int r) {
        std::vector<std::string> keys(static_cast<size_t>(r), "Down");
        keys.push_back("Return");
        return keys;
    };

    // Toggle wave and confirm.
    ASSERT_TRUE(p.open_dialog_by_keys(qel_main_window_title, {"shift+3"}, dialog))
        << p.output();
    auto keys = keys_to_row(wave_row);
    keys.push_back("alt+o");
    ASSERT_TRUE(p.send_keys(dialog, keys, [&] { return !p.window_viewable(dialog); })) << p.output();
    EXPECT_TRUE(p.wait_for_file("bin/effects/_wave.fxpack", ms(10000)));
    EXPECT_FALSE(fs::exists(effects / "wave.fxpack"));
    // The rescan reads sys_blur again and wave no more.
    ASSERT_TRUE(p.wait_for([&] { return qel_occurrences(p.output(), blur_report) >= 2; }, ms(30000))) << p.output();
    EXPECT_EQ(qel_occurrences(p.output(), wave_report), 1u);
    dismiss_error_boxes(p);

    // Toggle glow and leave with Escape: nothing changes.
    ASSERT_TRUE(p.open_dialog_by_keys(qel_main_window_title, {"shift+3"}, dialog));
    keys = keys_to_row(glow_row);
    keys.push_back("Escape");
    ASSERT_TRUE(p.send_keys(dialog, keys, [&] { return !p.window_viewable(dialog); })) << p.output();
    EXPECT_TRUE(fs::exists(effects / "_glow.fxpack"));
    EXPECT_FALSE(fs::exists(effects / "glow.fxpack"));
    EXPECT_EQ(qel_occurrences(p.output(), blur_report), 2u) << "no rescan after Escape";

    // The pack every clip falls back to refuses, and OK then changes nothing.
    // The rename moved wave in the listing, so the row is found again.
    int system_row = 0;
    for (const auto& e : fs::directory_iterator(effects)) {
        if (e.path().filename() == "0-No-Effect.fxpack")
            break;
        ++system_row;
    }
    const std::string refusal = "Please do not delete or alter this system shader";
    ASSERT_TRUE(p.open_dialog_by_keys(qel_main_window_title, {"shift+3"}, dialog));
    ASSERT_TRUE(p.send_keys(dialog, keys_to_row(system_row), [&] { return p.window_viewable(error_box); }))
        << p.output();
    EXPECT_EQ(qel_occurrences(p.output(), refusal), 1u) << p.output();
    dismiss_error_boxes(p);
    ASSERT_TRUE(p.send_keys(dialog, {"alt+o"}, [&] { return !p.window_viewable(dialog); })) << p.output();
    ASSERT_TRUE(p.wait_for([&] { return qel_occurrences(p.output(), blur_report) >= 3; }, ms(30000))) << p.output();
    EXPECT_TRUE(fs::exists(effects / "0-No-Effect.fxpack"));
    EXPECT_FALSE(fs::exists(effects / "_0-No-Effect.fxpack"));

    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
