// The Playlist menu as a user meets it: a playlist file loaded and saved
// under a new name through the file choosers keeps its grid, and "Create
// Playlist from Preload" opens its window.
#include "program/qel_playlist_gui.h"
#include "support/qel_test_canvas.h"
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"

#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>
#include <tinyxml.h>

using ms = std::chrono::milliseconds;

namespace {
const char* const main_title = qel_main_window_title;
// The file choosers carry the dialog title and a space.
const char* const chooser_title = "Please Select a Playlist ";

// F10 opens the menu bar; the Playlist menu is the fourth, its entries in
// order: Load, Save, Save as.., Clear, Create from Preload.
std::vector<std::string> playlist_entry(int downs)
{
    std::vector<std::string> keys{"F10", "Right", "Right", "Right"};
    for (int i = 0; i < downs; ++i)
        keys.push_back("Down");
    keys.push_back("Return");
    return keys;
}

// Opens the entry, types the path into its chooser and confirms.
void through_chooser(qel_test_program& p, int entry, const std::filesystem::path& file)
{
    ASSERT_TRUE(p.open_dialog_by_keys(main_title, playlist_entry(entry), chooser_title)) << p.output();
    // The open chooser takes the path in its location field, the save
    // chooser in its name field (which may hold the last file's name).
    ASSERT_TRUE(p.enter_path(file)) << p.output();
    p.x_command("timeout 10 xdotool key Return");
    ASSERT_TRUE(p.wait_until_not_viewable(chooser_title, ms(30000)));
}

// The row comments of a playlist file, in order.
std::vector<std::string> comments_of(const std::string& text)
{
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    std::vector<std::string> out;
    const TiXmlElement* root = doc.RootElement();
    const TiXmlElement* c = root ? root->FirstChildElement("QelvarothPlaylistContainerVersion2") : nullptr;
    for (const TiXmlElement* e = c ? c->FirstChildElement("PlaylistContainerRowComment") : nullptr; e;
         e = e->NextSiblingElement("PlaylistContainerRowComment"))
        out.push_back(e->Attribute("RowComment") ? e->Attribute("RowComment") : "");
    return out;
}
}  // namespace

