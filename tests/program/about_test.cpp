// Settings > About Qelvaroth as a person opens it: through the menu by
// keyboard, moved by the window system, left with OK or Escape, and where
// the settings file says it stands afterwards.
#include "support/qel_test_program.h"

#include <gtest/gtest.h>

#include <string>

using ms = std::chrono::milliseconds;

namespace {
const char* const main_title = qel_main_window_title;
const char* const about = "About Qelvaroth";

void start(qel_test_program& p)
{
    p.write_config(qel_test_program::quiet_settings());
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();
}

// Settings is the seventh menu; "About Qelvaroth" is the third entry from
// its end. Answers where the box opened.
qel_test_program::geometry open_about(qel_test_program& p)
{
    qel_test_program::geometry at;
    EXPECT_TRUE(p.send_keys(main_title, {"F10", "Right", "Right", "Right", "Right", "Right", "Right", "Up", "Up", "Up",
                                         "Return"},
                            [&] { return p.window_viewable(about); }, ms(20000)))
        << p.output();
    EXPECT_TRUE(p.window_geometry(about, at));
    return at;
}

void move_to(qel_test_program& p, int x, int y)
{
    ASSERT_TRUE(p.move_window(about, x, y));
    qel_test_program::geometry at;
    ASSERT_TRUE(p.wait_for([&] { return p.window_geometry(about, at) && at.x == x && at.y == y; }, ms(10000)));
}

void leave_with(qel_test_program& p, const std::string& key)
{
    ASSERT_TRUE(p.send_keys(about, {key}, [&] { return !p.window_viewable(about); }, ms(20000))) << p.output();
}

void stop_cleanly(qel_test_program& p)
{
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
}  // namespace

// The first opening puts the box at (50, 50) and writes that place; moving
// it and pressing Escape keeps it.
TEST(AboutMenuEntry, FirstOpeningWritesItsPlaceAndEscapeKeepsIt)
{
    qel_test_program p;
    start(p);
    const qel_test_program::geometry at = open_about(p);
    EXPECT_EQ(at.x, 50);
    EXPECT_EQ(at.y, 50);
    EXPECT_EQ(at.width, 900);
    EXPECT_EQ(at.height, 600);
    move_to(p, 310, 260);
    leave_with(p, "Escape");
    stop_cleanly(p);
    const std::string xml = p.read("config/config.xml");
    EXPECT_EQ(qel_config_value(xml, "/dialogAbout/", "posx"), "50");
    EXPECT_EQ(qel_config_value(xml, "/dialogAbout/", "posy"), "50");
}

// OK stores where the box was moved, and it opens there next time; a later
// move left with Escape keeps that place.
TEST(AboutMenuEntry, OkStoresTheNewPlaceAndEscapeKeepsTheOld)
{
    qel_test_program p;
    start(p);
    open_about(p);
    move_to(p, 240, 180);
    leave_with(p, "alt+o");
    const qel_test_program::geometry again = open_about(p);
    EXPECT_EQ(again.x, 240);
    EXPECT_EQ(again.y, 180);
    move_to(p, 400, 300);
    leave_with(p, "Escape");
    stop_cleanly(p);
    const std::string xml = p.read("config/config.xml");
    EXPECT_EQ(qel_config_value(xml, "/dialogAbout/", "posx"), "240");
    EXPECT_EQ(qel_config_value(xml, "/dialogAbout/", "posy"), "180");
}
