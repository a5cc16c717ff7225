// The preload bank in the real program: places filled from the default
// preload file of a copied run folder, their Trigger and Flipflop over OSC
// put a flat-colour movie on the output and take it off again, a movie
// dropped on a place shows there, and quitting writes the bank back to the
// default file, except one that could not be read.
#include "support/qel_test_canvas.h"
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"
#include "support/qel_test_time.h"
#include "support/qel_test_x11.h"
#include "support/qel_test_zip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using ms = std::chrono::milliseconds;

namespace {
const std::string local = "127.0.0.1";
const char* const output_title = "Qelvaroth Output Window";

bool make_flat_movie(const std::filesystem::path& out, const char* colour, const char* size = "64x64")
{
    const std::string cmd = std::string("timeout 60 ffmpeg -v error -y -f lavfi -i color=c=") + colour + ":s=" +
                            size + ":r=25:d=4 -c:v mpeg4 -q:v 2 '" + out.string() + "' </dev/null";
    return std::system(cmd.c_str()) == 0 && std::filesystem::exists(out);
}

// A preload file with a movie in place 1 and one in place 2, both looping.
std::string two_places(const std::filesystem::path& first, const std::filesystem::path& second)
{
    std::string xml = "<qelvaroth_preload_file version=\"1918\">";
    int place = 0, id = 100;
    for (const auto* movie : {&first, &second}) {
        const std::string clip = std::to_string(++id), layer = std::to_string(++id);
        xml += "<clipdescription place=\"" + std::to_string(place++) +
               "\" track_placement_index=\"0\" layer_placement_index=\"0\"><Clip movie=\"" + movie->string() +
               "\"><InnerWidget id=\"000" + clip + "\"/></Clip><Layer clipid=\"000" + clip +
               "\" positioninstack=\"0\"><InnerWidget id=\"000" + layer + "\"/></Layer></clipdescription>";
    }
    return xml + "</qelvaroth_preload_file>";
}

std::string seen;

// The output window's centre within a few steps of the colour.
bool centre_is(qel_test_program& p, const std::array<int, 3>& rgb)
{
    return window_centre_is(p, output_title, rgb, 40, &seen);
}

const std::array<int, 3> red = {255, 0, 0};
const std::array<int, 3> green = {0, 255, 0};

class PreloadProgram : public ::testing::Test {
protected:
    // A copied run folder whose default preload holds red in place 1 and
    // green in place 2; the default set is left out (an empty set).
    bool start_with_two_places() { return prepare_two_places() && start(); }
    bool prepare_two_places(const std::vector<qel_test_program::setting>& extra = {})
    {
        if (!ports.ok() || !p.use_run_folder_copy())
            return false;
        if (!make_flat_movie(p.dir() / "red.avi", "red") || !make_flat_movie(p.dir() / "green.avi", "lime"))
            return false;
        std::ofstream(p.dir() / "preload" / "default.qelpreload")
            << two_places(p.dir() / "red.avi", p.dir() / "green.avi");
        std::filesystem::remove(p.dir() / "shows" / "default.qes");
        auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
        settings.push_back({"/windows/defaultset/", "type", "1"});
        settings.insert(settings.end(), extra.begin(), extra.end());
        p.write_config(settings);
        return true;
    }
    bool start() { return p.start() && p.wait_for_viewable(output_title, ms(60000)); }
    bool send(const std::string& address, const std::string& types = "", const std::vector<std::string>& args = {})
    {
        return qel_oscsend(local, ports.receive, address, types, args);
    }

    qel_test_osc_ports ports;
    qel_test_program p;
};
}  // namespace

