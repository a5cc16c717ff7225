// KUMA grabbers in the real program, from a keystone file (the start
// showfile's member): the grabber connects to the server the configuration
// names, here a server in the test on its own loopback address; a server
// that sends half a greeting and then waits leaves the program running (it
// still ends cleanly when asked); a first start without the keys, with no
// server to reach, writes their defaults.
#include "support/qel_test_movies.h"
#include "support/qel_test_net.h"
#include "support/qel_test_program.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

using ms = std::chrono::milliseconds;
using setting = qel_test_program::setting;
namespace fs = std::filesystem;

namespace {
// A KUMA grabber of 8 x 4 over the middle of the output.
const char* const kuma_grabber =
    "<Keystone2Grabber_KUMA grabsize_x=\"8\" grabsize_y=\"4\"><Keystone2Element iprecision=\"3\" inumpivots=\"2\" "
    "type=\"8\"><Pivot scale=\"1\" transX=\"0.5\" transY=\"0.5\" transZ=\"0\"/>"
    "<Keystone2Pivot u_coord=\"0\" v_coord=\"0\"><Pivot scale=\"1\" transX=\"-0.1\" transY=\"-0.1\" transZ=\"0\"/>"
    "</Keystone2Pivot><Keystone2Pivot u_coord=\"0\" v_coord=\"1\"><Pivot scale=\"1\" transX=\"-0.1\" "
    "transY=\"0.1\" transZ=\"0\"/></Keystone2Pivot><Keystone2Pivot u_coord=\"1\" v_coord=\"0\"><Pivot "
    "scale=\"1\" transX=\"0.1\" transY=\"-0.1\" transZ=\"0\"/></Keystone2Pivot><Keystone2Pivot u_coord=\"1\" "
    "v_coord=\"1\"><Pivot scale=\"1\" transX=\"0.1\" transY=\"0.1\" transZ=\"0\"/></Keystone2Pivot>"
    "</Keystone2Element></Keystone2Grabber_KUMA>";

bool start_with_kuma_grabber(qel_test_program& p, std::vector<setting> settings)
{
    const fs::path movie = qel_test_movie("split.mkv");
    if (movie.empty())
        return false;
    p.use_program(QEL_MIX_PROBE_PATH);
    p.add_env("QEL_MIX_MOVIES=" + movie.string());
    const fs::path keystone = p.dir() / "kuma.qelkeystone2";
    qel_write_text_file(keystone, std::string("<QelvarothKeystone2File Version=\"1918\">") + kuma_grabber +
                                      "</QelvarothKeystone2File>");
    const fs::path show = p.dir() / "start.qelshowfile";
    qel_write_text_file(show, "<qel_showfile qel_showfile=\"1918\"><showfilemembers setfile=\"\" preloadfile=\"\" "
                              "playlistfile=\"\" keystonefile=\"" +
                                  keystone.string() +
                                  "\" midifile=\"\" dmxfile=\"\" keyboardfile=\"\"/></qel_showfile>");
    settings.push_back({"/windows/misc/", "defaultshowfile", show.string()});
    p.write_config(settings);
    bool ok = p.start();
    EXPECT_TRUE(ok);
    ok = ok && p.wait_for_viewable(qel_main_window_title, ms(60000));
    EXPECT_TRUE(ok) << p.output();
    ok = ok && p.wait_for_output("mix probe: placed 1", ms(60000));
    EXPECT_TRUE(ok) << p.output();
    return ok;
}

void stop_cleanly(qel_test_program& p)
{
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
}  // namespace

TEST(KumaGrabberProgram, HalfAGreetingFromTheConfiguredServerLeavesTheProgramRunning)
{
    const std::string address = qel_test_loopback_address();
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);

    qel_test_program p;
    auto settings = qel_test_program::output_window_settings();
    settings.push_back({"/io/kuma", "server_host", address});
    settings.push_back({"/io/kuma", "server_port", std::to_string(port)});
    ASSERT_TRUE(start_with_kuma_grabber(p, settings));
    // The loaded grabber connects.
    pollfd incoming{listener, POLLIN, 0};
    ASSERT_EQ(poll(&incoming, 1, 30000), 1) << "the program did not connect\n" << p.output();
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    // Three of the greeting's six bytes, then silence: the program keeps its
    // frames going and still ends cleanly when asked.
    const unsigned char half[] = {0x00, 0x02, 0x00};
    ASSERT_EQ(send(peer, half, sizeof half, MSG_NOSIGNAL), 3);
    p.wait_for([] { return false; }, ms(1500));
    EXPECT_TRUE(p.window_viewable(qel_main_window_title));
    stop_cleanly(p);
    close(peer);
    close(listener);
    const std::string xml = p.read("config/config.xml");
    EXPECT_EQ(qel_config_value(xml, "/io/kuma", "server_host"), address);
    EXPECT_EQ(qel_config_value(xml, "/io/kuma", "server_port"), std::to_string(port));
}

TEST(KumaGrabberProgram, AFirstStartWithoutTheKeysWritesTheirDefaults)
{
    qel_test_program p;
    ASSERT_TRUE(start_with_kuma_grabber(p, qel_test_program::output_window_settings()));
    stop_cleanly(p);
    const std::string xml = p.read("config/config.xml");
    EXPECT_EQ(qel_config_value(xml, "/io/kuma", "server_host"), "localhost");
    EXPECT_EQ(qel_config_value(xml, "/io/kuma", "server_port"), "9321");
}
