// The External IO settings as a person opens them: Shift+1, the password
// prompt when a password is set, OK or Escape, and what the settings file
// holds afterwards.
#include "control/qel_io_settings.h"
#include "support/qel_test_program.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <iterator>
#include <string>
#include <vector>

using ms = std::chrono::milliseconds;

namespace {
const char* const main_title = qel_main_window_title;
const char* const dialog = "Midi,Keyboard,DMX";
const char* const prompt = "Password needed";

// The switches that make the OSC controller send. The dialog shows and
// stores addresses outside loopback (its defaults and presets), so these
// tests keep every one of them off, and check that OK leaves them off.
const qel_test_program::setting sending_switches[] = {
    {"/osc/", "send", "0"},
    {"/osc/", "sendingreply", "0"},
    {"/osc/broadcast/", "timesync", "0"},
    {"/osc/broadcast/", "distribute_io_events", "0"},
};

void start(qel_test_program& p, std::vector<qel_test_program::setting> extra = {})
{
    auto settings = qel_test_program::quiet_settings();
    settings.insert(settings.end(), std::begin(sending_switches), std::end(sending_switches));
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

// Every row's key as the file holds it; missing ones are named.
std::vector<std::string> missing_keys(const std::string& xml)
{
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    std::vector<std::string> missing;
    for (const qel_io_setting& row : qel_io_settings()) {
        const TiXmlElement* e = qel_config_element(doc, row.path);
        const bool present = e && (row.control == qel_io_control::device_list ? e->FirstChildElement(row.key) != nullptr
                                                                             : e->Attribute(row.key) != nullptr);
        if (!present)
            missing.push_back(std::string(row.path) + row.key);
    }
    return missing;
}

bool open_dialog(qel_test_program& p)
{
    // Seen by xwininfo -root -tree, as any window of the display.
    return p.send_keys(main_title, {"shift+1"}, [&] { return p.has_window(dialog) && p.window_viewable(dialog); },
                       ms(20000));
}
}  // namespace

// Without a password file Shift+1 opens the dialog at once; OK stores its
// position and every row's key: the reply port as the OSC controller uses it,
// the broadcast address as the dialog offers it, every sending switch off.
TEST(IoSettingsDialog, ShiftOneOpensItAndOkStoresEveryKey)
{
    qel_test_program p;
    start(p);
    ASSERT_TRUE(open_dialog(p)) << p.output();
    EXPECT_FALSE(p.has_window(prompt));
    ASSERT_TRUE(p.move_window(dialog, 210, 170));
    qel_test_program::geometry at;
    ASSERT_TRUE(p.wait_for([&] { return p.window_geometry(dialog, at) && at.x == 210 && at.y == 170; }, ms(10000)));
    ASSERT_TRUE(p.send_keys(dialog, {"alt+o"}, [&] { return !p.window_viewable(dialog); }, ms(20000))) << p.output();
    stop_cleanly(p);
    const std::string xml = p.read("config/config.xml");
    EXPECT_EQ(missing_keys(xml), std::vector<std::string>{});
    EXPECT_EQ(qel_config_value(xml, "/osc/sendingreply/", "port"), "7003");
    EXPECT_EQ(qel_config_value(xml, "/osc/broadcast/", "address"), "192.168.0.255");
    for (const auto& [path, key, off] : sending_switches)
        EXPECT_EQ(qel_config_value(xml, path, key), off) << path << key;
    EXPECT_EQ(qel_config_value(xml, "/dialogIO/", "posx"), "210");
    EXPECT_EQ(qel_config_value(xml, "/dialogIO/", "posy"), "170");
}

// Escape leaves the stored values and position as they were, even after the
// dialog was moved.
TEST(IoSettingsDialog, EscapeStoresNothing)
{
    qel_test_program p;
    start(p, {{"/osc/sending/", "port", "7555"},
              {"/osc/sending/", "address", "192.168.0.10"},
              {"/dialogIO/", "posx", "60"},
              {"/dialogIO/", "posy", "70"}});
    ASSERT_TRUE(open_dialog(p)) << p.output();
    qel_test_program::geometry at;
    ASSERT_TRUE(p.window_geometry(dialog, at));
    EXPECT_EQ(at.x, 60);
    EXPECT_EQ(at.y, 70);
    ASSERT_TRUE(p.move_window(dialog, 250, 200));
    ASSERT_TRUE(p.send_keys(dialog, {"Escape"}, [&] { return !p.window_viewable(dialog); }, ms(20000)));
    stop_cleanly(p);
    const std::string xml = p.read("config/config.xml");
    EXPECT_EQ(qel_config_value(xml, "/osc/sending/", "port"), "7555");
    EXPECT_EQ(qel_config_value(xml, "/osc/sending/", "address"), "192.168.0.10");
    EXPECT_EQ(qel_config_value(xml, "/dialogIO/", "posx"), "60");
    EXPECT_EQ(qel_config_value(xml, "/dialogIO/", "posy"), "70");
}

// With a password set the prompt comes first: a wrong entry keeps the
// dialog closed, the right one opens it.
TEST(IoSettingsDialog, AWrongPasswordKeepsItClosed)
{
    qel_test_program p;
    qel_write_text_file(p.dir() / "password.txt", "secret\n");
    start(p);
    auto answer = [&](const std::string& typed) {
        std::vector<std::string> keys;
        for (char c : typed)
            keys.push_back(std::string(1, c));
        keys.push_back("Return");
        EXPECT_TRUE(p.send_keys(main_title, {"shift+1"}, [&] { return p.window_viewable(prompt); }, ms(20000)))
            << p.output();
        EXPECT_TRUE(p.send_keys(prompt, keys, [&] { return !p.window_viewable(prompt); }, ms(20000)));
    };
    answer("secreT");
    EXPECT_FALSE(p.wait_for([&] { return p.has_window(dialog); }, ms(3000)));
    answer("secret");
    EXPECT_TRUE(p.wait_for([&] { return p.window_viewable(dialog); }, ms(20000))) << p.output();
    ASSERT_TRUE(p.send_keys(dialog, {"Escape"}, [&] { return !p.window_viewable(dialog); }, ms(20000)));
    stop_cleanly(p);
}