TEST_F(PreloadProgram, TriggerAndFlipflopOverOscPutThePlaceOnTheOutput)
{
    ASSERT_TRUE(start_with_two_places()) << p.output();
    // Held by a value of 1 (no argument), let go by 0.
    ASSERT_TRUE(send("/qel/preload/2/trigger"));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, green); }, ms(20000))) << seen << "\n" << p.output();
    ASSERT_TRUE(send("/qel/preload/2/trigger", "f", {"0"}));
    EXPECT_TRUE(p.wait_for([&] { return !centre_is(p, green); }, ms(20000))) << seen << "\n" << p.output();

    // Flipflop without an argument does nothing: red comes and goes after
    // it, and no green shows when red has gone.
    ASSERT_TRUE(send("/qel/preload/2/flipflop"));
    ASSERT_TRUE(send("/qel/preload/1/trigger"));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, red); }, ms(20000))) << seen << "\n" << p.output();
    ASSERT_TRUE(send("/qel/preload/1/trigger", "f", {"0"}));
    EXPECT_TRUE(p.wait_for([&] { return !centre_is(p, red); }, ms(20000))) << seen << "\n" << p.output();
    EXPECT_FALSE(centre_is(p, green)) << seen;

    // 0 starts, the next 0 stops.
    ASSERT_TRUE(send("/qel/preload/2/flipflop", "f", {"0"}));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, green); }, ms(20000))) << seen << "\n" << p.output();
    ASSERT_TRUE(send("/qel/preload/2/flipflop", "f", {"0"}));
    EXPECT_TRUE(p.wait_for([&] { return !centre_is(p, green); }, ms(20000))) << seen << "\n" << p.output();
    ASSERT_EQ(p.stop(), 0) << p.output();
}

TEST_F(PreloadProgram, AClearedPlaceIsStillEmptyAfterARestart)
{
    ASSERT_TRUE(start_with_two_places()) << p.output();
    ASSERT_TRUE(send("/qel/preload/1", "s", {"clear"}));
    // Place 1's Trigger would show red if the place still held its movie;
    // place 2's shows green, so the messages before it were handled.
    ASSERT_TRUE(send("/qel/preload/1/trigger"));
    ASSERT_TRUE(send("/qel/preload/2/trigger"));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, green); }, ms(20000))) << seen << "\n" << p.output();
    ASSERT_EQ(p.stop(), 0) << p.output();
    const std::string saved = p.read("preload/default.qelpreload");
    EXPECT_EQ(saved.find("place=\"0\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("place=\"1\""), std::string::npos) << saved;

    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    ASSERT_EQ(p.stop(), 0) << p.output();
    EXPECT_EQ(p.read("preload/default.qelpreload"), saved);
}

