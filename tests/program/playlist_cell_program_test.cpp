// A cue cell edited as a new user would: on the Playlist tab a right click
// on a cell of the first column opens its popup menu, an entry chosen with
// the keyboard sets the cell's cue, and the saved playlist file shows it;
// a double click on the IO command field of the cell's panel takes a typed
// command; under a window manager the selected cell's panel text is in sight.
#include "program/qel_playlist_gui.h"
#include "support/qel_test_canvas.h"
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"

#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <tinyxml.h>

using ms = std::chrono::milliseconds;

namespace {
const char* const main_title = qel_main_window_title;
const char* const chooser_title = "Please Select a Playlist ";

// The "Type" and "IOCommand" of the cell (column, row) in a playlist file.
std::string cell_attribute(const std::string& text, int column, int row, const char* name)
{
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    const TiXmlElement* root = doc.RootElement();
    const TiXmlElement* c = root ? root->FirstChildElement("QelvarothPlaylistContainerVersion2") : nullptr;
    for (const TiXmlElement* col = c ? c->FirstChildElement("PlaylistContainerCol") : nullptr; col;
         col = col->NextSiblingElement("PlaylistContainerCol"))
        for (const TiXmlElement* e = col->FirstChildElement("PlaylistItem"); e;
             e = e->NextSiblingElement("PlaylistItem")) {
            int x = -1, y = -1;
            e->Attribute("PosCol", &x);
            e->Attribute("PosRow", &y);
            if (x == column && y == row)
                return e->Attribute(name) ? e->Attribute(name) : "(none)";
        }
    return "(no cell)";
}

// Starts the program (5 frames a second leave the software renderer's time
// to the dialogs) and shows the Playlist tab; true once its grid is drawn.
bool start_on_the_playlist_tab(qel_test_program& p, const qel_test_osc_ports& ports, qel_test_canvas& c,
                               qel_playlist_frame& f)
{
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::editor_settings());
    settings.push_back({"/performance/", "framerate", "5"});
    p.write_config(settings);
    if (!p.start() || !p.wait_for_viewable(main_title, ms(60000)) || !qel_test_canvas::find(p, c))
        return false;
    f.strip = 30.0 / c.ppu;
    f.top = c.units_high();
    bool heard = false;
    for (int i = 0; i < 30 && !heard; ++i) {
        if (!qel_oscsend("127.0.0.1", ports.receive, "/marker/up", "f", {"1"}))
            return false;
        heard = p.wait_for_output("could not resolve /marker/up", ms(1000));
    }
    if (!heard || !qel_oscsend("127.0.0.1", ports.receive, "/qel/editor", "f", {"0.25"}))
        return false;
    return p.wait_for([&] { return qel_playlist_tab_shown(p, c, f); }, ms(20000));
}
}  // namespace

