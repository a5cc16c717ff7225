// The keystone editor in the real program, used as a person would: the
// "Keystone 2" tab of the editor panel shows the output frame with the
// element, a rubber band dragged around the top-right corner handle selects
// it, and Shift with the left arrow key moves that corner of the picture in
// the output window; with another tab shown the same keys change nothing.
// On the "Bitmap" page the mask pen shows on the output, but only while the
// tab shows; a corner's colour picked from the "Pivot" page's wheel tints
// that corner; a dragged corner nudged with the page's arrows moves one
// pixel from where the drag left it.
// The screen is read with xwd; the mouse and keys come through xdotool.
#include "program/qel_keystone_gui.h"
#include "support/qel_test_movies.h"
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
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

// The output window as it shows now; empty (w 0) without one.
rgb_shot output_shot(qel_test_program& p)
{
    qel_test_program::geometry o;
    if (!p.window_geometry(output_title, o))
        return {};
    return screenshot(p, o.x, o.y, o.width, o.height);
}

// Starts the mixing probe with the movie on a layer of track 1 and waits
// until both windows show and the movie is placed.
void start_with_movie(qel_test_program& p, const qel_test_osc_ports& ports, const char* movie_name)
{
    const std::filesystem::path movie = qel_test_movie(movie_name);
    ASSERT_FALSE(movie.empty());
    p.use_program(QEL_MIX_PROBE_PATH);
    p.add_env("QEL_MIX_MOVIES=" + movie.string());
    p.write_config(program_settings(ports));
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_output("mix probe: placed 1", ms(60000))) << p.output();
}

// The first black pixel of the row right of the picture; -1 when the
// picture reaches the right edge, -2 without a screenshot.
int picture_edge(qel_test_program& p)
{
    const rgb_shot s = output_shot(p);
    if (s.w != out_w || s.h != out_h)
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

// Starts with "split.mkv", whose picture reaches the output's right edge,
// then shows the keystone tab and waits for the top-right corner's handle
// there: where it stands, and whether it is selected.
void start_on_the_keystone_tab(qel_test_program& p, const qel_test_osc_ports& ports, int& hx, int& hy, bool& selected)
{
    ASSERT_NO_FATAL_FAILURE(start_with_movie(p, ports, "split.mkv"));
    int edge = -2;
    ASSERT_TRUE(p.wait_for([&] { return (edge = picture_edge(p)) == -1; }, ms(60000)))
        << "edge " << edge << "\n" << p.output();
    ASSERT_TRUE(qel_keystone_show_tab(ports, "0.5"));
    ASSERT_TRUE(p.wait_for([&] { return qel_keystone_find_corner_handle(p, hx, hy, selected); }, ms(30000)))
        << "no corner handle on the keystone tab\n" << p.output();
}

bool edge_near(int got, int want)
{
    return got >= 0 && std::abs(got - want) <= 3;
}

// How many pixels of the output window are the mask pen's pure red; -1
// without a screenshot.
int red_pen_pixels(qel_test_program& p)
{
    const rgb_shot s = output_shot(p);
    if (s.w == 0)
        return -1;
    int n = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            if (s.channel(x, y, 0) > 200 && s.channel(x, y, 1) < 40 && s.channel(x, y, 2) < 40)
                ++n;
    return n;
}

}  // namespace

