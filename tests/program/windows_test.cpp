// The program's windows driven from outside, the way an operator (and a
// window manager) would: close requests, answers in message boxes, menu keys.
#include "support/qel_test_disk.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"
#include "support/qel_test_x11.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <tinyxml.h>

using ms = std::chrono::milliseconds;

namespace {
const char* const main_title = qel_main_window_title;
const char* const output_title = "Qelvaroth Output Window";
const char* const confirm_title = "Qelvaroth: Confirm Shutdown";


void start_and_wait(qel_test_program& p)
{
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
}

// Starts with the quiet settings and these, and measures the window.
void start_and_measure(qel_test_program& p, const std::vector<qel_test_program::setting>& extra,
                       const char* title, qel_test_program::geometry& g)
{
    auto settings = qel_test_program::quiet_settings();
    settings.insert(settings.end(), extra.begin(), extra.end());
    p.write_config(settings);
    start_and_wait(p);
    ASSERT_TRUE(p.window_geometry(title, g));
}

// SIGTERM, and the program ends by itself with status 0.
void stop_cleanly(qel_test_program& p)
{
    auto status = p.stop(ms(30000));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

// Closes the main window and answers the confirmation with Yes.
void close_and_confirm(qel_test_program& p)
{
    ASSERT_TRUE(p.request_close(main_title));
    ASSERT_TRUE(p.wait_for_viewable(confirm_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.send_keys(confirm_title, {"Return"}, [&] { return !p.running(); }, ms(60000)));
    auto status = p.wait_exit(ms(1000));
    ASSERT_TRUE(status.has_value()) << p.output();
    EXPECT_EQ(*status, 0) << p.output();
}

// Asked when a quit cannot keep the last set or the settings.
const char* const quit_anyway = "Qelvaroth: Quit anyway?";

// Closes the main window and answers the confirmation with Yes, which
// brings up the question that the session could not be kept.
void close_until_asked(qel_test_program& p)
{
    ASSERT_TRUE(p.request_close(main_title));
    ASSERT_TRUE(p.wait_for_viewable(confirm_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.send_keys(confirm_title, {"Return"}, [&] { return p.window_viewable(quit_anyway); }))
        << p.output();
}

// Answers that question with Yes; the program ends with status 0.
void quit_anyway_yes(qel_test_program& p)
{
    ASSERT_TRUE(p.send_keys(quit_anyway, {"shift+Tab", "Return"}, [&] { return !p.running(); }, ms(60000)))
        << p.output();
    const auto status = p.wait_exit(ms(1000));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
}

TEST(Shutdown, ClosingAsksNoKeepsRunningYesEndsAndStoresTheRun)
{
    qel_test_program p;
    p.write_config(qel_test_program::quiet_settings());
    start_and_wait(p);

    ASSERT_TRUE(p.request_close(main_title));
    ASSERT_TRUE(p.wait_for_viewable(confirm_title, ms(60000))) << p.output();
    // Yes has the focus; Tab moves it to No.
    ASSERT_TRUE(p.send_keys(confirm_title, {"Tab", "Return"}, [&] { return !p.window_viewable(confirm_title); }));
    p.wait_for([] { return false; }, ms(500));
    EXPECT_TRUE(p.running()) << p.output();
    EXPECT_TRUE(p.window_viewable(output_title));

    close_and_confirm(p);
    std::string xml = p.read("config/config.xml");
    EXPECT_EQ(qel_config_value(xml, "/stability/", "runcount"), "1");
    EXPECT_EQ(qel_config_value(xml, "/io/dialog_timewarp/", "do_only_warps"), "0");
    for (const char* key : {"lastposX", "lastposY", "lastsizeX", "lastsizeY"})
        EXPECT_FALSE(qel_config_value(xml, "/windows/main/", key).empty()) << key;
    EXPECT_EQ(qel_config_value(xml, "/windows/main/", "lastposX"), "100");
    // The box remembers where it was.
    EXPECT_EQ(qel_config_value(xml, "/dialog_message/", "posx"), "50");

    start_and_wait(p);
    close_and_confirm(p);
    EXPECT_EQ(qel_config_value(p.read("config/config.xml"), "/stability/", "runcount"), "2");
}

TEST(Shutdown, KioskModeEndsAtOnceWithoutAsking)
{
    qel_test_program p;
    p.write_config({{"/windows/misc/", "showsplash", "0"}, {"/windows/misc/", "kiosk_mode", "1"}});
    start_and_wait(p);
    ASSERT_TRUE(p.request_close(main_title));
    bool asked = false;
    p.wait_for([&] {
        asked = asked || p.window_viewable(confirm_title);
        return asked || !p.running();
    }, ms(20000));
    EXPECT_FALSE(asked);
    auto status = p.wait_exit(ms(60000));
    ASSERT_TRUE(status.has_value()) << p.output();
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(qel_config_value(p.read("config/config.xml"), "/stability/", "runcount"), "1");
    EXPECT_TRUE(qel_config_value(p.read("config/config.xml"), "/dialog_message/", "posx").empty());
}

TEST(OutputWindow, RefusesToCloseAndTheProgramStillStopsWithTheMessageUp)
{
    qel_test_program p;
    p.write_config(qel_test_program::quiet_settings());
    start_and_wait(p);
    ASSERT_TRUE(p.request_close(output_title));
    ASSERT_TRUE(p.wait_for_viewable("Qelvaroth: ", ms(60000))) << p.output();
    EXPECT_TRUE(p.window_viewable(output_title));
    ASSERT_TRUE(p.send_keys("Qelvaroth: ", {"Return"}, [&] { return !p.window_viewable("Qelvaroth: "); }));
    EXPECT_TRUE(p.window_viewable(output_title));
    EXPECT_TRUE(p.running());

    // A termination request while a box is open still ends the program.
    ASSERT_TRUE(p.request_close(output_title));
    ASSERT_TRUE(p.wait_for_viewable("Qelvaroth: ", ms(60000)));
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

TEST(MainWindow, LogWindowIsHiddenUntilItsMenuKey)
{
    qel_test_program p;
    p.write_config(qel_test_program::quiet_settings());
    start_and_wait(p);
    EXPECT_FALSE(p.window_viewable("QEL Log Window"));
    EXPECT_TRUE(p.send_keys(main_title, {"shift+ctrl+l"}, [&] { return p.window_viewable("QEL Log Window"); }))
        << p.output();
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

TEST(MainWindow, ErrorsReachTheOperatorInABox)
{
    qel_test_program p;
    qel_write_text_file(p.dir() / "config" / "config.xml", "<QelvarothConfiguration20><Configuration0><windows");
    start_and_wait(p);
    EXPECT_TRUE(p.wait_for_viewable("Qelvaroth: Error", ms(60000))) << p.output();
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

// A movie missing at start whose path is wider than the screen: the error
// box that names it stays on the screen (the path broken into lines), and
// the log keeps the path whole on its line.
TEST(MainWindow, AnErrorBoxNamingAPathWiderThanTheScreenStaysOnIt)
{
    qel_test_program p;
    ASSERT_TRUE(p.use_run_folder_copy());
    std::filesystem::path gone = p.dir();
    for (int i = 0; gone.string().size() < 400; ++i)
        gone /= "folder_of_the_show_" + std::to_string(i);
    gone /= "gone.avi";
    std::ofstream(p.dir() / ".lastset.qes")
        << "<QelvarothSet_V2_0><QelvarothPatch_V2_0 fade_in_mode=\"Crossfade\" fade_in_time=\"0\" "
           "keep_running=\"1\" title=\"gone\"><Track><Clip movie=\""
        << gone.string()
        << "\"><InnerWidget id=\"000011\"/></Clip><Layer clipid=\"11\" positioninstack=\"0\">"
           "<InnerWidget id=\"000012\"/></Layer></Track></QelvarothPatch_V2_0></QelvarothSet_V2_0>";
    auto settings = qel_test_program::quiet_settings();
    settings.push_back({"/windows/defaultset/", "type", "1"});
    settings.push_back({"/windows/defaultset/", "startpatch", "0"});
    p.write_config(settings);
    start_and_wait(p);
    const char* const box = "Qelvaroth: Error";
    ASSERT_TRUE(p.wait_for_viewable(box, ms(60000))) << p.output();
    EXPECT_NE(p.output().find("not opening " + gone.string() + " / file does not exist\n"), std::string::npos)
        << p.output();

    const std::string root = p.x_command("xwininfo -root 2>/dev/null");
    const size_t at = root.find("Width:");
    ASSERT_NE(at, std::string::npos) << root;
    const int screen_width = std::atoi(root.c_str() + at + 6);
    qel_test_program::geometry g;
    ASSERT_TRUE(p.window_geometry(box, g));
    EXPECT_GE(g.x, 0);
    EXPECT_LE(g.x + g.width, screen_width) << "the box is " << g.width << " wide at " << g.x;
    // The toolkit alone would cap the box at the screen and cut the line
    // off: the message stands on several lines. Its left third, left of the
    // centred button, shows them as bands of dark text (once it is drawn:
    // unpainted, it is one black band).
    const auto text_lines = [&] {
        const rgb_shot s = screenshot(p, g.x, g.y, g.width / 3, g.height);
        int bands = 0;
        bool in_band = false;
        for (int y = 0; y < s.h; ++y) {
            bool dark = false;
            for (int x = 0; x < s.w && !dark; ++x)
                dark = s.channel(x, y, 0) < 100 && s.channel(x, y, 1) < 100 && s.channel(x, y, 2) < 100;
            bands += dark && !in_band;
            in_band = dark;
        }
        return bands;
    };
    int lines = 0;
    EXPECT_TRUE(p.wait_for([&] { return (lines = text_lines()) >= 2; }, ms(20000))) << lines << " lines of text";

    ASSERT_TRUE(p.send_keys(box, {"Return"}, [&] { return !p.window_viewable(box); }, ms(15000)));
    stop_cleanly(p);
}

TEST(MainWindow, CheckForUpdateSaysItIsNotThere)
{
    qel_test_program p;
    p.write_config(qel_test_program::quiet_settings());
    start_and_wait(p);
    // Settings is the seventh menu; "Check for update" is next to last.
    ASSERT_TRUE(p.send_keys(main_title, {"F10", "Right", "Right", "Right", "Right", "Right", "Right", "Up", "Up", "Return"},
                            [&] { return p.window_viewable("Qelvaroth: "); }))
        << p.output();
    // One button: Return answers it.
    EXPECT_TRUE(p.send_keys("Qelvaroth: ", {"Return"}, [&] { return !p.window_viewable("Qelvaroth: "); }));
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

TEST(Geometry, LockedMainWindowSnapsBackAndOutputWindowKeepsTwoPixels)
{
    qel_test_program p;
    p.write_config({{"/windows/misc/", "showsplash", "0"}, {"/windows/main/", "lock_window", "1"},
                    {"/windows/main/", "posX", "120"}, {"/windows/main/", "posY", "110"}});
    start_and_wait(p);
    qel_test_program::geometry g;
    int x = 0, y = 0;
    ASSERT_TRUE(p.window_outer_origin(main_title, x, y));
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 110);

    ASSERT_TRUE(p.move_window(main_title, 400, 300));
    EXPECT_TRUE(p.wait_for(
        [&] { return p.window_outer_origin(main_title, x, y) && x == 120 && y == 110; }, ms(60000)))
        << x << "," << y;

    ASSERT_TRUE(p.resize_window(output_title, 1, 1));
    EXPECT_TRUE(p.wait_for(
        [&] { return p.window_geometry(output_title, g) && g.width == 2 && g.height == 2; }, ms(60000)))
        << g.width << "x" << g.height;

    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

TEST(Splash, ShowsThePictureBesideTheProgramUntilTheChecksAreDone)
{
    qel_test_program p;
    ASSERT_TRUE(p.use_program_copy());
    std::string cmd = "convert -size 123x77 xc:red BMP3:" + (p.program_dir() / "splash.bmp").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(p.start());
    EXPECT_TRUE(p.wait_for([&] { return p.window_of_size_viewable(123, 77); }, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    // Start-up keeps the picture up for five seconds after the checks.
    EXPECT_GE(std::chrono::steady_clock::now() - started, ms(5000));
    EXPECT_TRUE(p.wait_for([&] { return !p.window_of_size_viewable(123, 77); }, ms(60000)));
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

// A stored output size far beyond the screen and the graphics card opens a
// window that fits, is reported, and the stored value is left alone.
TEST(OutputWindow, AnAbsurdStoredSizeIsFittedAndKept)
{
    qel_test_program p;
    qel_test_program::geometry g;
    ASSERT_NO_FATAL_FAILURE(start_and_measure(p, {{"/windows/out/", "sizeX", "100000"},
                                                  {"/windows/out/", "sizeY", "100000"}}, output_title, g));
    EXPECT_LE(g.width, 1920);
    EXPECT_LE(g.height, 1200);
    stop_cleanly(p);
    std::string xml = p.read("config/config.xml");
    EXPECT_EQ(qel_config_value(xml, "/windows/out/", "sizeX"), "100000");
    EXPECT_NE(qel_config_value(xml, "/stability/", "lasterror").find("output window size"), std::string::npos);
}

// The Shift accelerators the menu shows run their entries while the main
// canvas has the keyboard, as the Ctrl ones always did.
TEST(MainWindow, ShiftAcceleratorsRunTheirMenuEntries)
{
    qel_test_program p;
    p.write_config(qel_test_program::quiet_settings());
    start_and_wait(p);
    const char* const packed_show_dialog = "Please Select a Qelvaroth File ";
    auto has_dialog = [&] {
        for (const std::string& t : p.window_titles())
            if (t.rfind("Please Select a Qelvaroth File", 0) == 0)
                return true;
        return false;
    };
    // "Load" and "Save" (nothing bound yet) both ask for the packed show.
    // The dialog takes the keys only once shown: the toolkit names its window
    // before it maps it.
    const auto dialog_shown = [&] { return p.window_viewable(packed_show_dialog); };
    ASSERT_TRUE(p.send_keys(main_title, {"shift+l"}, dialog_shown, ms(15000))) << p.output();
    ASSERT_TRUE(p.send_keys(packed_show_dialog, {"Escape"}, [&] { return !has_dialog(); }, ms(15000)));
    ASSERT_TRUE(p.send_keys(main_title, {"shift+s"}, dialog_shown, ms(15000))) << p.output();
    ASSERT_TRUE(p.send_keys(packed_show_dialog, {"Escape"}, [&] { return !has_dialog(); }, ms(15000)));
    // Shift+1 to Shift+6: the six settings dialogs, each its own entry;
    // each opens, and Escape closes it.
    const char* const dialogs[] = {"Midi,Keyboard,DMX", "Media Settings", "Shader Management",
                                   "Windows Startup Misc", "Stability and Performance", "Cache and File Settings"};
    for (int i = 0; i < 6; ++i) {
        const std::string key = "shift+" + std::to_string(i + 1);
        const char* const title = dialogs[i];
        SCOPED_TRACE(key);
        ASSERT_TRUE(p.open_dialog_by_keys(main_title, {key}, title))
            << p.output();
        ASSERT_TRUE(p.send_keys(title, {"Escape"}, [&] { return !p.window_viewable(title); }, ms(15000)));
    }
    stop_cleanly(p);
}

// SIGTERM while a native file or folder chooser is open: the chooser ends as
// cancelled, its caller returns, and only then the program shuts down and
// saves, on its own.
TEST(Shutdown, ASignalEndsAnOpenFileOrFolderChooserFirst)
{
    struct row {
        const char* keys;
        const char* title;
    };
    for (const row& r : {row{"ctrl+o", "Open Media"}, row{"ctrl+shift+p", "Select directory for screenshot"}}) {
        SCOPED_TRACE(r.keys);
        qel_test_program p;
        p.write_config(qel_test_program::quiet_settings());
        start_and_wait(p);
        ASSERT_TRUE(p.send_keys(main_title, {r.keys}, [&] { return p.window_viewable(r.title); }, ms(15000)))
            << p.output();
        auto status = p.stop(ms(30000));
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0) << p.output();
        EXPECT_EQ(qel_config_value(p.read("config/config.xml"), "/stability/", "runcount"), "1");
    }
}

// A closed terminal or ssh session (SIGHUP) ends the program as SIGTERM does:
// through the normal shutdown, which stores the run.
TEST(Shutdown, HangUpEndsTheProgramAndStoresTheRun)
{
    qel_test_program p;
    p.write_config(qel_test_program::quiet_settings());
    start_and_wait(p);
    ASSERT_EQ(kill(p.pid(), SIGHUP), 0);
    auto status = p.wait_exit(ms(30000));
    ASSERT_TRUE(status.has_value()) << p.output();
    EXPECT_EQ(*status, 0) << p.output();
    const std::string xml = p.read("config/config.xml");
    EXPECT_EQ(qel_config_value(xml, "/stability/", "runcount"), "1");
    EXPECT_FALSE(qel_config_value(xml, "/windows/main/", "lastposX").empty());
}

// Started with nohup, the program keeps running when its terminal closes.
TEST(Shutdown, UnderNohupAHangUpIsIgnored)
{
    qel_test_program p;
    p.write_config(qel_test_program::quiet_settings());
    const std::filesystem::path wrapper = p.dir() / "nohup-qelvaroth";
    qel_write_text_file(wrapper, std::string("#!/bin/sh\nexec nohup '") + QEL_PROGRAM_PATH + "' \"$@\"\n");
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    p.use_program(wrapper);
    start_and_wait(p);
    ASSERT_EQ(kill(p.pid(), SIGHUP), 0);
    // A menu key it answers after the signal shows it lived through it.
    ASSERT_TRUE(p.send_keys(main_title, {"ctrl+shift+l"}, [&] { return p.window_viewable("QEL Log Window"); }))
        << p.output();
    EXPECT_TRUE(p.running());
    stop_cleanly(p);
}

// A main window position remembered on a monitor that is gone is pulled back
// onto the screen.
TEST(Geometry, MainWindowRememberedOffScreenOpensOnTheScreen)
{
    qel_test_program p;
    qel_test_program::geometry g;
    ASSERT_NO_FATAL_FAILURE(start_and_measure(p, {{"/windows/main/", "posX", "5000"},
                                                  {"/windows/main/", "posY", "-3000"}}, main_title, g));
    EXPECT_GE(g.x, 0);
    EXPECT_GE(g.y, 0);
    EXPECT_LE(g.x + g.width, 1920);
    EXPECT_LE(g.y, 1200 - 40);
    stop_cleanly(p);
}

// Both windows open where and as large as stored, with and without a window
// manager: under one, the first size events come before the toolkit's layout
// and while the manager maps the window, and neither may shrink a window.
TEST(Geometry, BothWindowsOpenAtTheirStoredPlaceAndSizeWithOrWithoutAWindowManager)
{
    for (bool manager : {false, true}) {
        SCOPED_TRACE(manager ? "openbox" : "no window manager");
        qel_test_program p;
        p.use_window_manager(manager || p.window_manager());
        p.write_config(qel_test_program::quiet_settings());
        ASSERT_NO_FATAL_FAILURE(start_and_wait(p));
        // The defaults: the output window's client area 320 x 240 at 50, 50,
        // the main window's 1024 x 650 (below its menu bar) at 100, 100.
        qel_test_program::geometry g;
        int x = 0, y = 0, w = 0, h = 0;
        EXPECT_TRUE(p.wait_for([&] {
            return p.window_geometry(output_title, g) && g.width == 320 && g.height == 240 &&
                   p.window_outer_origin(output_title, x, y) && x == 50 && y == 50;
        }, ms(30000))) << g.width << "x" << g.height << " at " << x << "," << y;
        EXPECT_TRUE(p.wait_for([&] {
            return p.largest_child_size(main_title, w, h) && w == 1024 && h == 650 &&
                   p.window_outer_origin(main_title, x, y) && x == 100 && y == 100;
        }, ms(30000))) << w << "x" << h << " at " << x << "," << y;
        // The two places overlap; the output, the picture the program is
        // for, stands above the main window: its centre is in sight.
        ASSERT_TRUE(p.window_geometry(output_title, g));
        EXPECT_TRUE(p.wait_for([&] {
            return qel_x_shows_point(p.display(), p.window_id(output_title), g.x + g.width / 2, g.y + g.height / 2);
        }, ms(10000))) << "the main window covers the output window's centre";
        stop_cleanly(p);
    }
}

// "Remove Window Decoration": the output window opens without a caption or
// border of the window manager's, at its stored place and size, while the
// main window keeps its frame.
TEST(OutputDecoration, RemovedTheWindowManagerPutsNoFrameAroundTheOutputWindow)
{
    qel_test_program p;
    p.use_window_manager(true);
    auto settings = qel_test_program::quiet_settings();
    settings.push_back({"/windows/out/", "removedecoration", "1"});
    p.write_config(settings);
    ASSERT_NO_FATAL_FAILURE(start_and_wait(p));
    qel_test_program::geometry g;
    qel_x_rect outer;
    EXPECT_TRUE(p.wait_for([&] {
        return p.window_geometry(output_title, g) && g.width == 320 && g.height == 240 && g.x == 50 && g.y == 50 &&
               qel_x_outer_rect(p.display(), p.window_id(output_title), outer) && outer.x == g.x &&
               outer.y == g.y && outer.width == g.width && outer.height == g.height;
    }, ms(30000))) << g.width << "x" << g.height << " at " << g.x << "," << g.y << " in " << outer.width << "x"
                   << outer.height << " at " << outer.x << "," << outer.y;
    // The main window, decorated, does have a frame around it.
    qel_test_program::geometry main;
    ASSERT_TRUE(p.window_geometry(main_title, main));
    ASSERT_TRUE(qel_x_outer_rect(p.display(), p.window_id(main_title), outer));
    EXPECT_GT(outer.height, main.height);
    stop_cleanly(p);
}

// A save that cannot write says so in a box instead of asking for a name and
// writing nothing, and no file that was never written enters the recent
// files. The packed show, preloads and playlists are written: their saves
// ask for a name, and a cancelled one enters nothing either.
TEST(MainWindow, ASaveThatCannotWriteSaysSoAndNothingEntersTheRecentFiles)
{
    qel_test_program p;
    p.write_config(qel_test_program::quiet_settings());
    start_and_wait(p);
    const char* const nothing_saved = "Qelvaroth: Nothing saved";
    auto chooser_open = [&] {
        for (const std::string& t : p.window_titles())
            if (t.rfind("Please Select a", 0) == 0 && p.window_viewable(t))
                return true;
        return false;
    };
    struct row {
        const char* entry;
        std::vector<std::string> keys;
        const char* chooser = nullptr;  // the title of the chooser asking for a name
    };
    // F10 opens the menu bar with no entry chosen; Right moves to the next
    // menu, Down to its next entry.
    const row rows[] = {
        {"File > Save", {"shift+s"}, "Please Select a Qelvaroth File "},
        {"File > Save as..", {"ctrl+shift+s"}, "Please Select a Qelvaroth File "},
        {"Preload > Save Preload", {"F10", "Right", "Right", "Down", "Down", "Return"}, "Please Select a Preload File "},
        {"Preload > Save Preload as..", {"F10", "Right", "Right", "Down", "Down", "Down", "Return"},
         "Please Select a Preload File "},
        {"Playlist > Save Playlist", {"F10", "Right", "Right", "Right", "Down", "Down", "Return"},
         "Please Select a Playlist "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.entry);
        ASSERT_TRUE(p.send_keys(main_title, r.keys,
                                [&] { return p.window_viewable(nothing_saved) || chooser_open(); }, ms(15000)))
            << p.output();
        if (r.chooser) {
            EXPECT_TRUE(chooser_open());
            EXPECT_FALSE(p.window_viewable(nothing_saved));
            // A chooser that opens right after the last one closed may not
            // have the keyboard yet when the first Escape comes.
            bool closed = false;
            for (int attempt = 0; attempt < 3 && !closed; ++attempt)
                closed = p.send_keys(r.chooser, {"Escape"}, [&] { return !chooser_open(); }, ms(5000));
            ASSERT_TRUE(closed);
            continue;
        }
        EXPECT_FALSE(chooser_open()) << "a file chooser asks for a name that nothing will write";
        if (chooser_open()) {
            // Before the box existed: a name is given, the chooser closes,
            // and nothing is written.
            p.enter_path(p.dir() / "never.qel");
            p.x_command("timeout 10 xdotool key Return");
            p.wait_for([&] { return !chooser_open(); }, ms(15000));
            continue;
        }
        ASSERT_TRUE(p.send_keys(nothing_saved, {"Return"}, [&] { return !p.window_viewable(nothing_saved); },
                                ms(15000)));
    }
    stop_cleanly(p);
    EXPECT_EQ(qel_config_value(p.read("config/config.xml"), "/filesaving/lastfile/", "mru_showfile0"), "");
}

// "Remember Last Position And Size": the main window comes back where and as
// large as it was left, start after start. Under a window manager the stored
// size includes its frame, which must not be added once more at every start.
TEST(Geometry, ARememberedMainWindowComesBackAtTheSameSizeAndPlaceEveryStart)
{
    for (bool manager : {false, true}) {
        SCOPED_TRACE(manager ? "openbox" : "no window manager");
        qel_test_program p;
        p.use_window_manager(manager || p.window_manager());
        auto settings = qel_test_program::quiet_settings();
        for (const auto& [key, value] : {std::pair<const char*, const char*>{"rememberorspecify", "0"},
                                         {"lastposX", "150"}, {"lastposY", "120"},
                                         {"lastsizeX", "1100"}, {"lastsizeY", "750"}})
            settings.push_back({"/windows/main/", key, value});
        p.write_config(settings);
        for (int start = 1; start <= 3; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            ASSERT_NO_FATAL_FAILURE(start_and_wait(p));
            qel_x_rect outer;
            EXPECT_TRUE(p.wait_for([&] {
                return qel_x_outer_rect(p.display(), p.window_id(main_title), outer) && outer.x == 150 &&
                       outer.y == 120 && outer.width == 1100 && outer.height == 750;
            }, ms(30000))) << outer.width << "x" << outer.height << " at " << outer.x << "," << outer.y;
            ASSERT_NO_FATAL_FAILURE(close_and_confirm(p));
            const std::string xml = p.read("config/config.xml");
            EXPECT_EQ(qel_config_value(xml, "/windows/main/", "lastposX"), "150");
            EXPECT_EQ(qel_config_value(xml, "/windows/main/", "lastposY"), "120");
            EXPECT_EQ(qel_config_value(xml, "/windows/main/", "lastsizeX"), "1100");
            EXPECT_EQ(qel_config_value(xml, "/windows/main/", "lastsizeY"), "750");
        }
    }
}

// Quitting when the last set or the settings cannot be written: a person
// who quits is asked, naming the file and why, and No keeps the program
// running so the show can be saved elsewhere; Yes quits all the same. A
// signal asks nobody. The file that could not be written stays as it was.
TEST(Shutdown, AQuitThatCannotKeepTheSetOrTheSettingsAsksFirst)
{
    for (const char* file : {".lastset.qes", "config/config.xml"}) {
        SCOPED_TRACE(file);
        qel_test_program p;
        auto settings = qel_test_program::quiet_settings();
        settings.push_back({"/windows/defaultset/", "type", "1"});
        p.write_config(settings);
        // Root writes whatever the permissions say: the program runs as
        // another user, in folders open to it.
        ASSERT_TRUE(p.use_run_folder_copy());
        chmod(p.dir().c_str(), 0777);
        chmod((p.dir() / "config").c_str(), 0777);
        chmod((p.dir() / "config" / "config.xml").c_str(), 0666);
        // The default preload bank, which the quit writes back too.
        chmod((p.dir() / "preload").c_str(), 0777);
        chmod((p.dir() / "preload" / "default.qelpreload").c_str(), 0666);
        p.run_as(65534, 65534);
        // A first run leaves both files behind.
        ASSERT_NO_FATAL_FAILURE(start_and_wait(p));
        ASSERT_NO_FATAL_FAILURE(close_and_confirm(p));
        const std::filesystem::path kept = p.dir() / file;
        ASSERT_TRUE(std::filesystem::exists(kept));
        ASSERT_EQ(chmod(kept.c_str(), 0444), 0);
        const std::string before = qel_read_text_file(kept);

        ASSERT_NO_FATAL_FAILURE(start_and_wait(p));
        ASSERT_NO_FATAL_FAILURE(close_until_asked(p));
        // The question names the file and the reason.
        EXPECT_TRUE(p.wait_for_output(std::string(file) + ") could not be saved: ", ms(10000))) << p.output();
        EXPECT_NE(p.output().find("not writable"), std::string::npos) << p.output();
        // No, the answer Return gives: the program runs on.
        ASSERT_TRUE(p.send_keys(quit_anyway, {"Return"}, [&] { return !p.window_viewable(quit_anyway); }));
        p.wait_for([] { return false; }, ms(500));
        EXPECT_TRUE(p.running()) << p.output();
        EXPECT_TRUE(p.window_viewable(main_title));
        EXPECT_EQ(qel_read_text_file(kept), before);

        // Yes quits all the same.
        ASSERT_NO_FATAL_FAILURE(close_until_asked(p));
        ASSERT_NO_FATAL_FAILURE(quit_anyway_yes(p));
        EXPECT_EQ(qel_read_text_file(kept), before);

        // A signal: nobody to ask.
        ASSERT_NO_FATAL_FAILURE(start_and_wait(p));
        bool asked = false;
        ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
        p.wait_for([&] {
            asked = asked || p.window_viewable(quit_anyway);
            return asked || !p.running();
        }, ms(30000));
        EXPECT_FALSE(asked);
        const auto status = p.wait_exit(ms(30000));
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0) << p.output();
        EXPECT_EQ(qel_read_text_file(kept), before);
    }
}

// The same quit with a working folder whose disk has filled while the
// program ran: both files fail for want of room, the question names them
// and the reason, and whichever answer is given the files there stay as
// they were with nothing half-written left beside them.
TEST(Shutdown, AQuitOnAFullDiskAsksFirstAndLeavesTheFilesWhole)
{
    qel_test_program p;
    qel_test_small_disk disk(p.dir(), "3m");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.error();
    auto settings = qel_test_program::quiet_settings();
    settings.push_back({"/windows/defaultset/", "type", "1"});
    p.write_config(settings);
    // A first run leaves both files behind.
    ASSERT_NO_FATAL_FAILURE(start_and_wait(p));
    ASSERT_NO_FATAL_FAILURE(close_and_confirm(p));
    const std::filesystem::path set = p.dir() / ".lastset.qes";
    const std::filesystem::path config = p.dir() / "config" / "config.xml";
    ASSERT_TRUE(std::filesystem::exists(set));
    const std::string set_before = qel_read_text_file(set);
    const std::string config_before = qel_read_text_file(config);
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::recursive_directory_iterator(p.dir()))
            found.push_back(e.path().lexically_relative(p.dir()).string());
        std::sort(found.begin(), found.end());
        return found;
    };

    ASSERT_NO_FATAL_FAILURE(start_and_wait(p));
    ASSERT_TRUE(disk.fill());
    const auto names_before = names();
    ASSERT_NO_FATAL_FAILURE(close_until_asked(p));
    const std::string full = std::strerror(ENOSPC);
    EXPECT_TRUE(p.wait_for_output("The last set (.lastset.qes) could not be saved: ", ms(10000))) << p.output();
    EXPECT_TRUE(p.wait_for_output("The settings (", ms(10000))) << p.output();
    EXPECT_GE(qel_occurrences(p.output(), full), 2u) << p.output();
    // No: the program runs on, and nothing it tried is left on the disk.
    ASSERT_TRUE(p.send_keys(quit_anyway, {"Return"}, [&] { return !p.window_viewable(quit_anyway); }));
    p.wait_for([] { return false; }, ms(500));
    EXPECT_TRUE(p.running()) << p.output();
    EXPECT_TRUE(p.window_viewable(main_title));
    EXPECT_EQ(qel_read_text_file(set), set_before);
    EXPECT_EQ(qel_read_text_file(config), config_before);
    EXPECT_EQ(names(), names_before);

    // Yes quits all the same, and the files stay whole.
    ASSERT_NO_FATAL_FAILURE(close_until_asked(p));
    ASSERT_NO_FATAL_FAILURE(quit_anyway_yes(p));
    EXPECT_EQ(qel_read_text_file(set), set_before);
    EXPECT_EQ(qel_read_text_file(config), config_before);
    EXPECT_EQ(names(), names_before);
}

// The default preload bank is written back at quit too: when its folder's
// disk has filled, the quit asks, naming the bank's file and the reason,
// and the bank there stays as it was whichever answer is given.
TEST(Shutdown, AQuitThatCannotWriteBackTheDefaultPreloadBankAsksFirst)
{
    qel_test_program p;
    ASSERT_TRUE(p.use_run_folder_copy());
    const std::filesystem::path folder = p.program_dir() / "preload";
    qel_test_small_disk disk(folder, "1m");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.error();
    const std::filesystem::path bank = folder / "default.qelpreload";
    const std::string before = "<qelvaroth_preload_file version=\"1918\" />\n";
    qel_write_text_file(bank, before);
    // The default preload comes with the last set.
    auto settings = qel_test_program::quiet_settings();
    settings.push_back({"/windows/defaultset/", "type", "1"});
    p.write_config(settings);
    ASSERT_NO_FATAL_FAILURE(start_and_wait(p));
    ASSERT_TRUE(disk.fill());

    ASSERT_NO_FATAL_FAILURE(close_until_asked(p));
    EXPECT_TRUE(p.wait_for_output("The preload bank (" + bank.string() + ") could not be saved: ", ms(10000)))
        << p.output();
    EXPECT_NE(p.output().find(std::strerror(ENOSPC)), std::string::npos) << p.output();
    // No: the program runs on.
    ASSERT_TRUE(p.send_keys(quit_anyway, {"Return"}, [&] { return !p.window_viewable(quit_anyway); }));
    p.wait_for([] { return false; }, ms(500));
    EXPECT_TRUE(p.running()) << p.output();
    EXPECT_EQ(qel_read_text_file(bank), before);

    // Yes quits all the same.
    ASSERT_NO_FATAL_FAILURE(close_until_asked(p));
    ASSERT_NO_FATAL_FAILURE(quit_anyway_yes(p));
    EXPECT_EQ(qel_read_text_file(bank), before);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"default.qelpreload", "filler"})) << "nothing half-written beside it";
}
