// The keystone editor on screen, for whole-program tests that use it as a
// person would: the "Keystone 2" tab chosen over OSC, its handles and its
// notebook found in a screenshot by their colours, the mouse and keys driven
// through xdotool. Positions are root-window pixels.
#pragma once
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"
#include "support/qel_test_time.h"

#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>

// xdotool with the arguments, under a timeout; true when it succeeded. The
// pauses between its steps ("sleep 0.3") give the interface a frame or more
// to take each click; they stretch with the build's slowness.
inline bool qel_xdo(qel_test_program& p, const std::string& args)
{
    const int scale = qel_test_time_scale();
    std::string stretched = args;
    if (scale > 1) {
        static const std::regex pause("sleep ([0-9.]+)");
        std::string out;
        auto at = args.cbegin();
        for (std::sregex_iterator i(args.begin(), args.end(), pause), end; i != end; ++i) {
            out.append(at, (*i)[0].first);
            out += "sleep " + std::to_string(std::stod((*i)[1].str()) * scale);
            at = (*i)[0].second;
        }
        stretched = out.append(at, args.cend());
    }
    return p.x_command("timeout " + std::to_string(30 * scale) + " xdotool " + stretched + " >/dev/null 2>&1 && echo ok") ==
           "ok\n";
}

// The editor's tab for an OSC value ("0.5" the keystone tab, "0.49" the
// Playlist tab).
inline bool qel_keystone_show_tab(const qel_test_osc_ports& ports, const char* value)
{
    return qel_oscsend("127.0.0.1", ports.receive, "/qel/editor", "f", {value});
}

// The part of the main window where the editor draws its tab (the left 45 %
// above the lowest fifth, which holds its tabs and strip), as a screenshot.
struct qel_keystone_view {
    rgb_shot shot;
    int x = 0, y = 0;  // root position of the screenshot's origin
    bool ok() const { return shot.w > 0; }
    int right() const { return shot.w * 45 / 100; }
    int bottom() const { return shot.h * 80 / 100; }
    bool grey(int x, int y) const
    {
        return std::abs(shot.channel(x, y, 0) - 191) <= 6 && std::abs(shot.channel(x, y, 1) - 191) <= 6 &&
               std::abs(shot.channel(x, y, 2) - 191) <= 6;
    }
    bool yellow(int x, int y) const
    {
        return shot.channel(x, y, 0) > 230 && shot.channel(x, y, 1) > 230 && shot.channel(x, y, 2) < 40;
    }
    // The accent red of the current tab and of "Build".
    bool accent(int x, int y) const
    {
        return shot.channel(x, y, 0) > 110 && shot.channel(x, y, 0) < 200 && shot.channel(x, y, 1) < 25 &&
               shot.channel(x, y, 2) < 25;
    }
};

inline qel_keystone_view qel_keystone_take_view(qel_test_program& p)
{
    qel_keystone_view v;
    qel_test_program::geometry g;
    if (!p.window_geometry(qel_main_window_title, g))
        return v;
    v.shot = screenshot(p, g.x, g.y, g.width, g.height);
    v.x = g.x;
    v.y = g.y;
    return v;
}

// The centre of the top-right-most pivot handle (a solid 9 x 9 pixel square
// in the handle grey, or yellow once selected; its diagonal neighbours 7
// pixels away are something else); false when there is none. Another
// corner's handle with toward_x and toward_y: -1 or 1 each, which way it
// lies (screen y grows downward; -1, 1 the bottom-left one).
inline bool qel_keystone_find_corner_handle(qel_test_program& p, int& x, int& y, bool& selected, int toward_x = 1,
                                            int toward_y = -1)
{
    const qel_keystone_view v = qel_keystone_take_view(p);
    if (!v.ok())
        return false;
    auto coloured = [&](int px, int py, bool yellow) { return yellow ? v.yellow(px, py) : v.grey(px, py); };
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
    bool found = false;
    int best = 0;
    for (int cy = 7; cy < v.bottom(); ++cy)
        for (int cx = 7; cx < v.right(); ++cx)
            for (bool yellow : {false, true})
                if (handle_at(cx, cy, yellow) && (!found || toward_x * cx + toward_y * cy > best)) {
                    found = true;
                    best = toward_x * cx + toward_y * cy;
                    x = v.x + cx;
                    y = v.y + cy;
                    selected = yellow;
                }
    return found;
}

