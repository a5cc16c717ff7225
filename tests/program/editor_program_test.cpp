// The editor panel in the real program: tabs chosen over OSC and the tab
// kept for the next start, kiosk mode's red cover and its dialog, and
// keystone loads asked for over OSC that must not load or ask anything.
#include "support/qel_test_canvas.h"
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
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

    // The same window as before: its canvas is where it was (the red cover
    // would hide the edge between menu bar and canvas from the search).
    start_program(p, settings);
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

namespace {
// A numbered picture sequence of n 64 x 32 pictures: a folder the program
// offers to compress into its media cache.
void write_pictures(const std::filesystem::path& folder, int n)
{
    // Large enough that compressing them outlasts the test's look at the
    // running job even on an idle machine (at 64 x 32 the job was done
    // before the Capture tab showed).
    constexpr int w = 256, h = 128;
    std::filesystem::create_directories(folder);
    for (int i = 1; i <= n; ++i) {
        FIBITMAP* bmp = FreeImage_Allocate(w, h, 24);
        for (int y = 0; y < h; ++y) {
            BYTE* row = FreeImage_GetScanLine(bmp, y);
            for (int x = 0; x < w; ++x) {
                row[x * 3 + FI_RGBA_RED] = static_cast<BYTE>(i);
                row[x * 3 + FI_RGBA_GREEN] = static_cast<BYTE>(x);
                row[x * 3 + FI_RGBA_BLUE] = static_cast<BYTE>(y * 2);
            }
        }
        char name[32];
        std::snprintf(name, sizeof name, "shot_%04d.png", i);
        FreeImage_Save(FIF_PNG, bmp, (folder / name).c_str(), 0);
        FreeImage_Unload(bmp);
    }
}

// Pixels brighter than the panel's greys: text and button faces.
int bright_pixels(const rgb_shot& s)
{
    int n = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            n += std::max({s.channel(x, y, 0), s.channel(x, y, 1), s.channel(x, y, 2)}) > 100;
    return n;
}

// The red the shot holds beyond its green, summed.
long red_over_green(const rgb_shot& s)
{
    long sum = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            sum += std::max(0, s.channel(x, y, 0) - s.channel(x, y, 1));
    return sum;
}
}

TEST(EditorProgram, ARunningCompressionShowsARowOnTheCaptureTabWhoseCaptionPulses)
{
    qel_test_program p;
    auto settings = qel_test_program::editor_settings();
    settings.push_back({"/stability/", "runcount", "3"});
    settings.push_back({"/compression/", "quality", "2"});  // slow: the job runs for a while
    p.write_config(settings);
    const std::filesystem::path pics = p.dir() / "pics";
    write_pictures(pics, 300);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
    qel_test_canvas canvas;
    ASSERT_TRUE(qel_test_canvas::find(p, canvas));

    // The Capture tab (the fifth) before any job: no row, a steady caption.
    const double tab_y = 0.64;
    canvas.click(p, 4 * 1.7 + 0.85, tab_y);
    p.wait_for([] { return false; }, ms(500));
    // The rows run down from the top of the content, left of its scroll bar.
    const double top = canvas.units_high();
    const auto content = [&] { return bright_pixels(canvas.shot(p, 0.2, top - 1.5, 6.0, top - 0.1)); };
    const auto caption = [&] { return red_over_green(canvas.shot(p, 4 * 1.7, 0.45, 8.45, 0.84)); };
    EXPECT_EQ(content(), 0);
    EXPECT_LT(caption(), 2000);

    ASSERT_TRUE(p.open_media(pics / "shot_0001.png")) << p.output();
    ASSERT_TRUE(p.wait_for_viewable("Qelvaroth: Image Sequence detected", ms(60000))) << p.output();
    ASSERT_TRUE(p.send_keys("Qelvaroth: Image Sequence detected", {"Return"},
                            [&] { return p.window_viewable("Compress To Hardware"); }));
    ASSERT_TRUE(p.send_keys("Compress To Hardware", {"Return"},
                            [&] { return !p.window_viewable("Compress To Hardware"); }));
    // Opening a file shows the Live Editor tab: back to Capture. While the
    // job runs the caption's red changes from frame to frame.
    canvas.click(p, 4 * 1.7 + 0.85, tab_y);
    long low = -1, high = -1;
    EXPECT_TRUE(p.wait_for(
        [&] {
            const long c = caption();
            low = low < 0 ? c : std::min(low, c);
            high = std::max(high, c);
            return high - low > 1000;
        },
        ms(20000)))
        << "caption red between " << low << " and " << high;
    int row = 0;
    EXPECT_TRUE(p.wait_for([&] { return (row = content()) > 50; }, ms(20000))) << "no row drawn: " << row;
    p.stop(ms(30000));
}

TEST(EditorProgram, TheControllerMapLiesOverThePreloadTabOnly)
{
    qel_test_program p;
    start_program(p, qel_test_program::editor_settings());
    qel_test_canvas canvas;
    ASSERT_TRUE(qel_test_canvas::find(p, canvas));
    const double top = canvas.units_high();
    // The panel above its tab strip: the Capture tab draws nothing there
    // while no compression runs (the Playlist tab draws its grid, so it
    // cannot show the map's absence; that the map asks for the Preload tab
    // alone is checked where the editor's tabs are tested).
    const auto panel = [&] { return bright_pixels(canvas.shot(p, 0.2, 1.0, 8.3, top - 0.2)); };
    int shown = 0;
    // The program starts on the Preload tab; the map shows its bar (not
    // expanded) over the panel.
    EXPECT_TRUE(p.wait_for([&] { return (shown = panel()) > 500; }, ms(20000))) << shown;
    canvas.click(p, 4 * 1.7 + 0.85, 0.64);  // Capture
    int hidden = 0;
    EXPECT_TRUE(p.wait_for([&] { return (hidden = panel()) < 100; }, ms(20000))) << hidden;
    canvas.click(p, 0 * 1.7 + 0.85, 0.64);  // Preload again
    EXPECT_TRUE(p.wait_for([&] { return (shown = panel()) > 500; }, ms(20000))) << shown;
}
