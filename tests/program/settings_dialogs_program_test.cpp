// The windows, media and file cache settings as a person meets them: the
// Settings menu's keys, the keyboard, Return or Escape, and what the
// settings file holds afterwards.
#include "support/qel_test_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ms = std::chrono::milliseconds;

namespace {
const char* const main_title = qel_main_window_title;

void start(qel_test_program& p, std::vector<qel_test_program::setting> extra = {})
{
    auto settings = qel_test_program::quiet_settings();
    settings.insert(settings.end(), extra.begin(), extra.end());
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();
}

void stop_cleanly(qel_test_program& p)
{
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

// Opens a dialog by its key and then types into it; true once `done`.
bool open_and_type(qel_test_program& p, const std::string& key, const std::string& dialog,
                   const std::vector<std::string>& keys, const std::function<bool()>& done)
{
    if (!p.open_dialog_by_keys(main_title, {key}, dialog))
        return false;
    return p.send_keys(dialog, keys, done, ms(20000));
}

std::string setting(qel_test_program& p, const std::string& path, const std::string& key)
{
    return qel_config_value(p.read("config/config.xml"), path, key);
}
}  // namespace

// On an empty configuration the file on disk holds the cache mode and the
// folder as soon as the dialog shows; Escape keeps the mode, "No Filecache"
// (Tab from the tabs to the mode, Up twice, space) and Return store 0.
TEST(SettingsDialogsProgram, FileCacheModeByKeyboard)
{
    qel_test_program p;
    start(p);
    const char* const dialog = "Cache and File Settings";
    ASSERT_TRUE(p.open_dialog_by_keys(main_title, {"shift+6"}, dialog))
        << p.output();
    EXPECT_EQ(setting(p, "/filecache/", "usecache"), "2");
    const std::string folder = setting(p, "/filecache/", "abspath");
    EXPECT_EQ(folder.substr(0, 1), "/");
    EXPECT_EQ(folder.substr(folder.size() - 1), "/");
    EXPECT_NE(folder.find("/Library/Application Support/Qelvaroth/cache/"), std::string::npos) << folder;
    ASSERT_TRUE(p.send_keys(dialog, {"Tab", "Up", "Up", "space", "Escape"}, [&] { return !p.window_viewable(dialog); }));
    EXPECT_EQ(setting(p, "/filecache/", "usecache"), "2");
    ASSERT_TRUE(open_and_type(p, "shift+6", dialog, {"Tab", "Up", "Up", "space", "Return"},
                              [&] { return !p.window_viewable(dialog); }))
        << p.output();
    stop_cleanly(p);
    EXPECT_EQ(setting(p, "/filecache/", "usecache"), "0");
}

// "Open avi media" is stored the moment it is unticked, Escape or not; the
// decoder spin only with Return. (Tabs, the open box, the external box, the
// spin.)
TEST(SettingsDialogsProgram, MediaImmediateAndOnOk)
{
    const char* const dialog = "Media Settings";
    const struct {
        std::vector<std::string> keys;
        const char* avi_open;
        const char* decoders;
    } runs[] = {
        {{"space", "Tab", "Tab", "Up", "Up", "Escape"}, "0", "0"},
        {{"Tab", "Tab", "Up", "Up", "Return"}, "1", "2"},
    };
    for (const auto& r : runs) {
        qel_test_program p;
        start(p, {{"/media/ffmpeg/", "preloaded_decoders", "0"}});
        ASSERT_TRUE(open_and_type(p, "shift+2", dialog, r.keys, [&] { return !p.window_viewable(dialog); }))
            << p.output();
        stop_cleanly(p);
        EXPECT_EQ(setting(p, "/media/avi/", "open"), r.avi_open);
        EXPECT_EQ(setting(p, "/media/ffmpeg/", "preloaded_decoders"), r.decoders);
    }
}

// With "Specify Size and Position" stored, raising "X" moves the main
// window at once and Escape leaves the stored place as it was.
TEST(SettingsDialogsProgram, WindowsMovesTheMainWindowAtOnce)
{
    qel_test_program p;
    start(p, {{"/windows/main/", "rememberorspecify", "1"},
              {"/windows/main/", "posX", "100"},
              {"/windows/main/", "posY", "100"},
              {"/windows/main/", "sizeX", "900"},
              {"/windows/main/", "sizeY", "600"}});
    const char* const dialog = "Windows Startup Misc";
    qel_test_program::geometry before;
    ASSERT_TRUE(p.window_geometry(main_title, before));
    // Tabs, the chosen radio button, "X".
    ASSERT_TRUE(p.open_dialog_by_keys(main_title, {"shift+4"}, dialog))
        << p.output();
    qel_test_program::geometry moved;
    ASSERT_TRUE(p.send_keys(dialog, {"Tab", "Tab", "Up", "Up", "Up", "Up", "Up"}, [&] {
        return p.window_geometry(main_title, moved) && moved.x > before.x;
    })) << p.output();
    ASSERT_TRUE(p.send_keys(dialog, {"Escape"}, [&] { return !p.window_viewable(dialog); }));
    stop_cleanly(p);
    EXPECT_EQ(setting(p, "/windows/main/", "posX"), "100");
}

// "Default track fade in time (ms)" on the "Set" page (Ctrl+Page Down seven
// times: arrows on the tabs stop at the disabled "SDI Output"), raised by
// one: Return stores it, Escape does not.
TEST(SettingsDialogsProgram, WindowsTrackFadeInOnReturnOnly)
{
    const char* const dialog = "Windows Startup Misc";
    for (const auto& [close, stored] : {std::pair{"Return", "2001"}, {"Escape", "2000"}}) {
        SCOPED_TRACE(close);
        qel_test_program p;
        start(p, {{"/windows/misc/", "track_default_fadein", "2000"}});
        ASSERT_TRUE(open_and_type(p, "shift+4", dialog,
                                  {"ctrl+Page_Down", "ctrl+Page_Down", "ctrl+Page_Down", "ctrl+Page_Down",
                                   "ctrl+Page_Down", "ctrl+Page_Down", "ctrl+Page_Down", "Tab", "Up", close},
                                  [&] { return !p.window_viewable(dialog); }))
            << p.output();
        stop_cleanly(p);
        EXPECT_EQ(setting(p, "/windows/misc/", "track_default_fadein"), stored);
    }
}
// "do!" on "Window Output" places the output window at once by the "Size"
// and "Position" spins (the width raised by ten here: Ctrl+Page Down, two
// Tabs to the width, four more to "do!"); Escape stores none of them.
TEST(SettingsDialogsProgram, WindowsDoPlacesTheOutputWindow)
{
    const char* const dialog = "Windows Startup Misc";
    const char* const output_title = "Qelvaroth Output Window";
    qel_test_program p;
    p.write_config(qel_test_program::output_window_settings());
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();
    std::vector<std::string> keys = {"ctrl+Page_Down", "Tab", "Tab"};
    for (int i = 0; i < 10; ++i)
        keys.push_back("Up");
    for (const char* k : {"Tab", "Tab", "Tab", "Tab", "space"})
        keys.push_back(k);
    qel_test_program::geometry g;
    ASSERT_TRUE(open_and_type(p, "shift+4", dialog, keys, [&] {
        return p.window_geometry(output_title, g) && g.width == 330 && g.height == 240;
    })) << g.x << "," << g.y << " " << g.width << "x" << g.height;
    ASSERT_TRUE(p.send_keys(dialog, {"Escape"}, [&] { return !p.window_viewable(dialog); }));
    stop_cleanly(p);
    EXPECT_EQ(setting(p, "/windows/out/", "sizeX"), "320");
}