TEST(KeystoneEditorProgram, ABandAroundACornerAndShiftLeftMoveThatCornerOnlyWhileTheTabShows)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    int edge = -2;

    // The keystone tab shows the output frame, the element's handles and
    // its picture.
    int hx = 0, hy = 0;
    bool selected = false;
    ASSERT_NO_FATAL_FAILURE(start_on_the_keystone_tab(p, ports, hx, hy, selected));
    EXPECT_FALSE(selected);
    {
        // Inside the frame, near that corner, the element shows the right
        // (blue) half of the mixed picture.
        qel_test_program::geometry g;
        ASSERT_TRUE(p.window_geometry(main_title, g));
        const rgb_shot s = screenshot(p, g.x, g.y, g.width, g.height);
        ASSERT_GT(s.w, 0);
        const int px = hx - g.x - 20, py = hy - g.y + 20;
        EXPECT_GT(s.channel(px, py, 2), s.channel(px, py, 0) + 30)
            << "no picture inside the output frame at " << px << ", " << py;
    }

    // A band dragged around the handle selects it (it turns yellow).
    std::ostringstream band;
    band << "mousemove " << hx + 15 << " " << hy - 15 << " sleep 0.3 mousedown 1 sleep 0.3 mousemove " << hx
         << " " << hy << " sleep 0.3 mousemove " << hx - 15 << " " << hy + 15 << " sleep 0.3 mouseup 1";
    ASSERT_TRUE(qel_xdo(p, band.str()));
    ASSERT_TRUE(p.wait_for([&] { return qel_keystone_find_corner_handle(p, hx, hy, selected) && selected; }, ms(30000)))
        << "the corner handle was not selected by the band\n" << p.output();
    // Its page is the fourth tab now; a click on that tab shows it.
    int tab_x = 0, tab_y = 0, left0 = 0, left = 0, bottom = 0, width = 0;
    ASSERT_TRUE(qel_keystone_find_current_tab(p, left0, bottom, width));
    ASSERT_TRUE(qel_keystone_tab_centre(p, 0, 3, tab_x, tab_y));
    ASSERT_TRUE(qel_xdo(p, "mousemove " + std::to_string(tab_x) + " " + std::to_string(tab_y) +
                               " sleep 0.3 mousedown 1 sleep 0.3 mouseup 1"));
    EXPECT_TRUE(p.wait_for(
        [&] { return qel_keystone_find_current_tab(p, left, bottom, width) && std::abs(left - left0 - 3 * 36 * width / 35) <= 8; },
        ms(30000)))
        << "current tab at " << left << " (first tab at " << left0 << ", " << width << " wide)";

    // Shift held, Left pressed twice: ten output pixels each.
    const std::string main_id = p.window_id(main_title);
    ASSERT_TRUE(qel_xdo(p, "windowfocus --sync " + main_id + " keydown shift sleep 0.2 key Left"));
    EXPECT_TRUE(p.wait_for([&] { return edge_near(edge = picture_edge(p), 630); }, ms(30000)))
        << "edge " << edge << "\n" << p.output();
    ASSERT_TRUE(qel_xdo(p, "key Left"));
    EXPECT_TRUE(p.wait_for([&] { return edge_near(edge = picture_edge(p), 620); }, ms(30000)))
        << "edge " << edge << "\n" << p.output();
    ASSERT_TRUE(qel_xdo(p, "keyup shift"));

    // With the Playlist tab shown the same keys reach no pivot.
    ASSERT_TRUE(qel_keystone_show_tab(ports, "0.49"));
    ASSERT_TRUE(p.wait_for([&] { return !qel_keystone_find_corner_handle(p, hx, hy, selected); }, ms(30000)))
        << "the keystone tab is still shown: a handle at " << hx << ", " << hy << "\n" << p.output();
    ASSERT_TRUE(qel_xdo(p, "windowfocus --sync " + main_id + " keydown shift sleep 0.2 key --delay 200 Left Left"));
    // Given time to arrive, they moved nothing; shown again, the tab takes
    // one more press, which moves the corner ten pixels from where the first
    // two left it: the two in between reached no pivot, not even later.
    p.wait_for([] { return false; }, ms(1500));
    EXPECT_TRUE(edge_near(edge = picture_edge(p), 620)) << "edge " << edge;
    ASSERT_TRUE(qel_keystone_show_tab(ports, "0.5"));
    ASSERT_TRUE(p.wait_for([&] { return qel_keystone_find_corner_handle(p, hx, hy, selected); }, ms(30000))) << p.output();
    ASSERT_TRUE(qel_xdo(p, "windowfocus --sync " + main_id + " key Left"));
    EXPECT_TRUE(p.wait_for([&] { return edge_near(edge = picture_edge(p), 610); }, ms(30000)))
        << "edge " << edge << "\n" << p.output();
    ASSERT_TRUE(qel_xdo(p, "keyup shift"));
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