TEST(PlaylistCellProgram, TheCellMenuSetsTheCueAndTheIOFieldTakesATypedCommand)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    qel_test_canvas c;
    qel_playlist_frame f;
    ASSERT_TRUE(start_on_the_playlist_tab(p, ports, c, f)) << p.output();

    // The first cell of the first column: rows 1 unit high from 26.05 down,
    // the column from 4.3 to 12.3 across.
    const int cx = c.sx(f.ix(8.0)), cy = c.sy(f.iy(25.55));
    const int popups_before = qel_shown_popups(p);
    auto right_click_cell = [&] {
        std::ostringstream cmd;
        cmd << "timeout 10 xdotool mousemove " << cx << " " << cy << " sleep 0.3 click 3 sleep 0.3";
        p.x_command(cmd.str());
        return p.wait_for([&] { return qel_shown_popups(p) > popups_before; }, ms(20000));
    };
    // Down n times from the menu's top (separators are passed over), then
    // Return; the menu closes.
    auto choose = [&](int downs) {
        std::string keys = "timeout 20 xdotool";
        for (int i = 0; i < downs; ++i)
            keys += " key --delay 100 Down";
        keys += " key Return";
        p.x_command(keys);
        return p.wait_for([&] { return qel_shown_popups(p) == popups_before; }, ms(20000));
    };
    int saves = 0;
    auto save = [&]() -> std::string {
        const std::string name = "cells" + std::to_string(++saves) + ".qelplaylist";
        // Playlist menu (the fourth), "Save Playlist as.." (third entry).
        EXPECT_TRUE(p.send_keys(main_title, {"F10", "Right", "Right", "Right", "Down", "Down", "Down", "Return"},
                                [&] { return p.window_viewable(chooser_title); }, ms(30000)))
            << p.output();
        EXPECT_TRUE(p.enter_path(p.dir() / name)) << p.output();
        // The name field may first offer a completion of the path,
        // which one Return takes; the next one saves.
        bool closed = false;
        for (int i = 0; i < 3 && !closed; ++i) {
            p.x_command("timeout 10 xdotool key Return");
            closed = p.wait_until_not_viewable(chooser_title, ms(5000));
        }
        EXPECT_TRUE(closed);
        EXPECT_TRUE(p.wait_for_file(name, ms(30000))) << p.output();
        return p.read(name);
    };

    ASSERT_TRUE(right_click_cell()) << p.output();
    ASSERT_TRUE(choose(4));  // Make Auto Step
    std::string saved = save();
    EXPECT_EQ(cell_attribute(saved, 0, 0, "Type"), "3") << saved;

    ASSERT_TRUE(right_click_cell()) << p.output();
    ASSERT_TRUE(choose(9));  // Clear this Cel
    saved = save();
    EXPECT_EQ(cell_attribute(saved, 0, 0, "Type"), "0") << saved;

    // Send I/O Command; the panel below the grid then shows the command
    // field across its first row (1.2 to 28.6 across, 6.0 to 7.0 high).
    ASSERT_TRUE(right_click_cell()) << p.output();
    ASSERT_TRUE(choose(5));
    {
        std::ostringstream cmd;
        cmd << "timeout 10 xdotool mousemove " << c.sx(f.ix(10.0)) << " " << c.sy(f.iy(6.5))
            << " sleep 0.3 click --repeat 2 --delay 80 1";
        p.x_command(cmd.str());
    }
    ASSERT_TRUE(p.wait_for_viewable("Please enter text", ms(20000))) << p.output();
    p.x_command("timeout 10 xdotool key ctrl+a");
    p.type_text("DMX 255; echo not run", 5);
    p.x_command("timeout 10 xdotool key Return");
    ASSERT_TRUE(p.wait_until_not_viewable("Please enter text", ms(20000)));
    saved = save();
    EXPECT_EQ(cell_attribute(saved, 0, 0, "Type"), "5") << saved;
    EXPECT_EQ(cell_attribute(saved, 0, 0, "IOCommand"), "DMX 255; echo not run") << saved;

    const auto status = p.stop(ms(30000));
    ASSERT_TRUE(status.has_value());
}

// Under a window manager, as on a desktop: a click on the first cell shows
// its panel below the grid, and the panel's text is in sight (the bar
// between grid and panel once covered it with a grey box).
TEST(PlaylistCellProgram, TheSelectedCellsPanelTextIsInSight)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    p.use_window_manager(true);
    qel_test_canvas c;
    qel_playlist_frame f;
    ASSERT_TRUE(start_on_the_playlist_tab(p, ports, c, f)) << p.output();
    std::ostringstream cmd;
    cmd << "timeout 10 xdotool mousemove " << c.sx(f.ix(8.0)) << " " << c.sy(f.iy(25.55)) << " sleep 0.3 click 1";
    p.x_command(cmd.str());
    // "Select cel action by right-clicking it" across the panel's first
    // row (6.0 to 7.0 high): near-white letters well inside it.
    int letters = 0;
    EXPECT_TRUE(p.wait_for([&] {
        const rgb_shot row = c.shot(p, f.ix(3.0), f.iy(6.0), f.ix(26.0), f.iy(7.0));
        letters = 0;
        for (int y = 0; y < row.h; ++y)
            for (int x = 0; x < row.w; ++x)
                letters += row.channel(x, y, 0) > 200 && row.channel(x, y, 1) > 200 && row.channel(x, y, 2) > 200;
        return letters > 50;
    }, ms(20000))) << letters << " letter pixels";
    const auto status = p.stop(ms(30000));
    ASSERT_TRUE(status.has_value());
}