TEST(PlaylistProgram, LoadAndSaveAsThroughTheChoosersKeepTheGridAndTheWizardOpens)
{
    qel_test_program p;
    p.write_config(qel_test_program::quiet_settings());
    const std::filesystem::path show = p.dir() / "show.qelplaylist";
    {
        std::string cells;
        for (int i = 0; i < 4; ++i)
            cells += "<PlaylistItem Type=\"5\" IOCommand=\"/qel/set " + std::to_string(i + 1) + "\"/>";
        qel_write_text_file(show, "<qelvaroth_playlist_file QelvarothPlaylistVersion2=\"1918\">"
                                  "<QelvarothPlaylistContainerVersion2>"
                                  "<PlaylistContainerCol>" + cells + "</PlaylistContainerCol>"
                                  "<PlaylistContainerCol>" + cells + "</PlaylistContainerCol>"
                                  "<PlaylistContainerRowComment RowComment=\"Intro\"/>"
                                  "<PlaylistContainerRowComment RowComment=\"00:00:05:00\"/>"
                                  "</QelvarothPlaylistContainerVersion2></qelvaroth_playlist_file>");
    }
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();

    through_chooser(p, 1, show);  // Load Playlist
    const std::filesystem::path copy = p.dir() / "copy.qelplaylist";
    through_chooser(p, 3, copy);  // Save Playlist as..
    ASSERT_TRUE(p.wait_for_file("copy.qelplaylist", ms(30000))) << p.output();
    const std::string saved = p.read("copy.qelplaylist");
    EXPECT_EQ(comments_of(saved), (std::vector<std::string>{"Intro", "00:00:05:00", "3", "4"})) << saved;
    EXPECT_NE(saved.find("IOCommand=\"/qel/set 4\""), std::string::npos);

    ASSERT_TRUE(p.open_dialog_by_keys(main_title, playlist_entry(5), "Create Playlist from Preload")) << p.output();
    ASSERT_TRUE(p.send_keys("Create Playlist from Preload", {"Escape"},
                            [&] { return !p.window_viewable("Create Playlist from Preload"); }, ms(30000)));
    const auto status = p.stop(ms(30000));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

namespace {
// The playlist heights (its own units) of the near-white rows in a thin
// column of pixels at playlist x from y_lo to y_hi.
std::set<int> white_rows(qel_test_program& p, const qel_test_canvas& c, const qel_playlist_frame& f, double x,
                         double y_lo, double y_hi, std::vector<double>& heights)
{
    const rgb_shot s = c.shot(p, f.ix(x), f.iy(y_lo), f.ix(x) + 3.0 / c.ppu, f.iy(y_hi));
    std::set<int> rows;
    heights.clear();
    for (int y = 0; y < s.h; ++y) {
        bool white = false;
        for (int x = 0; x < s.w; ++x)
            white = white || (s.channel(x, y, 0) > 235 && s.channel(x, y, 1) > 235 && s.channel(x, y, 2) > 235);
        if (white) {
            rows.insert(y);
            heights.push_back(y_hi - (y + 0.5) * (y_hi - y_lo) / s.h);
        }
    }
    return rows;
}

bool near_any(const std::vector<double>& heights, double y, double tolerance)
{
    for (double h : heights)
        if (std::fabs(h - y) <= tolerance)
            return true;
    return false;
}
}  // namespace

// "/qel/editor f 0.25" shows the Playlist tab; Play brings the white bracket
// onto the first row and "/qel/playlist/GoToCue f 5" onto row index 5.
TEST(PlaylistProgram, ThePlaylistTabShowsTheBracketOnTheRowThatFired)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    p.write_config(qel_test_osc_settings(ports, false, false, qel_test_program::editor_settings()));
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();
    qel_test_canvas c;
    ASSERT_TRUE(qel_test_canvas::find(p, c));
    qel_playlist_frame f;
    f.strip = 30.0 / c.ppu;
    f.top = c.units_high();
    // The OSC socket opens a little after the window: send until heard.
    auto settle = [&](const std::string& marker) {
        bool heard = false;
        for (int i = 0; i < 30 && !heard; ++i) {
            ASSERT_TRUE(qel_oscsend("127.0.0.1", ports.receive, marker, "f", {"1"}));
            heard = p.wait_for_output("could not resolve " + marker, ms(1000));
        }
        ASSERT_TRUE(heard) << p.output();
    };
    settle("/marker/up");
    ASSERT_TRUE(qel_oscsend("127.0.0.1", ports.receive, "/qel/editor", "f", {"0.25"}));
    settle("/marker/tab");

    // The playlist's grid: rows of 1 unit, 1.05 apart, from its top at 26.1
    // (the item panel, a scrollbar and margins below it); x 16 is the middle
    // of the second column of cells. Before anything fired the bracket
    // stands above the grid.
    const double x = 16.0;
    std::vector<double> heights;
    std::set<int> before;
    ASSERT_TRUE(p.wait_for([&] {
        before = white_rows(p, c, f, x, 20.0, 26.0, heights);
        return !near_any(heights, 25.05, 0.15);
    }, ms(20000)));

    // What turns white is the bracket around row 0, 25.05 to 26.05 (its
    // upper edge just above the shot).
    ASSERT_TRUE(qel_oscsend("127.0.0.1", ports.receive, "/qel/playlist/play", "f", {"0"}));
    std::vector<double> turned;
    EXPECT_TRUE(p.wait_for([&] {
        std::vector<double> after_h;
        const std::set<int> after = white_rows(p, c, f, x, 20.0, 26.0, after_h);
        turned.clear();
        size_t i = 0;
        for (int y : after) {
            if (!before.count(y))
                turned.push_back(after_h[i]);
            ++i;
        }
        return near_any(turned, 25.05, 0.15);
    }, ms(20000))) << ::testing::PrintToString(turned);

    // "GoToCue" 5 fires row index 5; the pointer's row stays the fifth from
    // the top, so the grid scrolls up by 2.1: row 5 spans 21.9 to 22.9.
    ASSERT_TRUE(qel_oscsend("127.0.0.1", ports.receive, "/qel/playlist/GoToCue", "f", {"5"}));
    EXPECT_TRUE(p.wait_for([&] {
        white_rows(p, c, f, x, 18.0, 26.0, heights);
        return near_any(heights, 21.9, 0.15) && near_any(heights, 22.9, 0.15);
    }, ms(20000))) << ::testing::PrintToString(heights);
    const auto status = p.stop(ms(30000));
    ASSERT_TRUE(status.has_value());
}

