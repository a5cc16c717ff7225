// The editor panel in the real program: tabs chosen over OSC and the tab
// kept for the next start, kiosk mode's red cover and its dialog, and
// keystone loads asked for over OSC that must not load or ask anything.
#include "support/qel_test_canvas.h"
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

using ms = std::chrono::milliseconds;
using setting = qel_test_program::setting;

namespace {
const std::string local = "127.0.0.1";

// Messages are handled in the order they arrive: once the program has said
// that it cannot resolve the marker, everything sent before it is done.
void settle(qel_test_program& p, int port, const std::string& marker)
{
    ASSERT_TRUE(qel_oscsend(local, port, marker, "f", {"1"}));
    ASSERT_TRUE(p.wait_for_output("could not resolve " + marker, ms(20000))) << p.output();
}

// Started, shown, and (with a port) receiving: a marker sent until the
// program answers it, since its socket opens a little after the window.
void start_program(qel_test_program& p, const std::vector<setting>& settings, int port = 0)
{
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
    if (port == 0)
        return;
    static int starts = 0;
    const std::string marker = "/marker/up" + std::to_string(++starts);
    bool up = false;
    for (int i = 0; i < 30 && !up; ++i) {
        ASSERT_TRUE(qel_oscsend(local, port, marker, "f", {"1"}));
        up = p.wait_for_output("could not resolve " + marker, ms(1000));
    }
    ASSERT_TRUE(up) << p.output();
}

// The tab index the program kept for its next start.
std::string stored_tab(qel_test_program& p)
{
    const auto status = p.stop();
    EXPECT_TRUE(status.has_value());
    return qel_config_value(p.read("config/config.xml"), "/windows/misc/editor/", "last_active_tab");
}
}

TEST(EditorProgram, TabsFollowOscNumbersAndTheKeystoneTabIsNotRestoredAtStart)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    // The stored keystone tab (2) opens the first tab: the keyboard the
    // stage listens to does not exist yet while the panel is built.
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::editor_settings());
    settings.push_back({"/windows/misc/editor/", "last_active_tab", "2"});
    start_program(p, settings, ports.receive);
    EXPECT_EQ(stored_tab(p), "0");

    struct osc_case {
        const char* value;
        const char* tab;
    };
    // Tabs run Preload, Playlist, Keystone 2, Live Editor, Capture; the
    // number picks tab value x 4, truncated.
    for (const osc_case& c : {osc_case{"1.0", "4"}, osc_case{"0.49", "1"}}) {
        SCOPED_TRACE(c.value);
        start_program(p, settings, ports.receive);
        ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/editor", "f", {c.value}));
        settle(p, ports.receive, "/marker/tab");
        EXPECT_EQ(stored_tab(p), c.tab);
    }
}

TEST(EditorProgram, KioskModeStartsOnCaptureUnderARedCoverAndAClickOpensTheKioskDialog)
{
    qel_test_program p;
    auto settings = qel_test_program::editor_settings();
    std::vector<setting> plain = settings;
    settings.push_back({"/windows/misc/", "kiosk_mode", "1"});

    // The interface's mean red over green, without and with the cover.
    const auto red_excess = [&p](qel_test_canvas& c) {
        const rgb_shot s = c.shot(p, 9.0, 1.0, 16.0, 3.0);
        double r = 0, g = 0;
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                r += s.channel(x, y, 0);
                g += s.channel(x, y, 1);
            }
        const double n = s.w * s.h > 0 ? s.w * s.h : 1;
        return (r - g) / n;
    };
    start_program(p, plain);
    qel_test_canvas canvas;
    ASSERT_TRUE(qel_test_canvas::find(p, canvas));
    p.wait_for([] { return false; }, ms(1000));  // a few frames
    const double plain_excess = red_excess(canvas);
    p.stop();

    start_program(p, settings);
    ASSERT_TRUE(qel_test_canvas::find(p, canvas));
    double covered_excess = 0;
    EXPECT_TRUE(p.wait_for([&] { return (covered_excess = red_excess(canvas)) > plain_excess + 40; }, ms(20000)))
        << "plain " << plain_excess << ", covered " << covered_excess;
    // Anywhere, even on the set's side of the interface.
    canvas.click(p, 14.0, 2.0);
    EXPECT_TRUE(p.wait_for_window("Kiosk Mode", ms(20000))) << p.output();
    p.stop();
    EXPECT_EQ(qel_config_value(p.read("config/config.xml"), "/windows/misc/editor/", "last_active_tab"), "4");
}

TEST(EditorProgram, LoadkeystoneOverOscIsRefusedWithALogLineAndNoDialog)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::editor_settings());
    settings.push_back({"/osc/", "allow_remote_file_load", "0"});
    start_program(p, settings, ports.receive);
    const std::string present = (p.dir() / "present.qelkeystone2").string();
    const std::string missing = (p.dir() / "missing.qelkeystone2").string();
    {
        std::ofstream(present) << "<not a keystone/>";
    }
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/editor", "ss", {"loadkeystone", present}));
    EXPECT_TRUE(p.wait_for_output("remote file loads are not allowed", ms(20000))) << p.output();
    p.stop();

    settings.back() = {"/osc/", "allow_remote_file_load", "1"};
    start_program(p, settings, ports.receive);
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/editor", "ss", {"loadkeystone", missing}));
    EXPECT_TRUE(p.wait_for_output("not an existing keystone file", ms(20000))) << p.output();
    settle(p, ports.receive, "/marker/after");
    // Nobody is at the screen to answer a file dialog.
    for (const std::string& title : p.window_titles())
        EXPECT_EQ(title.find("Select"), std::string::npos) << title;
    const auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
    // The stage stays unbound: the refused path is not its file.
    EXPECT_EQ(p.read("config/config.xml").find("missing.qelkeystone2"), std::string::npos);
}

TEST(EditorProgram, ADoubleClickOpensTheMediaDialogOnlyOnTheLiveEditorTab)
{
    qel_test_program p;
    start_program(p, qel_test_program::editor_settings());
    qel_test_canvas canvas;
    ASSERT_TRUE(qel_test_canvas::find(p, canvas));
    // The editor is the lower-left panel, 8.5 units wide, above the
    // generator strip (30 pixels, 0.425 units at this width); its five
    // tabs lie along its lower edge, as high as that strip.
    const auto double_click = [&](double ux, double uy) {
        p.x_command("xdotool mousemove " + std::to_string(canvas.sx(ux)) + " " + std::to_string(canvas.sy(uy)) +
                    " click --repeat 2 --delay 80 1");
    };
    // On the Preload tab (the first) a double click opens nothing.
    double_click(4.0, 4.0);
    p.wait_for([] { return false; }, ms(1500));
    EXPECT_FALSE(p.has_window("Open Media"));
    // The fourth tab, "Live Editor", then a double click in its content.
    canvas.click(p, 3 * 1.7 + 0.85, 0.64);
    p.wait_for([] { return false; }, ms(500));
    double_click(4.0, 4.0);
    EXPECT_TRUE(p.wait_for_window("Open Media", ms(20000))) << p.output();
}