// Preload > Clear Preload asks first, as a place's own delete does: No
// leaves every place, and so the default file that the quit writes; Yes
// empties the bank.
TEST_F(PreloadProgram, ClearPreloadAsksFirstAndOnlyYesEmptiesTheBank)
{
    const char* const question = "Qelvaroth: Clear preload?";
    // F10 opens the menu bar; Preload is the third menu, "Clear Preload" its
    // fourth entry.
    const std::vector<std::string> clear_preload = {"F10", "Right", "Right", "Down", "Down", "Down", "Down", "Return"};
    const struct {
        const char* answer;
        std::vector<std::string> keys;  // Yes has the focus
        bool places_kept;
    } rows[] = {
        {"No", {"Tab", "space"}, true},
        {"Yes", {"Return"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        ASSERT_TRUE(start_with_two_places()) << p.output();
        ASSERT_TRUE(p.send_keys(qel_main_window_title, clear_preload, [&] { return p.window_viewable(question); },
                                ms(30000)))
            << p.output();
        ASSERT_TRUE(p.send_keys(question, row.keys, [&] { return !p.window_viewable(question); }, ms(30000)))
            << p.output();
        if (row.places_kept) {
            ASSERT_TRUE(send("/qel/preload/2/trigger"));
            EXPECT_TRUE(p.wait_for([&] { return centre_is(p, green); }, ms(20000))) << seen << "\n" << p.output();
        }
        ASSERT_EQ(p.stop(), 0) << p.output();
        const std::string saved = p.read("preload/default.qelpreload");
        for (const char* place : {"place=\"0\"", "place=\"1\""})
            EXPECT_EQ(saved.find(place) != std::string::npos, row.places_kept) << place << "\n" << saved;
    }
}

TEST_F(PreloadProgram, TheShippedDefaultFillsTwoPlacesAndADamagedOneIsKept)
{
    ASSERT_TRUE(ports.ok());
    ASSERT_TRUE(p.use_run_folder_copy());
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
    settings.push_back({"/windows/defaultset/", "type", "1"});
    p.write_config(settings);
    const std::string shipped = p.read("preload/default.qelpreload");
    ASSERT_NE(shipped.find("clipdescription"), std::string::npos);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    ASSERT_EQ(p.stop(), 0) << p.output();
    // Written back at quitting (in full, so not the shipped text): the same
    // two places, the shipped movies.
    const std::string saved = p.read("preload/default.qelpreload");
    EXPECT_NE(saved, shipped);
    EXPECT_NE(saved.find("track_placement_index"), std::string::npos) << saved;
    EXPECT_NE(saved.find("WalkingMan_Outline_Loop_.avi"), std::string::npos) << saved;
    EXPECT_NE(saved.find("ColourDrift_Loop_.avi"), std::string::npos) << saved;
    // Named from the program's folder, as shipped: the folder may move.
    EXPECT_NE(saved.find("movie=\"footage/"), std::string::npos) << saved;
    EXPECT_EQ(saved.find(p.dir().string()), std::string::npos) << saved;
    EXPECT_NE(saved.find("place=\"1\""), std::string::npos) << saved;
    EXPECT_EQ(saved.find("place=\"2\""), std::string::npos) << saved;

    const std::string damaged = "<qelvaroth_preload_file version=\"1918\"><clipdescription place=\"0\"";
    std::ofstream(p.dir() / "preload" / "default.qelpreload", std::ios::binary | std::ios::trunc) << damaged;
    ASSERT_TRUE(p.start());
    EXPECT_TRUE(p.wait_for_output("Could not load preload", ms(60000))) << p.output();
    ASSERT_EQ(p.stop(), 0) << p.output();
    EXPECT_EQ(p.read("preload/default.qelpreload"), damaged);
}

// A movie of the default bank moved away (or its drive not mounted) at
// start: the quit writes its place back, and once the movie is back the
// place plays it again.
TEST_F(PreloadProgram, APlaceWhoseMovieWasAwayAtStartIsKeptInTheBank)
{
    ASSERT_TRUE(prepare_two_places()) << p.output();
    const std::filesystem::path green_movie = p.dir() / "green.avi", away = p.dir() / "green-away.avi";
    std::filesystem::rename(green_movie, away);
    ASSERT_TRUE(start()) << p.output();
    EXPECT_TRUE(p.wait_for_output("not opening " + green_movie.string(), ms(60000))) << p.output();
    // Place 1 plays, so the bank was read and the first pictures are drawn.
    ASSERT_TRUE(send("/qel/preload/1/trigger"));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, red); }, ms(20000))) << seen << "\n" << p.output();
    ASSERT_TRUE(send("/qel/preload/1/trigger", "f", {"0"}));
    EXPECT_TRUE(p.wait_for([&] { return !centre_is(p, red); }, ms(20000))) << seen << "\n" << p.output();
    ASSERT_EQ(p.stop(), 0) << p.output();
    const std::string saved = p.read("preload/default.qelpreload");
    EXPECT_NE(saved.find("place=\"1\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("movie=\"" + green_movie.string() + "\""), std::string::npos) << saved;

    std::filesystem::rename(away, green_movie);
    ASSERT_TRUE(start()) << p.output();
    ASSERT_TRUE(send("/qel/preload/2/trigger"));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, green); }, ms(20000))) << seen << "\n" << p.output();
    ASSERT_EQ(p.stop(), 0) << p.output();
    EXPECT_NE(p.read("preload/default.qelpreload").find("place=\"1\""), std::string::npos);
}