// A time warp run from the menu (Ctrl+T) shows its date and time where the
// Playlist tab shows the cue times.
TEST(PlaylistProgram, ARunningTimeWarpShowsItsDateAndTimeOnThePlaylistTab)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::editor_settings());
    settings.push_back({"/io/dialog_timewarp/", "warpspeed", "3600.0"});
    settings.push_back({"/io/dialog_timewarp/", "stepcount", "600"});
    settings.push_back({"/io/dialog_timewarp/", "steptype", "1"});
    settings.push_back({"/io/dialog_timewarp/", "starttimetype", "0"});
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();
    qel_test_canvas c;
    ASSERT_TRUE(qel_test_canvas::find(p, c));
    qel_playlist_frame f;
    f.strip = 30.0 / c.ppu;
    f.top = c.units_high();
    bool heard = false;
    for (int i = 0; i < 30 && !heard; ++i) {
        ASSERT_TRUE(qel_oscsend("127.0.0.1", ports.receive, "/marker/up", "f", {"1"}));
        heard = p.wait_for_output("could not resolve /marker/up", ms(1000));
    }
    ASSERT_TRUE(heard) << p.output();
    ASSERT_TRUE(qel_oscsend("127.0.0.1", ports.receive, "/qel/editor", "f", {"0.25"}));

    // The two time texts of the transport line: 0.2 to 9.0 and 20.9 to
    // 29.7 across, 26.3 to 27.8 high.
    auto times = [&] { return c.shot(p, f.ix(0.2), f.iy(26.3), f.ix(29.7), f.iy(27.8)).pixels; };
    std::string before;
    // The tab is shown once the grid's row comments are drawn below.
    ASSERT_TRUE(p.wait_for([&] {
        before = times();
        const rgb_shot grid = c.shot(p, f.ix(0.3), f.iy(24.0), f.ix(4.0), f.iy(26.0));
        int light = 0;
        for (int y = 0; y < grid.h; ++y)
            for (int x = 0; x < grid.w; ++x)
                light += grid.channel(x, y, 0) > 100 ? 1 : 0;
        return light > 0;
    }, ms(20000)));
    ASSERT_TRUE(p.send_keys(main_title, {"ctrl+t"}, [&] { return times() != before; }, ms(20000))) << p.output();
    const auto status = p.stop(ms(30000));
    ASSERT_TRUE(status.has_value());
}