// The centre of the left-most pivot handle whose centre lies within two
// pixels of the row y (root pixels), as qel_keystone_find_corner_handle
// knows a handle; false when there is none.
inline bool qel_keystone_find_leftmost_handle_in_row(qel_test_program& p, int y, int& x)
{
    const qel_keystone_view v = qel_keystone_take_view(p);
    if (!v.ok())
        return false;
    auto handle_at = [&](int cx, int cy) {
        for (bool yellow : {false, true}) {
            auto coloured = [&](int px, int py) { return yellow ? v.yellow(px, py) : v.grey(px, py); };
            bool solid = true;
            for (int dy = -2; dy <= 2 && solid; ++dy)
                for (int dx = -2; dx <= 2 && solid; ++dx)
                    solid = coloured(cx + dx, cy + dy);
            if (!solid)
                continue;
            bool alone = true;
            for (int dy : {-7, 7})
                for (int dx : {-7, 7})
                    alone = alone && !coloured(cx + dx, cy + dy);
            if (alone)
                return true;
        }
        return false;
    };
    for (int cx = 7; cx < v.right(); ++cx)
        for (int cy = y - v.y - 2; cy <= y - v.y + 2; ++cy)
            if (cy >= 7 && cy < v.bottom() && handle_at(cx, cy)) {
                x = v.x + cx;
                return true;
            }
    return false;
}

// The centre of an element's own handle: the larger grey square (about 19
// pixels) at the element's origin; false when there is none.
inline bool qel_keystone_find_element_handle(qel_test_program& p, int& x, int& y)
{
    const qel_keystone_view v = qel_keystone_take_view(p);
    if (!v.ok())
        return false;
    long sx = 0, sy = 0, n = 0;
    for (int cy = 6; cy < v.bottom(); ++cy)
        for (int cx = 6; cx < v.right(); ++cx) {
            bool solid = true;
            for (int dy = -6; dy <= 6 && solid; dy += 2)
                for (int dx = -6; dx <= 6 && solid; dx += 2)
                    solid = v.grey(cx + dx, cy + dy);
            if (solid) {
                sx += cx;
                sy += cy;
                ++n;
            }
        }
    if (n == 0)
        return false;
    x = v.x + static_cast<int>(sx / n);
    y = v.y + static_cast<int>(sy / n);
    return true;
}

// The keystone notebook's tab strip: the current tab is the topmost accent
// red in the editor. Its left edge, bottom edge and width; false when
// there is none.
inline bool qel_keystone_find_current_tab(qel_test_program& p, int& left, int& bottom, int& width)
{
    const qel_keystone_view v = qel_keystone_take_view(p);
    if (!v.ok())
        return false;
    for (int cy = v.shot.h / 2; cy < v.bottom(); ++cy)
        for (int cx = 0; cx < v.right(); ++cx) {
            if (!v.accent(cx, cy) || !v.accent(cx, cy + 2))
                continue;
            const int row = cy + 2;
            int l = cx, r = cx;
            while (l > 0 && v.accent(l - 1, row))
                --l;
            while (r + 1 < v.right() && v.accent(r + 1, row))
                ++r;
            int b = row;
            while (b + 1 < v.shot.h && v.accent(cx, b + 1))
                ++b;
            left = v.x + l;
            bottom = v.y + b;
            width = r - l + 1;
            return width > 10;
        }
    return false;
}

