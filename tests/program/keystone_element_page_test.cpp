// The keystone editor's element page in the real program, as a new user
// aligning projectors would use it: on the "Keystone 2" tab a band around
// the output frame selects the element, the "Element" tab shows its page,
// and choosing "grid" in its picture list puts the shipped calibration grid
// into the output window, the right way round (its coloured corner squares
// where the picture has them). The screen is read with xwd; the mouse comes
// through xdotool.
#include "qel_keystone_gui.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

using ms = std::chrono::milliseconds;
using setting = qel_test_program::setting;

namespace {
const char* const main_title = qel_main_window_title;
const char* const output_title = "Qelvaroth Output Window";
constexpr int out_w = 640, out_h = 480;
// The notebook's pages are drawn at 17 pixels per unit of their own.
constexpr double page_unit = 17.0;

std::vector<setting> program_settings(const qel_test_osc_ports& ports)
{
    auto s = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
    s.push_back({"/windows/out/", "posX", "1260"});
    s.push_back({"/windows/out/", "posY", "100"});
    s.push_back({"/windows/out/", "sizeX", std::to_string(out_w)});
    s.push_back({"/windows/out/", "sizeY", std::to_string(out_h)});
    return s;
}

std::string point(int x, int y)
{
    return std::to_string(x) + " " + std::to_string(y);
}

// The notebook's current tab: the box of the accent red (0.6, 0, 0) face in the
// lower half of the main window's left half, in root coordinates.
struct box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool found() const { return right >= left; }
    int width() const { return right - left + 1; }
};

box current_tab(qel_test_program& p)
{
    box b;
    qel_test_program::geometry g;
    if (!p.window_geometry(main_title, g))
        return b;
    const rgb_shot s = screenshot(p, g.x, g.y, g.width, g.height);
    if (s.w == 0)
        return b;
    auto accent = [&](int x, int y) {
        // The face darkens towards its bottom edge.
        const int r = s.channel(x, y, 0);
        return r >= 110 && r <= 160 && s.channel(x, y, 1) <= 8 && s.channel(x, y, 2) <= 8;
    };
    // The first rows with the accent from the top: the tab, not a button of
    // the page below it that is drawn in the same colour.
    bool in_tab = false;
    for (int y = s.h / 2; y < s.h; ++y) {
        bool row_has = false;
        for (int x = 0; x < s.w / 2; ++x)
            if (accent(x, y)) {
                row_has = true;
                b.left = std::min(b.left, g.x + x);
                b.right = std::max(b.right, g.x + x);
                b.top = std::min(b.top, g.y + y);
                b.bottom = std::max(b.bottom, g.y + y);
            }
        if (in_tab && !row_has)
            break;
        in_tab = in_tab || row_has;
    }
    return b;
}

// The output window's colour at four points near its corners and at its
// centre, as "r,g,b" texts.
std::vector<std::string> output_marks(qel_test_program& p)
{
    qel_test_program::geometry o;
    if (!p.window_geometry(output_title, o) || o.width != out_w || o.height != out_h)
        return {};
    const rgb_shot s = screenshot(p, o.x, o.y, o.width, o.height);
    if (s.w == 0)
        return {};
    std::vector<std::string> out;
    for (auto [x, y] : {std::pair{25, 25}, {out_w - 25, 25}, {25, out_h - 25}, {out_w - 25, out_h - 25}}) {
        auto level = [&](int c) { return s.channel(x, y, c) > 200 ? "1" : s.channel(x, y, c) < 50 ? "0" : "?"; };
        out.push_back(std::string(level(0)) + level(1) + level(2));
    }
    return out;
}

std::string joined(const std::vector<std::string>& v)
{
    std::string out;
    for (const std::string& t : v)
        out += t + " ";
    return out;
}
}  // namespace

TEST(KeystoneElementPage, ChoosingGridShowsTheCalibrationGridInTheOutput)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    ASSERT_TRUE(p.use_run_folder_copy());
    p.write_config(program_settings(ports));
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    // Nothing is mixed: the output is black.
    const std::vector<std::string> black = {"000", "000", "000", "000"};
    std::vector<std::string> marks;
    ASSERT_TRUE(p.wait_for([&] { return (marks = output_marks(p)) == black; }, ms(60000))) << joined(marks);

    // The keystone tab, with its notebook on "Keystone".
    ASSERT_TRUE(qel_keystone_show_tab(ports, "0.5"));
    box tab;
    ASSERT_TRUE(p.wait_for([&] { return (tab = current_tab(p)).found(); }, ms(30000))) << p.output();
    const box keystone_tab = tab;
    // Tabs are 3.5 of the notebook's units wide with 0.1 between them.
    const double pitch = keystone_tab.width() * 3.6 / 3.5;

    // A band over the whole editor view selects the element.
    qel_test_program::geometry g;
    ASSERT_TRUE(p.window_geometry(main_title, g));
    std::ostringstream band;
    band << "mousemove " << point(keystone_tab.left + 10, g.y + 45) << " sleep 0.3 mousedown 1 sleep 0.3 mousemove "
         << point(g.x + g.width / 4, (g.y + keystone_tab.top) / 2) << " sleep 0.3 mousemove "
         << point(g.x + g.width * 48 / 100, keystone_tab.top - 20) << " sleep 0.3 mouseup 1";
    ASSERT_TRUE(qel_xdo(p, band.str()));

    // Its page is the fourth tab.
    const int element_tab_x = static_cast<int>(keystone_tab.left + 3 * pitch + keystone_tab.width() / 2);
    const int tab_y = (keystone_tab.top + keystone_tab.bottom) / 2;
    ASSERT_TRUE(p.wait_for(
        [&] {
            qel_xdo(p, "mousemove " + point(element_tab_x, tab_y) + " sleep 0.2 click 1");
            return p.wait_for([&] { return (tab = current_tab(p)).found() && tab.left > keystone_tab.left + 2 * pitch; },
                              ms(3000));
        },
        ms(30000)))
        << "the Element tab did not become current\n"
        << p.output();

    // The page's top left corner lies just below the tab strip, 0.95 of the
    // notebook's units below the top of a tab's face and 0.15 right of the
    // first tab; the picture list is on the page's second row, right of the
    // field column (8 units wide with its buttons).
    const double notebook_unit = keystone_tab.width() / 3.5;
    const double origin_x = keystone_tab.left + 0.15 * notebook_unit;
    const double origin_y = keystone_tab.top + 0.95 * notebook_unit;
    const int list_x = static_cast<int>(origin_x + page_unit * (0.1 + 8.0 + 0.1 + 3.0));
    const int list_y = static_cast<int>(origin_y + page_unit * (0.1 + 1.1 + 0.5));
    // Its rows open below it: "Normal", then "grid".
    const int grid_row_y = static_cast<int>(list_y + page_unit * 2);
    ASSERT_TRUE(qel_xdo(p, "mousemove " + point(list_x, list_y) + " sleep 0.3 click 1 sleep 0.5 mousemove " +
                           point(list_x, grid_row_y) + " sleep 0.3 click 1"));

    // Red top left, green top right, blue bottom left, yellow bottom right.
    const std::vector<std::string> grid = {"100", "010", "001", "110"};
    EXPECT_TRUE(p.wait_for([&] { return (marks = output_marks(p)) == grid; }, ms(30000)))
        << joined(marks) << "\n"
        << p.output();
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