namespace {
bool make_flat_movie(const std::filesystem::path& out, const char* colour)
{
    const std::string cmd = std::string("timeout 60 ffmpeg -v error -y -f lavfi -i color=c=") + colour +
                            ":s=64x64:r=25:d=4 -c:v mpeg4 -q:v 2 '" + out.string() + "' </dev/null";
    return std::system(cmd.c_str()) == 0 && std::filesystem::exists(out);
}

// A preload file with the movies in places 1, 2, ...
std::string preload_places(const std::vector<std::filesystem::path>& movies)
{
    std::string xml = "<qelvaroth_preload_file version=\"1918\">";
    int place = 0, id = 100;
    for (const std::filesystem::path& movie : movies) {
        const std::string clip = std::to_string(++id), layer = std::to_string(++id);
        xml += "<clipdescription place=\"" + std::to_string(place++) +
               "\" track_placement_index=\"0\" layer_placement_index=\"0\"><Clip movie=\"" + movie.string() +
               "\"><InnerWidget id=\"000" + clip + "\"/></Clip><Layer clipid=\"000" + clip +
               "\" positioninstack=\"0\"><InnerWidget id=\"000" + layer + "\"/></Layer></clipdescription>";
    }
    return xml + "</qelvaroth_preload_file>";
}

std::string centre_seen;

// The output window's centre within a few steps of the colour.
bool output_centre_is(qel_test_program& p, int r, int g, int b)
{
    return window_centre_is(p, "Qelvaroth Output Window", {r, g, b}, 40, &centre_seen);
}

// Starts the program on a copied run folder whose start showfile brings a
// preload file with flat movies of the colours in places 1, 2, ... and, when
// given, a playlist file. The output shows a clip once its first frames have
// gone by: a held trigger of the last place shows when it does (its colour
// r, g, b), and lets go.
void start_with_places(qel_test_program& p, const qel_test_osc_ports& ports, const std::vector<std::string>& colours,
                       const std::string& playlist, int r, int g, int b)
{
    ASSERT_TRUE(p.use_run_folder_copy());
    std::vector<std::filesystem::path> movies;
    for (const std::string& colour : colours) {
        movies.push_back(p.dir() / (colour + ".avi"));
        ASSERT_TRUE(make_flat_movie(movies.back(), colour.c_str()));
    }
    qel_write_text_file(p.dir() / "show.qelpreload", preload_places(movies));
    if (!playlist.empty())
        qel_write_text_file(p.dir() / "show.qelplaylist", playlist);
    qel_write_text_file(p.dir() / "Tour-QES",
                        "<qel_showfile qel_showfile=\"1918\"><showfilemembers setfile=\"\" "
                        "preloadfile=\"show.qelpreload\" playlistfile=\"" +
                            std::string(playlist.empty() ? "" : "show.qelplaylist") +
                            "\" keystonefile=\"\" midifile=\"\" dmxfile=\"\" keyboardfile=\"\"/></qel_showfile>");
    std::filesystem::remove(p.dir() / "shows" / "default.qes");
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
    settings.push_back({"/windows/defaultset/", "type", "1"});
    settings.push_back({"/windows/misc/", "defaultshowfile", "Tour-QES"});
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable("Qelvaroth Output Window", ms(60000))) << p.output();
    // The OSC socket opens a little after the window: send until heard.
    bool heard = false;
    for (int i = 0; i < 30 && !heard; ++i) {
        ASSERT_TRUE(qel_oscsend("127.0.0.1", ports.receive, "/marker/up", "f", {"1"}));
        heard = p.wait_for_output("could not resolve /marker/up", ms(1000));
    }
    ASSERT_TRUE(heard) << p.output();
    const std::string last = "/qel/preload/" + std::to_string(colours.size()) + "/trigger";
    ASSERT_TRUE(qel_oscsend("127.0.0.1", ports.receive, last, "", {}));
    ASSERT_TRUE(p.wait_for([&] { return output_centre_is(p, r, g, b); }, ms(20000)))
        << centre_seen << "\n" << p.output();
    ASSERT_TRUE(qel_oscsend("127.0.0.1", ports.receive, last, "f", {"0"}));
    ASSERT_TRUE(p.wait_for([&] { return output_centre_is(p, 0, 0, 0); }, ms(20000)))
        << centre_seen << "\n" << p.output();
}
}  // namespace