// A corner flicked as a hand does it: the button pressed on the handle,
// a few quick steps and let go at once. The corner follows from the press
// on (the press also shows the corner's page) and ends where the button
// came up, in the editor and on the output; each row starts where the
// last one left the corner.
TEST(KeystoneEditorProgram, ACornerDraggedInAFewFastStepsEndsWhereTheButtonCameUp)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    int edge = -2;
    int hx = 0, hy = 0, left = 0;
    bool selected = false;
    ASSERT_NO_FATAL_FAILURE(start_on_the_keystone_tab(p, ports, hx, hy, selected));
    // The output's width spans the frame between the top corners.
    ASSERT_TRUE(qel_keystone_find_leftmost_handle_in_row(p, hy, left));
    const double output_px_per_view_px = static_cast<double>(out_w) / (hx - left);
    ASSERT_GT(hx - left, 100) << "top corners at " << left << " and " << hx;

    struct flick {
        int dx, dy;    // where the button comes up, from the press (view pixels)
        int steps;     // equal steps to there, the last one with the release
        double pause;  // seconds between steps
    };
    const flick flicks[] = {{-36, 0, 6, 0.04}, {36, 0, 6, 0.02}, {-24, 0, 4, 0.15}, {-6, 0, 1, 0.03}};
    int px = hx, py = hy;  // where the corner's handle stands
    int corner_left = 0;   // how far the corner stands left of the output's edge, view pixels
    for (const flick& f : flicks) {
        SCOPED_TRACE(testing::Message() << f.dx << " px in " << f.steps << " steps " << f.pause << " s apart");
        std::ostringstream cmd;
        cmd << "mousemove " << px << " " << py << " sleep 0.3 mousedown 1";
        for (int i = 1; i <= f.steps; ++i)
            cmd << " sleep " << f.pause << " mousemove " << px + f.dx * i / f.steps << " " << py + f.dy * i / f.steps;
        cmd << " mouseup 1";
        ASSERT_TRUE(qel_xdo(p, cmd.str()));
        px += f.dx;
        py += f.dy;
        corner_left -= f.dx;
        int x = 0, y = 0;
        EXPECT_TRUE(p.wait_for(
            [&] {
                return qel_keystone_find_corner_handle(p, x, y, selected) && selected && std::abs(x - px) <= 1 &&
                       std::abs(y - py) <= 1;
            },
            ms(30000)))
            << "the corner's handle stands at " << x << ", " << y << " (selected " << selected << "), not at " << px
            << ", " << py;
        // Near the top the picture's right edge stands almost where the
        // corner does (the edge runs straight down to the bottom corner).
        const double near_top = 1.0 - (top_row + 0.5) / out_h;
        const int want = corner_left == 0 ? -1
                                          : static_cast<int>(std::lround(
                                                out_w - corner_left * output_px_per_view_px * near_top));
        EXPECT_TRUE(p.wait_for(
            [&] {
                edge = picture_edge(p);
                return want == -1 ? edge == -1 : edge_near(edge, want);
            },
            ms(30000)))
            << "the picture's edge at " << edge << ", not at " << want;
    }
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