// A movie moved away after the run opened it: a packed show loaded with
// File > Load (Shift+L) that names it says it is missing, in the box a
// start gives, and its place plays nothing, while the other place plays on.
TEST_F(PreloadProgram, AMovieMovedAwayDuringTheRunIsMissingForAShowLoad)
{
    ASSERT_TRUE(prepare_two_places()) << p.output();
    const std::filesystem::path green_movie = p.dir() / "green.avi", show = p.dir() / "two.qel";
    ASSERT_TRUE(qel_write_zip(show, {{"qel_saved.qelpreload", two_places(p.dir() / "red.avi", green_movie)}}));
    ASSERT_TRUE(start()) << p.output();
    // Opened by this run: the place plays it.
    ASSERT_TRUE(send("/qel/preload/2/trigger"));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, green); }, ms(20000))) << seen << "\n" << p.output();
    ASSERT_TRUE(send("/qel/preload/2/trigger", "f", {"0"}));
    EXPECT_TRUE(p.wait_for([&] { return !centre_is(p, green); }, ms(20000))) << seen << "\n" << p.output();
    std::filesystem::rename(green_movie, p.dir() / "green-away.avi");

    const char* const chooser = "Please Select a Qelvaroth File ";
    ASSERT_TRUE(p.open_dialog_by_keys(qel_main_window_title, {"shift+l"}, chooser)) << p.output();
    p.wait_for([] { return false; }, ms(500));
    bool closed = false;
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
        ASSERT_TRUE(p.enter_path(show)) << p.output();
        p.x_command("timeout 10 xdotool key Return");
        closed = p.wait_until_not_viewable(chooser, ms(15000));
    }
    ASSERT_TRUE(closed) << p.output();
    EXPECT_TRUE(p.wait_for_output("not opening " + green_movie.string() + " / file does not exist", ms(60000)))
        << p.output();
    EXPECT_TRUE(p.wait_for_viewable("Qelvaroth: Error", ms(30000))) << p.output();
    ASSERT_TRUE(p.send_keys("Qelvaroth: Error", {"Return"}, [&] { return !p.window_viewable("Qelvaroth: Error"); },
                            ms(15000)));

    // The loaded bank's place 1 plays; place 2, fired first, holds nothing
    // to play.
    ASSERT_TRUE(send("/qel/preload/2/trigger"));
    ASSERT_TRUE(send("/qel/preload/1/trigger"));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, red); }, ms(20000))) << seen << "\n" << p.output();
    ASSERT_TRUE(send("/qel/preload/1/trigger", "f", {"0"}));
    EXPECT_TRUE(p.wait_for([&] { return !centre_is(p, red); }, ms(20000))) << seen << "\n" << p.output();
    EXPECT_FALSE(centre_is(p, green)) << seen;
    ASSERT_EQ(p.stop(), 0) << p.output();
}

TEST_F(PreloadProgram, TheEditorsAddCommandsPressAddOfTheNamedPlace)
{
    ASSERT_TRUE(start_with_two_places()) << p.output();
    // Each copy goes on the next free layer, above the one before.
    const struct {
        const char* address;
        const char* place;
        std::array<int, 3> colour;
    } commands[] = {{"/qel/preload/add", "2", green}, {"/qel/editor/add", "1", red}};
    for (const auto& c : commands) {
        SCOPED_TRACE(c.address);
        ASSERT_TRUE(send(c.address, "i", {c.place}));
        EXPECT_TRUE(p.wait_for([&] { return centre_is(p, c.colour); }, ms(20000))) << seen << "\n" << p.output();
    }
    ASSERT_EQ(p.stop(), 0) << p.output();
}

