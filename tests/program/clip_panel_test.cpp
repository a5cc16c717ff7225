// Clips dragged with the mouse as a new user would (xdotool under Xvfb, no
// window manager): onto the layer manager, where a layer is added and the
// output shows the movie, and over the bottom-left panel, which retires a
// clip no layer shows, and the home box that follows the mouse while a clip
// is dragged. Checked on screenshots. A clip's settings panel:
// an effect chosen on its Effects tab reaches the output, and its "Open ..."
// opens the file chooser. And a clip's answers to another program over OSC
// (oscsend and oscdump).
#include "support/qel_test_canvas.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_movies.h"
#include "support/qel_test_net.h"
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"

#include <arpa/inet.h>
#include <array>
#include <gtest/gtest.h>
#include <sstream>

using ms = std::chrono::milliseconds;

namespace {
class clip_drag : public ::testing::Test {
protected:
    void SetUp() override
    {
        movie = qel_test_movie("ffv1.mkv");
        ASSERT_FALSE(movie.empty());
        prepare();
        p.write_config(qel_test_program::editor_settings());
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
        ASSERT_TRUE(qel_test_canvas::find(p, c));
    }

    // Before the program starts: what a test puts beside it.
    virtual void prepare() {}
    // File > Open Media with the movie's path typed in: a new clip at
    // (0.2, 2.0), full size.
    void open_movie() { ASSERT_TRUE(p.open_media(movie)) << p.output(); }
    // The movie's pixels where a new clip stands (4 x 3 units above y 2).
    int at_clip_place() { return qel_test_movie_pixels(c.shot(p, 0.2, 2.0, 4.2, 5.0)); }
    // The movie's pixels in the render output's region (the top of the
    // middle column).
    int in_output()
    {
        const double top = c.units_high();
        return qel_test_movie_pixels(c.shot(p, 8.6, top / 2.0 + 2.6, 14.9, top - 0.1));
    }
    void drag(double x1, double y1, double x2, double y2) { c.drag(p, x1, y1, x2, y2); }
    bool eventually(const std::function<bool()>& cond) { return p.wait_for(cond, ms(60000)); }

    std::filesystem::path movie;
    qel_test_program p;
    qel_test_canvas c;
};

// Two clips, so the file chooser opens twice: the second opening must take
// the typed path as the first does.
TEST_F(clip_drag, OntoTheLayerManagerAddsALayerAndOverTheBottomLeftPanelRetiresOnlyAnUnusedClip)
{
    // A clip no layer shows, dragged over the bottom-left panel, is gone.
    open_movie();
    ASSERT_TRUE(eventually([&] { return at_clip_place() > 2000; })) << at_clip_place() << "\n" << p.output();
    EXPECT_LT(in_output(), 50) << "no layer shows the movie yet";
    drag(2.2, 4.0, 3.0, 0.15);
    EXPECT_TRUE(eventually([&] { return at_clip_place() < 50; })) << at_clip_place();

    // Another clip dropped on the layer manager: a layer on the active
    // track shows the movie in the output, and the clip is back at its place.
    open_movie();
    ASSERT_TRUE(eventually([&] { return at_clip_place() > 2000; })) << p.output();
    const double layer_manager_y = c.units_high() / 4.0;
    drag(2.2, 4.0, 11.75, layer_manager_y);
    EXPECT_TRUE(eventually([&] { return in_output() > 2000; })) << in_output() << "\n" << p.output();
    EXPECT_TRUE(eventually([&] { return at_clip_place() > 2000; })) << at_clip_place();

    // That clip has a layer: dragged over the bottom-left panel, it stays.
    drag(2.2, 4.0, 3.0, 0.15);
    p.wait_for([] { return false; }, ms(1500));
    EXPECT_GT(at_clip_place(), 2000);
    EXPECT_GT(in_output(), 2000);
    EXPECT_TRUE(p.running());

    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
}

namespace {
// A clip's settings panel worked with the mouse: the toggle at the clip's
// top right corner opens it beside the clip (a new clip's stands at 4.25 to
// 7.75 across, 2 to 6 up), drawn at a quarter scale from its top left
// corner: the tabs, then the rows of the current tab.
class clip_settings : public clip_drag {
protected:
    // The program with the effects the list should offer: the pass-through
    // and Tint (which multiplies the picture by (1, 0.8, 0.6) to start with),
    // besides the packs the program uses itself; so the list holds two rows.
    void prepare() override
    {
        ASSERT_TRUE(p.use_program_copy_with_skin());
        ASSERT_TRUE(p.copy_run_effects({"0-No-Effect.fxpack", "Tint.fxpack"}));
    }
    // Tabs and rows in interface units.
    static constexpr double tab_y = 5.8;
    static constexpr double media_tab_x = 5.05, effects_tab_x = 6.7;
    // Below the tabs: "Open ..." on the Media tab, the slot rows on the
    // Effects tab (slot 1's choice in the second row), an open list's rows
    // a quarter unit apart below its face.
    static constexpr double first_row_y = 5.42, row_step = 0.325, list_row_step = 0.25;
    static constexpr double row_x = 6.0;