// A corner dragged roughly and then fine-tuned with the "Pivot" page's
// arrows, as a projectionist does: the press on the corner shows its page,
// one click on the "+" or "-" beside Pixel X or Pixel Y moves the corner one
// pixel from where the drag left it (not back near where it stood before),
// and Ctrl+Z takes back that click alone, to the dragged place exactly.
TEST(KeystoneEditorProgram, ACornerNudgedAfterADragMovesOnePixelFromTheDraggedPlace)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    int hx = 0, hy = 0;
    bool selected = false;
    ASSERT_NO_FATAL_FAILURE(start_on_the_keystone_tab(p, ports, hx, hy, selected));
    int tab_left0 = 0, tab_bottom = 0, tab_width = 0;
    ASSERT_TRUE(qel_keystone_find_current_tab(p, tab_left0, tab_bottom, tab_width));

    struct row {
        const char* corner;
        int toward_x, toward_y;  // which corner (screen y downward)
        int dx, dy;              // the drag, view pixels, towards the middle
        bool y_field, plus;      // the button clicked once
        int step_x, step_y;      // which way on screen that click moves it
    };
    const row rows[] = {
        {"top-left, Pixel X +", -1, -1, 28, 10, false, true, 1, 0},
        {"bottom-right, Pixel Y -", 1, 1, -28, -10, true, false, 0, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.corner);
        int x0 = 0, y0 = 0;
        ASSERT_TRUE(p.wait_for([&] { return qel_keystone_find_corner_handle(p, x0, y0, selected, r.toward_x, r.toward_y); },
                               ms(30000)));
        std::ostringstream drag;
        drag << "mousemove " << x0 << " " << y0 << " sleep 0.3 mousedown 1";
        for (int i = 1; i <= 6; ++i)
            drag << " sleep 0.05 mousemove " << x0 + r.dx * i / 6 << " " << y0 + r.dy * i / 6;
        drag << " sleep 0.3 mouseup 1";
        ASSERT_TRUE(qel_xdo(p, drag.str()));
        // Where the drag left it, selected, with its page current.
        int x1 = 0, y1 = 0;
        EXPECT_TRUE(p.wait_for(
            [&] {
                return qel_keystone_find_corner_handle(p, x1, y1, selected, r.toward_x, r.toward_y) && selected &&
                       std::abs(x1 - x0 - r.dx) <= 1 && std::abs(y1 - y0 - r.dy) <= 1;
            },
            ms(30000)))
            << "the corner's handle stands at " << x1 << ", " << y1 << " (selected " << selected << "), dragged from "
            << x0 << ", " << y0;
        // Its page, the fourth tab, shown by a click there (again while a
        // click under load is lost).
        int tab_left = 0;
        auto pivot_page_current = [&] {
            return qel_keystone_find_current_tab(p, tab_left, tab_bottom, tab_width) &&
                   std::abs(tab_left - tab_left0 - 3 * 36 * tab_width / 35) <= 8;
        };
        const int tab_x = tab_left0 + 3 * 36 * tab_width / 35 + tab_width / 2;
        const int tab_y = tab_bottom - tab_width * 4 / 35;
        ASSERT_TRUE(p.wait_for(
            [&] {
                if (pivot_page_current())
                    return true;
                qel_xdo(p, "mousemove " + std::to_string(tab_x) + " " + std::to_string(tab_y) + " sleep 0.2 click 1");
                return p.wait_for(pivot_page_current, ms(3000));
            },
            ms(30000)))
            << "the Pivot page is not current: tab at " << tab_left << " (first tab at " << tab_left0 << ")";

        // The field as the drag left it, then one click on its "+" or "-".
        int fx = 0, fy = 0;
        double unit = 0;
        ASSERT_TRUE(qel_keystone_pixel_field(p, 3, r.y_field, fx, fy, unit));
        const int fw = static_cast<int>(6 * unit), fh = static_cast<int>(unit);
        auto field = [&] { return screenshot(p, fx, fy, fw, fh).pixels; };
        const std::string dragged_field = field();
        ASSERT_FALSE(dragged_field.empty());
        const int bx = static_cast<int>(std::lround(fx + (r.plus ? 7.5 : 6.5) * unit));
        const int by = static_cast<int>(std::lround(fy + 0.5 * unit));
        ASSERT_TRUE(qel_xdo(p, "mousemove " + std::to_string(bx) + " " + std::to_string(by) +
                                   " sleep 0.3 mousedown 1 sleep 0.3 mouseup 1"));
        // Once the field shows another number, the corner stands a pixel on
        // from the dragged place (less than a view pixel here, which the
        // handle shows within a view pixel of rounding), the other axis
        // where it was: nowhere near its place before the drag.
        EXPECT_TRUE(p.wait_for(
            [&] {
                const std::string now = field();
                return !now.empty() && now != dragged_field;
            },
            ms(30000)))
            << "the Pixel field did not change";
        int x2 = 0, y2 = 0;
        auto along = [&] { return (x2 - x1) * r.step_x + (y2 - y1) * r.step_y; };
        auto across = [&] { return (x2 - x1) * r.step_y + (y2 - y1) * r.step_x; };
        EXPECT_TRUE(p.wait_for(
            [&] {
                return qel_keystone_find_corner_handle(p, x2, y2, selected, r.toward_x, r.toward_y) && along() >= 0 &&
                       along() <= 2 && std::abs(across()) <= 1;
            },
            ms(30000)))
            << "after the click the corner's handle stands at " << x2 << ", " << y2 << ": dragged to " << x1 << ", "
            << y1 << " from " << x0 << ", " << y0;

        // Ctrl+Z: the dragged place exactly, where it stays.
        int x3 = 0, y3 = 0;
        auto at_dragged = [&] {
            return qel_keystone_find_corner_handle(p, x3, y3, selected, r.toward_x, r.toward_y) && x3 == x1 && y3 == y1;
        };
        EXPECT_TRUE(
            p.send_keys(main_title, {"ctrl+z"}, [&] { return at_dragged() && field() == dragged_field; }, ms(30000)))
            << "after Ctrl+Z the corner's handle stands at " << x3 << ", " << y3 << ", not at " << x1 << ", " << y1
            << " (before the drag " << x0 << ", " << y0 << ")";
        p.wait_for([] { return false; }, ms(1000));
        EXPECT_TRUE(at_dragged()) << "the corner's handle moved on to " << x3 << ", " << y3;
        EXPECT_EQ(field(), dragged_field) << "the Pixel field does not show the dragged place again";
    }
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