// Red pixels of the main window's canvas: their bounding box in screen
// pixels (w 0 when there are none), and the red run along one row or
// column starting at a red pixel.
struct box {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int w() const { return x2 - x1; }
    int h() const { return y2 - y1; }
    bool operator==(const box& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
};
bool is_red(const rgb_shot& s, int x, int y)
{
    return s.channel(x, y, 0) > 200 && s.channel(x, y, 1) < 60 && s.channel(x, y, 2) < 60;
}
// The main window down to the editor's content (the controller map's red
// edged button below it is left out).
rgb_shot main_window(qel_test_program& p)
{
    return screenshot(p, 0, 0, 1200, 650);
}
box red_box(const rgb_shot& s)
{
    box b{s.w, s.h, 0, 0};
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            if (is_red(s, x, y)) {
                b.x1 = std::min(b.x1, x);
                b.y1 = std::min(b.y1, y);
                b.x2 = std::max(b.x2, x + 1);
                b.y2 = std::max(b.y2, y + 1);
            }
    return b.x2 > b.x1 ? b : box{};
}

void click_at(qel_test_program& p, double x, double y)
{
    p.x_command("timeout 30 xdotool mousemove " + std::to_string(static_cast<int>(x)) + " " +
                std::to_string(static_cast<int>(y)) + " sleep 0.3 mousedown 1 sleep 0.3 mouseup 1 sleep 0.3");
}

TEST_F(PreloadProgram, ANewUserHoldsTriggerAndOpensAndClosesAPlace)
{
    ASSERT_TRUE(start_with_two_places()) << p.output();
    qel_test_canvas canvas;
    ASSERT_TRUE(qel_test_canvas::find(p, canvas)) << p.output();
    // The Preload tab shows first. Place 1's face, once it stands still:
    // its red preview runs across the face's 4 units of width.
    box face, last;
    ASSERT_TRUE(p.wait_for(
        [&] {
            last = face;
            face = red_box(main_window(p));
            return face.w() > 20 && face.w() < 400 && face == last;
        },
        ms(30000)))
        << p.output();
    // Units across and up: the bank's scrollbar takes 1.1 x 0.04 of its
    // width from the grid, so a unit is that much taller than wide. The
    // preview is centred on the face.
    const double ux = face.w() / 4.0, uy = ux / (1.0 - 1.1 * 0.04);
    const double bottom = (face.y1 + face.y2) / 2.0 + 2.0 * uy;

    // Holding the mouse on Trigger, the third of the five buttons along the
    // face's bottom, shows the clip on the output; letting go removes it.
    p.x_command("timeout 30 xdotool mousemove " + std::to_string(static_cast<int>(face.x1 + 2.0 * ux)) + " " +
                std::to_string(static_cast<int>(bottom - 0.27 * uy)) + " sleep 0.3 mousedown 1");
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, red); }, ms(20000)))
        << seen << " face " << face.x1 << " " << face.y1 << " " << face.x2 << " " << face.y2 << " bottom " << bottom;
    p.x_command("timeout 30 xdotool mouseup 1 sleep 0.3");
    EXPECT_TRUE(p.wait_for([&] { return !centre_is(p, red); }, ms(20000))) << seen << "\n" << p.output();

    // A click on the face opens the place: the clip plays enlarged (4 x 3
    // units), its settings layer beside it, "Close Preview" above the
    // layer's right end.
    click_at(p, (face.x1 + face.x2) / 2.0, (face.y1 + face.y2) / 2.0);
    box open;
    ASSERT_TRUE(p.wait_for([&] { open = red_box(main_window(p)); return open.w() > face.w() * 2; }, ms(20000)))
        << face.w() << " " << open.w() << "\n" << p.output();
    // "Close Preview": the first grey face above the right end of the red.
    const rgb_shot s = main_window(p);
    const int column = open.x2 - 6;
    int close_y = -1;
    for (int y = open.y1 - 1; y >= 0 && close_y < 0; --y) {
        const int r = s.channel(column, y, 0), g = s.channel(column, y, 1), b = s.channel(column, y, 2);
        if (std::abs(r - g) <= 4 && std::abs(g - b) <= 4 && r >= 50 && r <= 120)
            close_y = y;
    }
    ASSERT_GE(close_y, 0) << "no Close Preview button above the open place";
    click_at(p, column - 20, close_y - 3);
    box closed;
    EXPECT_TRUE(p.wait_for([&] { closed = red_box(main_window(p)); return closed.w() > 0 && closed.w() <= face.w() + 2; },
                           ms(20000)))
        << closed.w() << "\n" << p.output();
    ASSERT_EQ(p.stop(), 0) << p.output();
}