// The start showfile brings a preload file (red in place 1, blue in place
// 2) and a playlist whose row 0 triggers place 1 beside an auto step of
// 4000 ms and whose row 1 triggers place 2: Play shows red, and the auto
// step brings blue by itself. The step is long enough for a slow machine
// (a sanitizer build beside other runs draws a frame or two a second, and
// a screenshot takes as long) to see red before it goes.
TEST(PlaylistProgram, PlayRunsATriggerAndTheAutoStepRunsTheNextRow)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    const std::string trigger = "Type=\"1\" FadeInTime=\"200\" FadeOutTime=\"200\" ClipPlayMode=\"loop\" ";
    ASSERT_NO_FATAL_FAILURE(start_with_places(
        p, ports, {"red", "blue", "lime"},
        "<qelvaroth_playlist_file QelvarothPlaylistVersion2=\"1918\">"
        "<QelvarothPlaylistContainerVersion2>"
        "<PlaylistContainerCol>"
        "<PlaylistItem " + trigger + "PreloadIndex=\"1\"/>"
        "<PlaylistItem " + trigger + "PreloadIndex=\"2\"/>"
        "<PlaylistItem/></PlaylistContainerCol>"
        "<PlaylistContainerCol>"
        "<PlaylistItem Type=\"3\" FadeTargetTime=\"4000\"/><PlaylistItem/><PlaylistItem/>"
        "</PlaylistContainerCol>"
        "</QelvarothPlaylistContainerVersion2></qelvaroth_playlist_file>",
        0, 255, 0));

    ASSERT_TRUE(qel_oscsend("127.0.0.1", ports.receive, "/qel/playlist/play", "f", {"0"}));
    EXPECT_TRUE(p.wait_for([&] { return output_centre_is(p, 255, 0, 0); }, ms(20000)))
        << centre_seen << "\n" << p.output();
    // Nothing but the auto step runs row 1.
    EXPECT_TRUE(p.wait_for([&] { return output_centre_is(p, 0, 0, 255); }, ms(20000)))
        << centre_seen << "\n" << p.output();
    const auto status = p.stop(ms(30000));
    ASSERT_TRUE(status.has_value());
}

// A cue made by hand, as a new user makes it: on the Playlist tab the first
// cell's menu makes it "Trigger a Preload Clip", its panel's index field
// (place 1 when the cell is fresh) is stepped up once to place 2, and
// "GoToCue" 0 runs the row: place 2's lime plays on the output.
TEST(PlaylistProgram, ATriggerCellMadeByHandRunsThePlaceItsPanelNames)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    ASSERT_NO_FATAL_FAILURE(start_with_places(p, ports, {"red", "lime"}, "", 0, 255, 0));
    qel_test_canvas c;
    ASSERT_TRUE(qel_test_canvas::find(p, c));
    qel_playlist_frame f;
    f.strip = 30.0 / c.ppu;
    f.top = c.units_high();
    ASSERT_TRUE(qel_oscsend("127.0.0.1", ports.receive, "/qel/editor", "f", {"0.25"}));
    ASSERT_TRUE(p.wait_for([&] { return qel_playlist_tab_shown(p, c, f); }, ms(20000)));

    // The first cell of the first column (rows 1 unit high from 26.05 down,
    // the column from 4.3 to 12.3 across): its menu's first entry.
    const int popups_before = qel_shown_popups(p);
    {
        std::ostringstream cmd;
        cmd << "timeout 10 xdotool mousemove " << c.sx(f.ix(8.0)) << " " << c.sy(f.iy(25.55))
            << " sleep 0.3 click 3 sleep 0.3";
        p.x_command(cmd.str());
    }
    ASSERT_TRUE(p.wait_for([&] { return qel_shown_popups(p) > popups_before; }, ms(20000))) << p.output();
    p.x_command("timeout 20 xdotool key --delay 100 Down key Return");
    ASSERT_TRUE(p.wait_for([&] { return qel_shown_popups(p) == popups_before; }, ms(20000)));

    // The panel below the grid: "Preload Index" and its field on the first
    // row (7.2 to 12.2 across, 6.75 to 7.75 high); the field's up arrow
    // sits in its right end's upper half.
    {
        std::ostringstream cmd;
        cmd << "timeout 10 xdotool mousemove " << c.sx(f.ix(11.8)) << " " << c.sy(f.iy(7.5))
            << " sleep 0.3 click 1 sleep 0.5";
        p.x_command(cmd.str());
    }
    ASSERT_TRUE(qel_oscsend("127.0.0.1", ports.receive, "/qel/playlist/GoToCue", "i", {"0"}));
    EXPECT_TRUE(p.wait_for([&] { return output_centre_is(p, 0, 255, 0); }, ms(20000)))
        << centre_seen << "\n" << p.output();
    const auto status = p.stop(ms(30000));
    ASSERT_TRUE(status.has_value());
}