// The mask painter's pen is drawn onto the output for the operator who
// paints, not for the audience: it shows there while the "Keystone 2" tab
// shows its "Bitmap" page, goes with the tab and comes back with it.
TEST(KeystoneEditorProgram, TheMaskPenShowsOnTheOutputOnlyWhileTheKeystoneTabShows)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    p.write_config(program_settings(ports));
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    // An empty set: the output is black, nothing on it is red.
    int red = -1;
    ASSERT_TRUE(p.wait_for([&] { return (red = red_pen_pixels(p)) == 0; }, ms(30000))) << "red " << red;

    ASSERT_TRUE(qel_keystone_show_tab(ports, "0.5"));
    int hx = 0, hy = 0;
    bool selected = false;
    ASSERT_TRUE(p.wait_for([&] { return qel_keystone_find_corner_handle(p, hx, hy, selected); }, ms(30000)))
        << "no corner handle on the keystone tab\n" << p.output();
    int tab_x = 0, tab_y = 0, left0 = 0, left = 0, bottom = 0, width = 0;
    ASSERT_TRUE(qel_keystone_find_current_tab(p, left0, bottom, width));
    ASSERT_TRUE(qel_keystone_tab_centre(p, 0, 1, tab_x, tab_y));
    ASSERT_TRUE(qel_xdo(p, "mousemove " + std::to_string(tab_x) + " " + std::to_string(tab_y) +
                               " sleep 0.3 mousedown 1 sleep 0.3 mouseup 1"));
    ASSERT_TRUE(p.wait_for(
        [&] { return qel_keystone_find_current_tab(p, left, bottom, width) && std::abs(left - left0 - 36 * width / 35) <= 8; },
        ms(30000)))
        << "the Bitmap page is not current: tab at " << left << " (first tab at " << left0 << ")";

    // A stroke inside the output frame, near its top-right corner.
    std::ostringstream stroke;
    stroke << "mousemove " << hx - 80 << " " << hy + 80 << " sleep 0.3 mousedown 1 sleep 0.3 mousemove " << hx - 100
           << " " << hy + 80 << " sleep 0.3 mousemove " << hx - 120 << " " << hy + 80 << " sleep 0.3 mouseup 1";
    ASSERT_TRUE(qel_xdo(p, stroke.str()));
    ASSERT_TRUE(p.wait_for([&] { return (red = red_pen_pixels(p)) > 50; }, ms(30000)))
        << "no pen on the output while painting: " << red << " red pixels\n" << p.output();

    // Another tab: the pen leaves the audience's picture; the keystone tab
    // again (still on its "Bitmap" page): it is back.
    for (const char* tab : {"0.75", "0.0"}) {
        SCOPED_TRACE(tab);
        ASSERT_TRUE(qel_keystone_show_tab(ports, tab));
        EXPECT_TRUE(p.wait_for([&] { return (red = red_pen_pixels(p)) == 0; }, ms(30000)))
            << red << " red pixels left on the output\n" << p.output();
        ASSERT_TRUE(qel_keystone_show_tab(ports, "0.5"));
        EXPECT_TRUE(p.wait_for([&] { return (red = red_pen_pixels(p)) > 50; }, ms(30000)))
            << "the pen did not come back: " << red << " red pixels\n" << p.output();
    }
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

