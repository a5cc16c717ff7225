// The stability and performance settings and the settings password as a
// person meets them: Shift+5, the keyboard, OK or Escape, the password
// prompt, "Set password", and what the settings file and password.txt hold
// afterwards.
#include "support/qel_test_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ms = std::chrono::milliseconds;

namespace {
const char* const main_title = qel_main_window_title;
const char* const dialog = "Stability and Performance";
const char* const prompt = "Password needed";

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

// The keys that type `text`, then Return.
std::vector<std::string> typed(const std::string& text)
{
    std::vector<std::string> keys;
    for (char c : text)
        keys.push_back(c == ' ' ? std::string("space") : std::string(1, c));
    keys.push_back("Return");
    return keys;
}

bool open_dialog(qel_test_program& p)
{
    return p.open_dialog_by_keys(main_title, {"shift+5"}, dialog);
}
}  // namespace

// Without a password file Shift+5 opens the dialog at once; the frame rate
// moved with the keyboard (the notebook's tabs have the focus: Right turns
// to "Performance", Tab twice reaches the frame-rate slider) and Return
// store the new rate.
TEST(StabilitySettings, ShiftFiveOpensItAndTheKeyboardMovesTheFrameRate)
{
    qel_test_program p;
    start(p);
    ASSERT_TRUE(open_dialog(p)) << p.output();
    EXPECT_FALSE(p.has_window(prompt));
    ASSERT_TRUE(p.send_keys(dialog, {"Right", "Tab", "Tab", "Right", "Right", "Right", "Right", "Right", "Return"},
                            [&] { return !p.window_viewable(dialog); }, ms(20000)))
        << p.output();
    stop_cleanly(p);
    const std::string xml = p.read("config/config.xml");
    EXPECT_EQ(qel_config_value(xml, "/performance/", "framerate"), "30");
    EXPECT_EQ(qel_config_value(xml, "/memory/", "scheme"), "fixed");
}

// Escape stores nothing: on a fresh configuration the file then holds the
// defaults the dialog showed, not the frame rate moved before Escape.
TEST(StabilitySettings, EscapeOnAFreshConfigurationLeavesTheDefaults)
{
    qel_test_program p;
    start(p);
    ASSERT_TRUE(open_dialog(p)) << p.output();
    ASSERT_TRUE(p.send_keys(dialog, {"Right", "Tab", "Tab", "Right", "Right", "Escape"},
                            [&] { return !p.window_viewable(dialog); }, ms(20000)))
        << p.output();
    stop_cleanly(p);
    const std::string xml = p.read("config/config.xml");
    EXPECT_EQ(qel_config_value(xml, "/performance/", "framerate"), "25");
    EXPECT_EQ(qel_config_value(xml, "/memory/", "scheme"), "fixed");
    EXPECT_EQ(qel_config_value(xml, "/memory/fixed/", "amount"), "512");
    EXPECT_EQ(qel_config_value(xml, "/stability/", "loglevel"), "1");
    // Read while opening, so its default is written; not where it stood.
    EXPECT_EQ(qel_config_value(xml, "/dialogStability/", "posx"), "50");
}

// A scheme written by hand as "Fixed" and an amount beyond the slider's
// range are only shown: opening and cancelling keeps both as they were.
TEST(StabilitySettings, AHandWrittenSchemeSurvivesOpenAndCancel)
{
    qel_test_program p;
    start(p, {{"/memory/", "scheme", "Fixed"}, {"/memory/fixed/", "amount", "4096"}});
    ASSERT_TRUE(open_dialog(p)) << p.output();
    ASSERT_TRUE(p.send_keys(dialog, {"Escape"}, [&] { return !p.window_viewable(dialog); }, ms(20000)));
    stop_cleanly(p);
    const std::string xml = p.read("config/config.xml");
    EXPECT_EQ(qel_config_value(xml, "/memory/", "scheme"), "Fixed");
    EXPECT_EQ(qel_config_value(xml, "/memory/fixed/", "amount"), "4096");
}

// A password kept in the clear by hand: the prompt comes first, a wrong
// entry opens nothing, the right one opens the dialog and the file then
// holds its record only. "Set password" (Tab from the tabs: log level, crash
// callback, the button) asks twice; the new password then guards Shift+5,
// Shift+1 and Shift+3 alike.
TEST(StabilitySettings, APasswordInTheClearIsAskedForHashedAndChanged)
{
    qel_test_program p;
    qel_write_text_file(p.dir() / "password.txt", "se cret");
    start(p);
    auto answer = [&](const std::string& key, const std::string& text) {
        EXPECT_TRUE(p.send_keys(main_title, {key}, [&] { return p.window_viewable(prompt); }, ms(20000)))
            << p.output();
        EXPECT_TRUE(p.send_keys(prompt, typed(text), [&] { return !p.window_viewable(prompt); }, ms(20000)));
    };
    answer("shift+5", "se cre");
    EXPECT_FALSE(p.wait_for([&] { return p.has_window(dialog); }, ms(3000)));
    answer("shift+5", "se cret");
    ASSERT_TRUE(p.wait_for_viewable(dialog, ms(20000))) << p.output();
    const std::string record = p.read("password.txt");
    EXPECT_EQ(record.rfind("qelpw1:$argon2id$", 0), 0u) << record;
    EXPECT_EQ(record.find("se cret"), std::string::npos);

    ASSERT_TRUE(p.send_keys(dialog, {"Tab", "Tab", "Tab", "space"},
                            [&] { return p.window_viewable("Enter password"); }, ms(20000)));
    ASSERT_TRUE(p.send_keys("Enter password", {"ctrl+a"}, [] { return true; }));
    ASSERT_TRUE(p.send_keys("Enter password", typed("new pw"),
                            [&] { return p.window_viewable("Repeat password"); }, ms(20000)));
    ASSERT_TRUE(p.send_keys("Repeat password", typed("new pw"),
                            [&] { return !p.window_viewable("Repeat password"); }, ms(20000)));
    EXPECT_TRUE(p.window_viewable(dialog));
    ASSERT_TRUE(p.send_keys(dialog, {"Escape"}, [&] { return !p.window_viewable(dialog); }, ms(20000)));
    EXPECT_NE(p.read("password.txt"), record);

    for (const auto& [key, title] : {std::pair{"shift+5", dialog}, {"shift+1", "Midi,Keyboard,DMX"},
                                     {"shift+3", "Shader Management"}}) {
        SCOPED_TRACE(key);
        answer(key, "new pw");
        ASSERT_TRUE(p.wait_for_viewable(title, ms(20000))) << p.output();
        ASSERT_TRUE(p.send_keys(title, {"Escape"}, [&] { return !p.window_viewable(title); }, ms(20000)));
    }
    answer("shift+5", "se cret");
    EXPECT_FALSE(p.wait_for([&] { return p.has_window(dialog); }, ms(3000)));
    stop_cleanly(p);
}
