// The keystone editor in the real program, used as a person would: the
// "Keystone 2" tab of the editor panel shows the output frame with the
// element, a rubber band dragged around the top-right corner handle selects
// it, and Shift with the left arrow key moves that corner of the picture in
// the output window; with another tab shown the same keys change nothing.
// The screen is read with xwd; the mouse and keys come through xdotool.
#include "support/qel_test_movies.h"
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using ms = std::chrono::milliseconds;
using setting = qel_test_program::setting;

namespace {
const char* const main_title = qel_main_window_title;
const char* const output_title = "Qelvaroth Output Window";
const std::string local = "127.0.0.1";
constexpr int out_w = 640, out_h = 480;
// A row near the top of the output, where the top-right corner's move
// shows almost in full.
constexpr int top_row = 10;

std::vector<setting> program_settings(const qel_test_osc_ports& ports)
{
    auto s = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
    s.push_back({"/windows/out/", "posX", "1260"});
    s.push_back({"/windows/out/", "posY", "100"});
    s.push_back({"/windows/out/", "sizeX", std::to_string(out_w)});
    s.push_back({"/windows/out/", "sizeY", std::to_string(out_h)});
    return s;
}

// The first black pixel of the row right of the picture; -1 when the
// picture reaches the right edge, -2 without a screenshot.
int picture_edge(qel_test_program& p)
{
    qel_test_program::geometry o;
    if (!p.window_geometry(output_title, o) || o.width != out_w || o.height != out_h)
        return -2;
    const rgb_shot s = screenshot(p, o.x, o.y, o.width, o.height);
    if (s.w == 0)
        return -2;
    auto brightest = [&](int x) {
        return std::max({s.channel(x, top_row, 0), s.channel(x, top_row, 1), s.channel(x, top_row, 2)});
    };
    if (brightest(0) < 100)
        return -2;
    for (int x = 0; x < s.w; ++x)
        if (brightest(x) <= 40)
            return x;
    return -1;
}

bool edge_near(int got, int want)
{
    return got >= 0 && std::abs(got - want) <= 3;
}

// The centre of the top-right-most solid square of the handle grey (a 9 x 9
// pixel pivot handle) in the main window's left 45 % above its lowest
// fifth (the editor panel above its tabs and strip), in root coordinates;
// false when there is none.
bool find_corner_handle(qel_test_program& p, int& x, int& y, bool& selected)
{
    qel_test_program::geometry g;
    if (!p.window_geometry(main_title, g))
        return false;
    const rgb_shot s = screenshot(p, g.x, g.y, g.width, g.height);
    if (s.w == 0)
        return false;
    auto coloured = [&](int x, int y, bool yellow) {
        const int r = s.channel(x, y, 0), gr = s.channel(x, y, 1), b = s.channel(x, y, 2);
        return yellow ? (r > 230 && gr > 230 && b < 40)
                      : (std::abs(r - 191) <= 6 && std::abs(gr - 191) <= 6 && std::abs(b - 191) <= 6);
    };
    // Solid around the centre, and small: the diagonal neighbours 7 pixels
    // away (off the output frame's lines) are something else.
    auto handle_at = [&](int cx, int cy, bool yellow) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (!coloured(cx + dx, cy + dy, yellow))
                    return false;
        for (int dy : {-7, 7})
            for (int dx : {-7, 7})
                if (coloured(cx + dx, cy + dy, yellow))
                    return false;
        return true;
    };
    int best = -1 << 30;
    for (int cy = 7; cy < s.h * 80 / 100; ++cy)
        for (int cx = 7; cx < s.w * 45 / 100; ++cx)
            for (bool yellow : {false, true})
                if (handle_at(cx, cy, yellow) && cx - cy > best) {
                    best = cx - cy;
                    x = g.x + cx;
                    y = g.y + cy;
                    selected = yellow;
                }
    return best > (-1 << 30);
}

bool xdo(qel_test_program& p, const std::string& args)
{
    return p.x_command("timeout 30 xdotool " + args + " >/dev/null 2>&1 && echo ok") == "ok\n";
}