// Where the tab of the notebook page with the index lies (its centre), from
// the current tab: tabs are 3.5 units wide, 0.1 apart.
inline bool qel_keystone_tab_centre(qel_test_program& p, int current, int index, int& x, int& y)
{
    int left = 0, bottom = 0, width = 0;
    if (!qel_keystone_find_current_tab(p, left, bottom, width))
        return false;
    const double unit = width / 3.5;
    x = static_cast<int>(left + (index - current) * 3.6 * unit + width / 2.0);
    y = static_cast<int>(bottom - 0.4 * unit);
    return true;
}

// The origin of the notebook's page contents (their top left corner, 0.15
// tab units right of a tab's left edge at a tab's bottom edge); page
// contents lie 17 pixels per unit from there, downward.
inline bool qel_keystone_page_origin(qel_test_program& p, int current, int& x, int& y)
{
    int left = 0, bottom = 0, width = 0;
    if (!qel_keystone_find_current_tab(p, left, bottom, width))
        return false;
    const double unit = width / 3.5;
    x = static_cast<int>(left - current * 3.6 * unit + 0.15 * unit);
    y = bottom;
    return true;
}

// The "Pivot" page's Pixel X or Pixel Y field (its text, without the "-"
// and "+" right of it), the page being the notebook's current one in its
// "Pos" mode: root position of its top left corner and the page's unit in
// pixels. The page's contents start a third of a unit below the tab's
// bottom edge, 17 pixels a unit; the fields (6 units, then "-" and "+" a
// unit each) end a quarter unit inside the page's right edge, 17.25 units
// out; Pixel X lies a row below the spin control's row, Pixel Y below it.
inline bool qel_keystone_pixel_field(qel_test_program& p, int current, bool y_field, int& x, int& y, double& unit)
{
    int ox = 0, oy = 0;
    if (!qel_keystone_page_origin(p, current, ox, oy))
        return false;
    unit = 17.0;
    x = static_cast<int>(std::lround(ox + 9.0 * unit));
    y = static_cast<int>(std::lround(oy + (y_field ? 2.85 : 1.6) * unit));
    return true;
}

// A band over the whole editor view picks the grabber over the warp element
// and adds its page, the notebook's fourth tab, which is then clicked until
// it is the current one. False when the band or the tab could not be done.
inline bool qel_keystone_band_grabber_and_show_its_page(qel_test_program& p)
{
    // A dialog just closed over the view leaves it undrawn until the
    // interface's next frame, which a loaded machine makes late.
    int tab_left = 0, tab_bottom = 0, tab_width = 0;
    if (!p.wait_for([&] { return qel_keystone_find_current_tab(p, tab_left, tab_bottom, tab_width); },
                    std::chrono::milliseconds(30000)))
        return false;
    qel_test_program::geometry g;
    if (!p.window_geometry(qel_main_window_title, g))
        return false;
    const int tab_top = tab_bottom - tab_width * 10 / 35;
    auto point = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
    if (!qel_xdo(p, "mousemove " + point(tab_left + 10, g.y + 45) + " sleep 0.3 mousedown 1 sleep 0.3 "
                    "mousemove " + point(g.x + g.width / 4, (g.y + tab_top) / 2) + " sleep 0.3 mousemove " +
                    point(g.x + g.width * 48 / 100, tab_top - 20) + " sleep 0.3 mouseup 1"))
        return false;
    int tx = 0, ty = 0;
    if (!qel_keystone_tab_centre(p, 0, 3, tx, ty))
        return false;
    return p.wait_for(
        [&] {
            qel_xdo(p, "mousemove " + point(tx, ty) + " sleep 0.2 click 1");
            int left = 0, bottom = 0, width = 0;
            return p.wait_for(
                [&] {
                    return qel_keystone_find_current_tab(p, left, bottom, width) && left > tab_left + 2 * tab_width;
                },
                std::chrono::milliseconds(3000));
        },
        std::chrono::milliseconds(30000));
}
