// Clips dragged with the mouse as a new user would (xdotool under Xvfb, no
// window manager): onto the layer manager, where a layer is added and the
// output shows the movie, and over the bottom-left panel, which retires a
// clip no layer shows. Checked on screenshots. And a clip's answers to
// another program over OSC (oscsend and oscdump).
#include "support/qel_test_canvas.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_movies.h"
#include "support/qel_test_net.h"
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

using ms = std::chrono::milliseconds;

namespace {
class clip_drag : public ::testing::Test {
protected:
    void SetUp() override
    {
        movie = qel_test_movie("ffv1.mkv");
        ASSERT_FALSE(movie.empty());
        p.write_config(qel_test_program::editor_settings());
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
        ASSERT_TRUE(qel_test_canvas::find(p, c));
    }

    // File > Open Media with the movie's path typed in: a new clip at
    // (0.2, 2.0), full size.
    void open_movie() { ASSERT_TRUE(p.open_media(movie)) << p.output(); }
    // The movie's pixels where a new clip stands (4 x 3 units above y 2).
    int at_clip_place() { return qel_test_movie_pixels(c.shot(p, 0.2, 2.0, 4.2, 5.0)); }
    // The movie's pixels in the render output's region (the top of the
    // middle column).
    int in_output()
    {
        const double top = c.units_high();
        return qel_test_movie_pixels(c.shot(p, 8.6, top / 2.0 + 2.6, 14.9, top - 0.1));
    }
    void drag(double x1, double y1, double x2, double y2) { c.drag(p, x1, y1, x2, y2); }
    bool eventually(const std::function<bool()>& cond) { return p.wait_for(cond, ms(60000)); }

    std::filesystem::path movie;
    qel_test_program p;
    qel_test_canvas c;
};

// Two clips, so the file chooser opens twice: the second opening must take
// the typed path as the first does.
TEST_F(clip_drag, OntoTheLayerManagerAddsALayerAndOverTheBottomLeftPanelRetiresOnlyAnUnusedClip)
{
    // A clip no layer shows, dragged over the bottom-left panel, is gone.
    open_movie();
    ASSERT_TRUE(eventually([&] { return at_clip_place() > 2000; })) << at_clip_place() << "\n" << p.output();
    EXPECT_LT(in_output(), 50) << "no layer shows the movie yet";
    drag(2.2, 4.0, 3.0, 0.15);
    EXPECT_TRUE(eventually([&] { return at_clip_place() < 50; })) << at_clip_place();

    // Another clip dropped on the layer manager: a layer on the active
    // track shows the movie in the output, and the clip is back at its place.
    open_movie();
    ASSERT_TRUE(eventually([&] { return at_clip_place() > 2000; })) << p.output();
    const double layer_manager_y = c.units_high() / 4.0;
    drag(2.2, 4.0, 11.75, layer_manager_y);
    EXPECT_TRUE(eventually([&] { return in_output() > 2000; })) << in_output() << "\n" << p.output();
    EXPECT_TRUE(eventually([&] { return at_clip_place() > 2000; })) << at_clip_place();

    // That clip has a layer: dragged over the bottom-left panel, it stays.
    drag(2.2, 4.0, 3.0, 0.15);
    p.wait_for([] { return false; }, ms(1500));
    EXPECT_GT(at_clip_place(), 2000);
    EXPECT_GT(in_output(), 2000);
    EXPECT_TRUE(p.running());

    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
}

namespace {
// Every OSC endpoint on this test's own loopback address, receiving and
// replies on, media paths over OSC allowed: the program never sends to the
// defaults (10.0.0.2, 192.168.0.255).
std::vector<qel_test_program::setting> osc_settings(const std::string& own, int receive_port, int reply_port)
{
    auto settings = qel_test_program::editor_settings();
    uint32_t host = 0;
    inet_pton(AF_INET, own.c_str(), &host);
    for (const char* path : {"/osc/sending/", "/osc/sendingreply/", "/osc/broadcast/"})
        settings.push_back({path, "address", own});
    settings.push_back({"/osc/receiving/", "address", std::to_string(static_cast<int32_t>(ntohl(host)))});
    settings.push_back({"/osc/receiving/", "port", std::to_string(receive_port)});
    settings.push_back({"/osc/sendingreply/", "port", std::to_string(reply_port)});
    settings.push_back({"/osc/", "receive", "1"});
    settings.push_back({"/osc/", "sendingreply", "1"});
    settings.push_back({"/osc/", "allow_remote_file_load", "1"});
    return settings;
}
}

// A clip answers "clipinfo" and "CLEAR" through the OSC controller: oscsend
// asks, oscdump hears the "/qel/reply" bundle on the reply port.
TEST(ClipReplies, ClipinfoAndClearAnswerAnotherProgramOnTheReplyPort)
{
    const std::filesystem::path movie = qel_test_movie("ffv1.mkv");
    ASSERT_FALSE(movie.empty());
    const qel_test_endpoint in = qel_test_free_port();
    const qel_test_endpoint reply = qel_test_free_port();
    ASSERT_GT(in.port, 0);
    ASSERT_GT(reply.port, 0);
    qel_test_program p;
    p.write_config(osc_settings(in.address, in.port, reply.port));
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
    // oscdump (liblo-tools) hears the reply port as another program on this
    // machine would: every message one line.
    qel_test_tool_capture dump({"/usr/bin/oscdump", "-L", std::to_string(reply.port)});
    auto oscsend = [&](const std::string& address, const std::string& types, const std::vector<std::string>& values) {
        qel_oscsend(in.address, in.port, address, types, values);
    };
    const std::string clip = "/qel/track/1/layer/1/clip";

    // The controller is up once its live sign comes (every second, to the
    // reply port). A layer with the movie is made over OSC too: its clip is
    // then there to ask.
    ASSERT_TRUE(p.wait_for([&] { return dump.text().find("\"livesign\"") != std::string::npos; }, ms(30000)))
        << dump.text() << "\n" << p.output();
    oscsend("/qel/fixture/1", "ss", {"load", movie.string()});
    const std::string info_line = "/qel/reply sstiiiiss \"MSGID7\" \"" + clip +
                                  "\" 00000000.00000001 100 64 48 40 \"cachecomplete\" \"" + movie.string() + "\"";
    // Asked again each second until the layer has its clip.
    auto asked = std::chrono::steady_clock::time_point();
    EXPECT_TRUE(p.wait_for(
        [&] {
            if (std::chrono::steady_clock::now() - asked > ms(1000)) {
                oscsend(clip, "ss", {"MSGID7", "clipinfo"});
                asked = std::chrono::steady_clock::now();
            }
            return dump.text().find(info_line) != std::string::npos;
        },
        ms(30000)))
        << info_line << "\n" << dump.text() << "\n" << p.output();

    // Without a tag the address comes first; "CLEAR" empties the clip.
    oscsend(clip, "s", {"CLEAR"});
    const std::string clear_line = "/qel/reply stiiiiss \"" + clip + "\" 00000000.00000001 0 0 0 0 \"empty\" \"empty\"";
    EXPECT_TRUE(p.wait_for([&] { return dump.text().find(clear_line) != std::string::npos; }, ms(30000)))
        << clear_line << "\n" << dump.text();

    EXPECT_TRUE(p.running());
    const auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