    // The screen's colour at an interface point.
    std::array<int, 3> colour_at(double x, double y)
    {
        const rgb_shot s = c.shot(p, x, y, x + 0.1, y + 0.1);
        if (s.w == 0 || s.h == 0)
            return {-1, -1, -1};
        return {s.channel(0, 0, 0), s.channel(0, 0, 1), s.channel(0, 0, 2)};
    }
    // A tab is red while it is the current one (right of its caption).
    bool tab_is_current(double tab_x)
    {
        const auto rgb = colour_at(tab_x + 0.6, tab_y);
        return rgb[0] > 100 && rgb[1] < 50 && rgb[2] < 50;
    }
    // The output's pixels of the test movie drawn through Tint's starting
    // colour.
    int tinted_in_output()
    {
        const double top = c.units_high();
        const rgb_shot s = c.shot(p, 8.6, top / 2.0 + 2.6, 14.9, top - 0.1);
        int n = 0;
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                const int r = s.channel(x, y, 0), g = s.channel(x, y, 1), b = s.channel(x, y, 2);
                if (std::abs(b - 38) <= 3 && std::abs(r + g / 0.8 - 255) <= 6)
                    ++n;
            }
        return n;
    }
};

TEST_F(clip_settings, TheEffectsTabGivesSlotOneAnEffectTheOutputShowsAndOpenShowsItsDialog)
{
    open_movie();
    ASSERT_TRUE(eventually([&] { return at_clip_place() > 2000; })) << p.output();
    drag(2.2, 4.0, 11.75, c.units_high() / 4.0);  // onto the layer manager
    ASSERT_TRUE(eventually([&] { return in_output() > 2000; })) << in_output() << "\n" << p.output();
    ASSERT_TRUE(eventually([&] { return at_clip_place() > 2000; })) << "the clip back at its place";
    EXPECT_LT(tinted_in_output(), 50);

    // Each click waits for the frame that shows what the one before did:
    // the mouse picks from the last frame drawn.
    c.click(p, 4.15, 5.95);  // the settings toggle
    ASSERT_TRUE(eventually([&] { return tab_is_current(media_tab_x); })) << "the panel opens on Media";
    c.click(p, effects_tab_x, tab_y);
    ASSERT_TRUE(eventually([&] { return tab_is_current(effects_tab_x); })) << "the Effects tab\n" << p.output();
    const double slot_one_y = first_row_y - row_step, tint_y = slot_one_y - 2 * list_row_step;
    const auto closed = colour_at(row_x, tint_y);
    c.click(p, row_x, slot_one_y);  // opens slot 1's list
    ASSERT_TRUE(eventually([&] { return colour_at(row_x, tint_y) != closed; })) << "the list opens";
    c.click(p, row_x, tint_y);  // its second row: Tint
    EXPECT_TRUE(eventually([&] { return tinted_in_output() > 2000; }))
        << tinted_in_output() << " tinted, " << in_output() << " untinted\n" << p.output();
    EXPECT_LT(in_output(), 50) << "the movie's own colours are gone from the output";

    const char* const chooser = "Open Media";
    c.click(p, media_tab_x, tab_y);
    ASSERT_TRUE(eventually([&] { return tab_is_current(media_tab_x); })) << "back on Media";
    c.click(p, row_x, first_row_y);  // "Open ..."
    ASSERT_TRUE(p.wait_for_viewable(chooser, ms(30000))) << p.output();
    ASSERT_TRUE(p.send_keys(chooser, {"Escape"}, [&] { return !p.window_viewable(chooser); })) << p.output();
    EXPECT_TRUE(p.running());

    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
}

namespace {
// Every OSC endpoint on this test's own loopback address, receiving and
// replies on, media paths over OSC allowed: the program never sends to the
// defaults (10.0.0.2, 192.168.0.255).
std::vector<qel_test_program::setting> osc_settings(const std::string& own, int receive_port, int reply_port)
{
    auto settings = qel_test_program::editor_settings();
    uint32_t host = 0;
    inet_pton(AF_INET, own.c_str(), &host);
    for (const char* path : {"/osc/sending/", "/osc/sendingreply/", "/osc/broadcast/"})
        settings.push_back({path, "address", own});
    settings.push_back({"/osc/receiving/", "address", std::to_string(static_cast<int32_t>(ntohl(host)))});
    settings.push_back({"/osc/receiving/", "port", std::to_string(receive_port)});
    settings.push_back({"/osc/sendingreply/", "port", std::to_string(reply_port)});
    settings.push_back({"/osc/", "receive", "1"});
    settings.push_back({"/osc/", "sendingreply", "1"});
    settings.push_back({"/osc/", "allow_remote_file_load", "1"});
    return settings;
}
}

// A clip answers "clipinfo" and "CLEAR" through the OSC controller: oscsend
// asks, oscdump hears the "/qel/reply" bundle on the reply port.
TEST(ClipReplies, ClipinfoAndClearAnswerAnotherProgramOnTheReplyPort)
{
    const std::filesystem::path movie = qel_test_movie("ffv1.mkv");
    ASSERT_FALSE(movie.empty());
    const qel_test_endpoint in = qel_test_free_port();
    const qel_test_endpoint reply = qel_test_free_port();
    ASSERT_GT(in.port, 0);
    ASSERT_GT(reply.port, 0);
    qel_test_program p;
    p.write_config(osc_settings(in.address, in.port, reply.port));
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
    // oscdump (liblo-tools) hears the reply port as another program on this
    // machine would: every message one line.
    qel_test_tool_capture dump({"/usr/bin/oscdump", "-L", std::to_string(reply.port)});
    auto oscsend = [&](const std::string& address, const std::string& types, const std::vector<std::string>& values) {
        qel_oscsend(in.address, in.port, address, types, values);
    };
    const std::string clip = "/qel/track/1/layer/1/clip";

    // The controller is up once its live sign comes (every second, to the
    // reply port). A layer with the movie is made over OSC too: its clip is
    // then there to ask.
    ASSERT_TRUE(p.wait_for([&] { return dump.text().find("\"livesign\"") != std::string::npos; }, ms(30000)))
        << dump.text() << "\n" << p.output();
    oscsend("/qel/fixture/1", "ss", {"load", movie.string()});
    const std::string info_line = "/qel/reply sstiiiiss \"MSGID7\" \"" + clip +
                                  "\" 00000000.00000001 100 64 48 40 \"cachecomplete\" \"" + movie.string() + "\"";
    // Asked again each second until the layer has its clip.
    auto asked = std::chrono::steady_clock::time_point();
    EXPECT_TRUE(p.wait_for(
        [&] {
            if (std::chrono::steady_clock::now() - asked > ms(1000)) {
                oscsend(clip, "ss", {"MSGID7", "clipinfo"});
                asked = std::chrono::steady_clock::now();
            }
            return dump.text().find(info_line) != std::string::npos;
        },
        ms(30000)))
        << info_line << "\n" << dump.text() << "\n" << p.output();

    // Without a tag the address comes first; "CLEAR" empties the clip.
    oscsend(clip, "s", {"CLEAR"});
    const std::string clear_line = "/qel/reply stiiiiss \"" + clip + "\" 00000000.00000001 0 0 0 0 \"empty\" \"empty\"";
    EXPECT_TRUE(p.wait_for([&] { return dump.text().find(clear_line) != std::string::npos; }, ms(30000)))
        << clear_line << "\n" << dump.text();

    EXPECT_TRUE(p.running());
    const auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

// While a clip is dragged its home box, a light-grey outline shrunk by the
// height it is dragged to, follows the mouse; the clip stays. The whole
// outline is seen: two long light rows (top and bottom) and two long light
// columns (left and right) around the pointer.
TEST_F(clip_drag, WhileDraggedItsHomeBoxOutlineFollowsTheMouseOnAllFourSides)
{
    open_movie();
    ASSERT_TRUE(eventually([&] { return at_clip_place() > 2000; })) << p.output();
    const double x2 = 6.2, y2 = 8.0;
    std::ostringstream hold;
    hold << "timeout 30 xdotool mousemove " << c.sx(2.2) << " " << c.sy(4.0) << " sleep 0.3 mousemove "
         << c.sx(2.2) + 1 << " " << c.sy(4.0) << " sleep 0.3 mousedown 1 sleep 0.3";
    for (int i = 1; i <= 8; ++i)
        hold << " mousemove " << c.sx(2.2 + (x2 - 2.2) * i / 8) << " " << c.sy(4.0 + (y2 - 4.0) * i / 8)
             << " sleep 0.2";
    p.x_command(hold.str());
    // Light rows and columns of at least a unit around the pointer, left of
    // the editor's right edge.
    int rows = 0, columns = 0;
    const bool whole = p.wait_for(
        [&] {
            const rgb_shot s = c.shot(p, x2 - 3.0, y2 - 3.0, x2 + 1.2, y2 + 3.0);
            if (s.w == 0)
                return false;
            auto light = [&](int x, int y) { return s.channel(x, y, 0) > 170 && s.channel(x, y, 2) > 170; };
            rows = columns = 0;
            for (int y = 0; y < s.h; ++y) {
                int n = 0;
                for (int x = 0; x < s.w; ++x)
                    n += light(x, y) ? 1 : 0;
                rows += n > c.ppu ? 1 : 0;
            }
            for (int x = 0; x < s.w; ++x) {
                int n = 0;
                for (int y = 0; y < s.h; ++y)
                    n += light(x, y) ? 1 : 0;
                columns += n > c.ppu ? 1 : 0;
            }
            return rows >= 2 && columns >= 2;
        },
        ms(20000));
    p.x_command("timeout 30 xdotool mouseup 1 sleep 0.3");
    EXPECT_TRUE(whole) << rows << " light rows, " << columns << " light columns";
}