// The pixels of the main window near a colour (each channel within 70):
// their bounding box, and whether most of a box shows it.
bool near(const rgb_shot& s, int x, int y, const std::array<int, 3>& rgb)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(s.channel(x, y, c) - rgb[static_cast<size_t>(c)]) > 70)
            return false;
    return true;
}
box colour_box(const rgb_shot& s, const std::array<int, 3>& rgb)
{
    box b{s.w, s.h, 0, 0};
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            if (near(s, x, y, rgb)) {
                b.x1 = std::min(b.x1, x);
                b.y1 = std::min(b.y1, y);
                b.x2 = std::max(b.x2, x + 1);
                b.y2 = std::max(b.y2, y + 1);
            }
    return b.x2 > b.x1 ? b : box{};
}
bool box_shows(qel_test_program& p, const box& b, const std::array<int, 3>& rgb, std::string& seen)
{
    const rgb_shot s = screenshot(p, b.x1, b.y1, b.w(), b.h());
    if (s.w == 0)
        return false;
    int count = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            count += near(s, x, y, rgb) ? 1 : 0;
    const int middle_x = s.w / 2, middle_y = s.h / 2;
    seen = std::to_string(s.channel(middle_x, middle_y, 0)) + " " + std::to_string(s.channel(middle_x, middle_y, 1)) +
           " " + std::to_string(s.channel(middle_x, middle_y, 2)) + ", " + std::to_string(count) + " of " +
           std::to_string(s.w * s.h);
    return count * 2 > s.w * s.h;
}

// Movies dropped one after the other on a filled place, as a file manager
// drops them: the place asks "Reset clip?", and whatever the answer its face
// shows the new movie's picture. The preview taken right after the drop,
// before the new movie's decoder had a picture, once stood for good with the
// old clip's picture: at 100 frames a second and with 1280 x 720 movies the
// place is drawn before the decoder's first picture nearly every time.
TEST_F(PreloadProgram, AMovieDroppedOnAFilledPlaceShowsItsPictureOnThePlace)
{
    const char* const question = "Qelvaroth: Reset clip?";
    const struct {
        const char* colour;
        std::array<int, 3> rgb;
        const char* answer;
        std::vector<std::string> keys;  // Yes has the focus
    } drops[] = {
        {"blue", {0, 0, 255}, "No", {"Tab", "space"}},
        {"yellow", {255, 255, 0}, "Yes", {"Return"}},
        {"blue", {0, 0, 255}, "Yes", {"Return"}},
        {"yellow", {255, 255, 0}, "No", {"Tab", "space"}},
    };
    ASSERT_TRUE(prepare_two_places({{"/performance/", "framerate", "100"}})) << p.output();
    for (const auto& d : drops) {
        const std::filesystem::path movie = p.dir() / (std::string(d.colour) + ".avi");
        ASSERT_TRUE(std::filesystem::exists(movie) || make_flat_movie(movie, d.colour, "1280x720"));
    }
    ASSERT_TRUE(start()) << p.output();
    // Place 2's face: its green preview, once it stands still.
    box face, last;
    ASSERT_TRUE(p.wait_for(
        [&] {
            last = face;
            face = colour_box(main_window(p), green);
            return face.w() > 20 && face.w() < 400 && face == last;
        },
        ms(30000)))
        << p.output();
    const std::string main_window_id = p.window_id(qel_main_window_title);
    ASSERT_FALSE(main_window_id.empty());
    const int x = (face.x1 + face.x2) / 2, y = (face.y1 + face.y2) / 2;
    std::array<int, 3> before = green;
    for (const auto& d : drops) {
        SCOPED_TRACE(std::string(d.colour) + ", " + d.answer);
        const std::string movie = (p.dir() / (std::string(d.colour) + ".avi")).string();
        bool answered = false;
        const bool dropped = qel_x_drop_files(
            p.display(), main_window_id, x, y, {movie},
            [&] {
                answered = p.wait_for_viewable(question, ms(30000)) &&
                           p.send_keys(question, d.keys, [&] { return !p.window_viewable(question); }, ms(30000));
            },
            60000 * qel_test_time_scale());
        ASSERT_TRUE(dropped) << p.output();
        ASSERT_TRUE(answered) << p.output();
        EXPECT_TRUE(p.wait_for([&] { return box_shows(p, face, d.rgb, seen); }, ms(20000)))
            << "the place still shows " << (box_shows(p, face, before, seen) ? "the old clip: " : "") << seen << "\n"
            << p.output();
        before = d.rgb;
    }
    ASSERT_EQ(p.stop(), 0) << p.output();
}