// The colour picker of a corner's "Pivot" page picks from the canvas as it
// is drawn: a drag on the wheel's green tints that corner of the output
// green (a read of the shown buffer gives black here, which blacks it out).
TEST(KeystoneEditorProgram, ACornersColourPickedFromTheWheelTintsTheOutput)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    ASSERT_NO_FATAL_FAILURE(start_with_movie(p, ports, "flat.mkv"));
    // The output's top right corner, in the picture's colour (200, 100, 50).
    auto corner = [&](std::array<int, 3>& rgb) {
        const rgb_shot s = output_shot(p);
        if (s.w == 0)
            return false;
        for (int c = 0; c < 3; ++c)
            rgb[static_cast<size_t>(c)] = s.channel(s.w - 4, 3, c);
        return true;
    };
    std::array<int, 3> rgb{};
    ASSERT_TRUE(p.wait_for([&] { return corner(rgb) && rgb[0] > 150 && rgb[1] < 130; }, ms(30000)))
        << rgb[0] << "," << rgb[1] << "," << rgb[2] << "\n" << p.output();

    // A band selects the top right corner; its page is the fourth tab.
    ASSERT_TRUE(qel_keystone_show_tab(ports, "0.5"));
    int hx = 0, hy = 0;
    bool selected = false;
    ASSERT_TRUE(p.wait_for([&] { return qel_keystone_find_corner_handle(p, hx, hy, selected); }, ms(30000)))
        << p.output();
    std::ostringstream band;
    band << "mousemove " << hx + 15 << " " << hy - 15 << " sleep 0.3 mousedown 1 sleep 0.3 mousemove " << hx << " "
         << hy << " sleep 0.3 mousemove " << hx - 15 << " " << hy + 15 << " sleep 0.3 mouseup 1";
    ASSERT_TRUE(qel_xdo(p, band.str()));
    ASSERT_TRUE(p.wait_for([&] { return qel_keystone_find_corner_handle(p, hx, hy, selected) && selected; }, ms(30000)));
    int tab_x = 0, tab_y = 0, left0 = 0, left = 0, bottom = 0, width = 0;
    ASSERT_TRUE(qel_keystone_find_current_tab(p, left0, bottom, width));
    ASSERT_TRUE(qel_keystone_tab_centre(p, 0, 3, tab_x, tab_y));
    ASSERT_TRUE(qel_xdo(p, "mousemove " + std::to_string(tab_x) + " " + std::to_string(tab_y) +
                               " sleep 0.3 mousedown 1 sleep 0.3 mouseup 1"));
    ASSERT_TRUE(p.wait_for(
        [&] { return qel_keystone_find_current_tab(p, left, bottom, width) && std::abs(left - left0 - 3 * 36 * width / 35) <= 8; },
        ms(30000)));

    // The page's mode list (at its top left) from "Pos" to "Color".
    int ox = 0, oy = 0;
    ASSERT_TRUE(qel_keystone_page_origin(p, 3, ox, oy));
    const int list_x = ox + 28, list_y = oy + 13;
    ASSERT_TRUE(qel_xdo(p, "mousemove " + std::to_string(list_x) + " " + std::to_string(list_y) +
                               " sleep 0.3 mousedown 1 sleep 0.3 mouseup 1 sleep 0.5 mousemove " +
                               std::to_string(list_x) + " " + std::to_string(list_y + 34) +
                               " sleep 0.3 mousedown 1 sleep 0.3 mouseup 1"));
    // The wheel's green: the middle of its pure green pixels in the editor.
    int gx = 0, gy = 0;
    auto find_green = [&] {
        const qel_keystone_view v = qel_keystone_take_view(p);
        if (!v.ok())
            return false;
        long sx = 0, sy = 0, n = 0;
        for (int y = v.shot.h / 2; y < v.bottom(); ++y)
            for (int x = 0; x < v.right(); ++x)
                if (v.shot.channel(x, y, 1) > 200 && v.shot.channel(x, y, 0) < 100 && v.shot.channel(x, y, 2) < 100) {
                    sx += x;
                    sy += y;
                    ++n;
                }
        if (n < 20)
            return false;
        gx = v.x + static_cast<int>(sx / n);
        gy = v.y + static_cast<int>(sy / n);
        return true;
    };
    ASSERT_TRUE(p.wait_for(find_green, ms(30000))) << "no colour wheel on the Pivot page\n" << p.output();

    std::ostringstream drag;
    drag << "mousemove " << gx << " " << gy << " sleep 0.3 mousedown 1 sleep 0.3 mousemove " << gx + 2 << " " << gy
         << " sleep 0.3 mousemove " << gx << " " << gy << " sleep 0.3 mouseup 1";
    ASSERT_TRUE(qel_xdo(p, drag.str()));
    // The corner shows the picture times the picked colour: green's share
    // of the picture well above red's and blue's.
    const std::array<double, 3> picture = {200, 100, 50};
    auto tint = [&](size_t c) { return rgb[c] / picture[c]; };
    auto green = [&] { return tint(1) > 0.7 && tint(1) > tint(0) + 0.3 && tint(1) > tint(2) + 0.3; };
    EXPECT_TRUE(p.wait_for([&] { return corner(rgb) && green(); }, ms(30000)))
        << "the corner is " << rgb[0] << "," << rgb[1] << "," << rgb[2] << ", not tinted green\n"
        << p.output();
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
