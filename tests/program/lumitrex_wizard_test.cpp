// The Lumitrex correction wizard as a new user meets it, in a copy of the
// run folder (it writes into the program's own "effects/"): the export
// folder typed, Next, the default layout, Finish; the pack it leaves, the
// folder remembered, and after "Reload Effects" the output window showing
// the picture through the pack's maps; made while the correction is off, the
// pack shows as soon as the correction is ticked.
#include "support/qel_test_movies.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "../keystone/qel_lumitrex_export.h"  // FreeImage: after every wx header

using ms = std::chrono::milliseconds;
namespace fs = std::filesystem;

namespace {
const char* const wizard = "Lumitrex Auto Projection Correction Wizard";
const char* const output_title = "Qelvaroth Output Window";
const char* const error_box = "Qelvaroth: Error";

// The grey of the output window's centre; -1 when it cannot be read or is
// no grey.
int centre_grey(qel_test_program& p)
{
    qel_test_program::geometry o;
    if (!p.window_geometry(output_title, o))
        return -1;
    const rgb_shot s = screenshot(p, o.x, o.y, o.width, o.height);
    if (s.w == 0)
        return -1;
    const int r = s.channel(s.w / 2, s.h / 2, 0), g = s.channel(s.w / 2, s.h / 2, 1), b = s.channel(s.w / 2, s.h / 2, 2);
    if (std::abs(r - g) > 4 || std::abs(g - b) > 4)
        return -1;
    return g;
}
}

// The probe in a copy of the run folder, a flat grey movie on track 1, and
// an export of three projectors of 64 x 48: together an identity warp, half
// the light, no black-level lift. Started with the correction switched on
// or off.
class LumitrexWizard : public ::testing::Test {
protected:
    void start(bool correction_on)
    {
        ASSERT_TRUE(p.use_run_folder_copy());
        p.use_program(p.dir() / "qel_mix_probe");
        ASSERT_FALSE(fs::exists(p.dir() / "effects" / "hw_Lumitrex.fxpack"));
        exported = p.dir() / "lumitrex export";
        fs::create_directories(exported);
        constexpr int tile_w = 64, tile_h = 48, width = 3 * tile_w;
        for (int i = 0; i < 3; ++i) {
            const std::string n = std::to_string(i);
            auto warp = [&](int x, int y) {
                const auto u = static_cast<unsigned>(std::lround((i * tile_w + x + 0.5) / width * 65535.0));
                const auto v = static_cast<unsigned>(std::lround((y + 0.5) / tile_h * 65535.0));
                return std::array<uint8_t, 4>{static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u & 255),
                                              static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 255)};
            };
            ASSERT_TRUE(qel_write_tile((exported / ("warpmap_" + n + ".png")).string(), tile_w, tile_h, warp));
            ASSERT_TRUE(qel_write_tile((exported / ("blending_" + n + ".png")).string(), tile_w, tile_h,
                                       [](int, int) { return std::array<uint8_t, 4>{128, 128, 128, 255}; }));
            ASSERT_TRUE(qel_write_tile((exported / ("blackLevelAdjust_" + n + ".bmp")).string(), tile_w, tile_h,
                                       [](int, int) { return std::array<uint8_t, 4>{0, 0, 0, 255}; }, true));
        }
        const std::string grey = (p.dir() / "grey.mp4").string();
        qel_run_capture("ffmpeg -v error -y -f lavfi -i color=0xC8C8C8:s=320x240:r=25 -t 4 -pix_fmt yuv420p '" +
                        grey + "' </dev/null");
        ASSERT_TRUE(fs::exists(grey)) << "the ffmpeg tool made no movie";
        p.add_env("QEL_MIX_MOVIES=" + grey);
        open_wizard = p.dir() / "open-wizard";
        p.add_env("QEL_PROBE_LUMITREX_WIZARD=" + open_wizard.string());

        auto settings = qel_test_program::output_window_settings();
        settings.push_back({"/windows/lumitrex/", "open_on_start", correction_on ? "1" : "0"});
        p.write_config(settings);
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
        ASSERT_TRUE(p.wait_for_output("mix probe: placed 1", ms(60000))) << p.output();
    }

    // The wizard: the folder typed, Next, the default layout, Finish.
    void run_wizard()
    {
        qel_write_text_file(open_wizard, "");
        ASSERT_TRUE(p.wait_for_viewable(wizard, ms(30000))) << p.output();
        p.wait_for([] { return false; }, ms(500));
        ASSERT_TRUE(p.send_keys(wizard, {"ctrl+a"}, [] { return true; }));
        ASSERT_TRUE(p.type_text(exported.string()));
        ASSERT_TRUE(p.send_keys(wizard, {"alt+n"}, [] { return true; }));
        // Finish is there once the layout page shows; on a loaded machine that
        // may take a moment, and the key is pressed again as a person would.
        bool finished = false;
        for (int attempt = 0; attempt < 4 && !finished; ++attempt) {
            p.wait_for([] { return false; }, ms(1000));
            finished = p.send_keys(wizard, {"alt+f"}, [&] { return !p.window_viewable(wizard); }, ms(10000));
        }
        ASSERT_TRUE(finished) << p.output();
        ASSERT_TRUE(p.wait_for_output("mix probe: wizard closed", ms(30000))) << p.output();
        ASSERT_TRUE(fs::exists(p.dir() / "effects" / "hw_Lumitrex.fxpack")) << p.output();
    }

    qel_test_program p;
    fs::path exported, open_wizard;
};