bool show_tab(const qel_test_osc_ports& ports, const char* value)
{
    return qel_oscsend(local, ports.receive, "/qel/editor", "f", {value});
}
}  // namespace

TEST(KeystoneEditorProgram, ABandAroundACornerAndShiftLeftMoveThatCornerOnlyWhileTheTabShows)
{
    const std::filesystem::path movie = qel_test_movie("split.mkv");
    ASSERT_FALSE(movie.empty());
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    p.use_program(QEL_MIX_PROBE_PATH);
    p.add_env("QEL_MIX_MOVIES=" + movie.string());
    p.write_config(program_settings(ports));
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_output("mix probe: placed 1", ms(60000))) << p.output();
    int edge = -2;
    ASSERT_TRUE(p.wait_for([&] { return (edge = picture_edge(p)) == -1; }, ms(60000)))
        << "edge " << edge << "\n" << p.output();

    // The keystone tab shows the element with its four corner handles.
    ASSERT_TRUE(show_tab(ports, "0.5"));
    int hx = 0, hy = 0;
    bool selected = false;
    ASSERT_TRUE(p.wait_for([&] { return find_corner_handle(p, hx, hy, selected); }, ms(30000)))
        << "no corner handle on the keystone tab\n" << p.output();
    EXPECT_FALSE(selected);

    // A band dragged around the handle selects it (it turns yellow).
    std::ostringstream band;
    band << "mousemove " << hx + 15 << " " << hy - 15 << " sleep 0.3 mousedown 1 sleep 0.3 mousemove " << hx
         << " " << hy << " sleep 0.3 mousemove " << hx - 15 << " " << hy + 15 << " sleep 0.3 mouseup 1";
    ASSERT_TRUE(xdo(p, band.str()));
    ASSERT_TRUE(p.wait_for([&] { return find_corner_handle(p, hx, hy, selected) && selected; }, ms(30000)))
        << "the corner handle was not selected by the band\n" << p.output();

    // Shift held, Left pressed twice: ten output pixels each.
    const std::string main_id = p.window_id(main_title);
    ASSERT_TRUE(xdo(p, "windowfocus --sync " + main_id + " keydown shift sleep 0.2 key --delay 200 Left Left"));
    EXPECT_TRUE(p.wait_for([&] { return edge_near(edge = picture_edge(p), 620); }, ms(30000)))
        << "edge " << edge << "\n" << p.output();
    ASSERT_TRUE(xdo(p, "keyup shift"));

    // With the Playlist tab shown the same keys reach no pivot.
    ASSERT_TRUE(show_tab(ports, "0.49"));
    ASSERT_TRUE(p.wait_for([&] { return !find_corner_handle(p, hx, hy, selected); }, ms(30000)))
        << "the keystone tab is still shown: a handle at " << hx << ", " << hy << "\n" << p.output();
    ASSERT_TRUE(xdo(p, "windowfocus --sync " + main_id + " keydown shift sleep 0.2 key --delay 200 Left Left"));
    // Given time to arrive, they moved nothing; shown again, the tab takes
    // one more press, which moves the corner ten pixels from where the first
    // two left it: the two in between reached no pivot, not even later.
    p.wait_for([] { return false; }, ms(1500));
    EXPECT_TRUE(edge_near(edge = picture_edge(p), 620)) << "edge " << edge;
    ASSERT_TRUE(show_tab(ports, "0.5"));
    ASSERT_TRUE(p.wait_for([&] { return find_corner_handle(p, hx, hy, selected); }, ms(30000))) << p.output();
    ASSERT_TRUE(xdo(p, "windowfocus --sync " + main_id + " key Left"));
    EXPECT_TRUE(p.wait_for([&] { return edge_near(edge = picture_edge(p), 610); }, ms(30000)))
        << "edge " << edge << "\n" << p.output();
    ASSERT_TRUE(xdo(p, "keyup shift"));
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
