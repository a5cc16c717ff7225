// The Playlist tab on screen, for whole-program tests that use it as a
// person would: where a point of the playlist lands in the interface, and
// the popup menus a right click on a cell opens.
#pragma once
#include "support/qel_test_canvas.h"
#include "support/qel_test_program.h"

#include <sstream>
#include <string>

// Interface units of a playlist point (its own units, 30 x 30 across the
// editor's content box): the editor spans 8.5 units across from x 0, and
// its content starts above the generator strip and the tab strip (each 30
// pixels high) and reaches the canvas's top.
struct qel_playlist_frame {
    double strip = 0.0, top = 0.0;
    double ix(double px) const { return 8.5 * px / 30.0; }
    double iy(double py) const { return 2.0 * strip + (top - 2.0 * strip) * py / 30.0; }
};

// Popup menus are override-redirect windows: how many are shown now.
inline int qel_shown_popups(qel_test_program& p)
{
    const std::string out = p.x_command(
        "for w in $(timeout 10 xwininfo -root -children | grep -o '^ *0x[0-9a-f]*'); do "
        "i=$(timeout 10 xwininfo -id $w); "
        "echo \"$i\" | grep -q 'IsViewable' && echo \"$i\" | grep -q 'Override Redirect State: yes' && echo $w; "
        "done");
    int n = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        n += line.rfind("0x", 0) == 0 ? 1 : 0;
    return n;
}

// The Playlist tab is shown: the grid's row comments are drawn at its left.
inline bool qel_playlist_tab_shown(qel_test_program& p, const qel_test_canvas& c, const qel_playlist_frame& f)
{
    const rgb_shot grid = c.shot(p, f.ix(0.3), f.iy(24.0), f.ix(4.0), f.iy(26.0));
    for (int y = 0; y < grid.h; ++y)
        for (int x = 0; x < grid.w; ++x)
            if (grid.channel(x, y, 0) > 100)
                return true;
    return false;
}