TEST_F(LumitrexWizard, ANewUserMakesThePackAndTheOutputShowsItAtHalfBrightness)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    // Without the pack the output stays the picture (and the missing effect
    // is reported once).
    if (p.wait_for_viewable(error_box, ms(5000))) {
        ASSERT_TRUE(p.send_keys(error_box, {"Return"}, [&] { return !p.window_viewable(error_box); }));
    }
    int full = -1;
    ASSERT_TRUE(p.wait_for([&] { return (full = centre_grey(p)) > 150; }, ms(30000)))
        << "output centre " << full << "\n" << p.output();

    ASSERT_NO_FATAL_FAILURE(run_wizard());

    const fs::path pack = p.dir() / "effects" / "hw_Lumitrex.fxpack";
    const std::string listing = qel_run_capture("unzip -Z1 '" + pack.string() + "'");
    EXPECT_EQ(listing,
              "readme.txt\neffects/sys_lumitrex.qef\ntextures/warpmap.png\ntextures/blendmap.png\n"
              "textures/blackadjustmap.png\n");
    const fs::path warp = p.dir() / "warpmap.png";
    qel_run_capture("unzip -p '" + pack.string() + "' textures/warpmap.png > '" + warp.string() + "'");
    EXPECT_EQ(qel_run_capture("identify -format '%w x %h' '" + warp.string() + "'"), "192 x 48");
    const std::string shader = qel_run_capture("unzip -p '" + pack.string() + "' effects/sys_lumitrex.qef");
    ASSERT_FALSE(shader.empty());
    EXPECT_EQ(shader.back(), '\n');
    EXPECT_EQ(shader.find("\n\n"), std::string::npos);

    // "Reload Effects" makes the pack known: half the light.
    ASSERT_TRUE(p.send_keys(qel_main_window_title, {"ctrl+shift+r"}, [] { return true; }));
    const int half = static_cast<int>(std::lround(full * 128.0 / 255.0));
    int seen = -1;
    EXPECT_TRUE(p.wait_for([&] { return std::abs((seen = centre_grey(p)) - half) <= 3; }, ms(30000)))
        << "output centre " << seen << ", expected " << half << " (the picture at " << full << ")\n"
        << p.output();

    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
    EXPECT_EQ(qel_config_value(p.read("config/config.xml"), "/filesaving/lastfile/wxfolderwizard/", "lastdirname"),
              exported.string());
}

// Made while the correction is off, the pack is read when "Activate Lumitrex
// Correction" is ticked (Settings > Windows, page "Lumitrex"): no "Reload
// Effects", and no message that the effect does not exist.
TEST_F(LumitrexWizard, TickingTheCorrectionAfterTheWizardShowsThePackAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    int full = -1;
    ASSERT_TRUE(p.wait_for([&] { return (full = centre_grey(p)) > 150; }, ms(30000)))
        << "output centre " << full << "\n" << p.output();
    ASSERT_NO_FATAL_FAILURE(run_wizard());

    const char* const dialog = "Windows Startup Misc";
    ASSERT_TRUE(p.send_keys(qel_main_window_title, {"shift+4"}, [&] { return p.window_viewable(dialog); }, ms(20000)))
        << p.output();
    ASSERT_TRUE(p.send_keys(dialog,
                            {"ctrl+Page_Down", "ctrl+Page_Down", "ctrl+Page_Down", "ctrl+Page_Down", "Tab", "space",
                             "Return"},
                            [&] { return !p.window_viewable(dialog); }, ms(20000)))
        << p.output();
    const int half = static_cast<int>(std::lround(full * 128.0 / 255.0));
    int seen = -1;
    EXPECT_TRUE(p.wait_for([&] { return std::abs((seen = centre_grey(p)) - half) <= 3; }, ms(30000)))
        << "output centre " << seen << ", expected " << half << " (the picture at " << full << ")\n"
        << p.output();
    EXPECT_FALSE(p.window_viewable(error_box)) << p.output();
    EXPECT_EQ(p.output().find("does not exist"), std::string::npos) << p.output();

    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
    EXPECT_EQ(qel_config_value(p.read("config/config.xml"), "/windows/lumitrex/", "open_on_start"), "1");
}
