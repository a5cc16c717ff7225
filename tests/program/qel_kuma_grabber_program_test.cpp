// KUMA grabbers in the real program, from a keystone file (the start
// showfile's member): the grabber connects to the server the configuration
// names, here a server in the test on its own loopback address; a server
// that sends half a greeting and then waits leaves the program running (it
// still ends cleanly when asked); a first start without the keys, with no
// server to reach, writes their defaults. What servers and other machines
// do wrong goes to the log and leaves the run's error reports to the
// program's own errors.
#include "support/qel_test_movies.h"
#include "support/qel_test_net.h"
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"
#include "support/qel_test_zip.h"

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

// A listening TCP socket on this test's loopback address; closed with it.
struct kuma_server {
    std::string address = qel_test_loopback_address();
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;
    kuma_server()
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        socklen_t len = sizeof a;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 32) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    ~kuma_server()
    {
        if (fd >= 0)
            close(fd);
    }
    // The next connection, or -1 when none comes within the timeout.
    int accept_one(int timeout_ms)
    {
        pollfd incoming{fd, POLLIN, 0};
        return poll(&incoming, 1, timeout_ms) == 1 ? accept(fd, nullptr, nullptr) : -1;
    }
};

// Whether the other end of a connection has closed (its end of stream read)
// within the timeout.
bool peer_closed(int fd, int timeout_ms)
{
    const auto until = std::chrono::steady_clock::now() + ms(timeout_ms);
    char byte;
    while (std::chrono::steady_clock::now() < until) {
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, 100) == 1)
            return recv(fd, &byte, 1, 0) <= 0;
    }
    return false;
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

// A KUMA server that closes each of eleven connections (six of them after
// half a greeting) and a packed show with a damaged member loaded by OSC:
// each kind is one log line, no error box and no report of the run's
// eleven, so the program's own error that follows (a show file the
// operator loads that is no archive) still reaches the report.
TEST(KumaGrabberProgram, ServersAndRemoteLoadsLeaveTheReportsToTheProgramsOwnErrors)
{
    kuma_server server;
    ASSERT_GT(server.port, 0);
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());

    qel_test_program p;
    std::string grabbers;
    for (int i = 0; i < 11; ++i)
        grabbers += kuma_grabber;
    const fs::path keystone = p.dir() / "kuma.qelkeystone2";
    qel_write_text_file(keystone, "<QelvarothKeystone2File Version=\"1918\">" + grabbers + "</QelvarothKeystone2File>");
    const fs::path show = p.dir() / "start.qelshowfile";
    qel_write_text_file(show, "<qel_showfile qel_showfile=\"1918\"><showfilemembers setfile=\"\" preloadfile=\"\" "
                              "playlistfile=\"\" keystonefile=\"" +
                                  keystone.string() +
                                  "\" midifile=\"\" dmxfile=\"\" keyboardfile=\"\"/></qel_showfile>");
    const fs::path damaged = p.dir() / "damaged.qel";
    ASSERT_TRUE(qel_write_zip(damaged, {{"qel_saved.qes", "x"}}));
    const fs::path broken = p.dir() / "broken.qel";
    qel_write_text_file(broken, "not an archive");

    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::editor_settings());
    settings.push_back({"/osc/", "allow_remote_file_load", "1"});
    settings.push_back({"/io/kuma", "server_host", server.address});
    settings.push_back({"/io/kuma", "server_port", std::to_string(server.port)});
    settings.push_back({"/windows/misc/", "defaultshowfile", show.string()});
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();

    // Each grabber connects once; the server closes its side of each.
    std::vector<int> peers;
    for (int i = 0; i < 11; ++i) {
        const int peer = server.accept_one(30000);
        ASSERT_GE(peer, 0) << "connection " << i + 1 << " did not come\n" << p.output();
        peers.push_back(peer);
        if (i < 6) {
            const unsigned char half[] = {0x00, 0x02, 0x00};
            ASSERT_EQ(send(peer, half, sizeof half, MSG_NOSIGNAL), 3);
        }
        shutdown(peer, SHUT_WR);
    }
    // The program has taken each close once it closes its own side.
    for (size_t i = 0; i < peers.size(); ++i)
        EXPECT_TRUE(peer_closed(peers[i], 30000)) << "connection " << i + 1 << " stays open";
    for (int peer : peers)
        close(peer);

    ASSERT_TRUE(qel_oscsend("127.0.0.1", ports.receive, "/qel/master/load_showfile", "s", {damaged.string()}));
    EXPECT_TRUE(p.wait_for_output("OSC load_showfile: ", ms(30000))) << p.output();

    // File > Load (Shift+L) of a packed show that is no archive, the path
    // typed into the chooser's location field.
    // The remote load cleared the set, so the title now says it changed.
    std::string main_window;
    for (const std::string& t : p.window_titles())
        if (t.rfind("Qelvaroth Beta Version", 0) == 0)
            main_window = t;
    const char* const chooser = "Please Select a Qelvaroth File ";
    ASSERT_TRUE(p.send_keys(main_window, {"shift+l"}, [&] { return p.window_viewable(chooser); }, ms(30000)))
        << main_window << "\n" << p.output();
    p.wait_for([] { return false; }, ms(500));
    ASSERT_TRUE(p.enter_path(broken)) << p.output();
    p.x_command("timeout 10 xdotool key Return");
    const bool reported = p.wait_for_output("Could not load show " + broken.string(), ms(30000));
    const std::string out = p.output();
    EXPECT_TRUE(reported) << "the program's own error did not reach the report\n" << out;
    EXPECT_EQ(out.find("stop reporting now"), std::string::npos) << out;
    // One line each within the log's interval, none of them an error.
    EXPECT_EQ(qel_occurrences(out, "No connection to server " + server.address), 1u) << out;
    EXPECT_EQ(qel_occurrences(out, "did not receive enough info"), 1u) << out;
    const char* const box = "Qelvaroth: Error";
    if (p.wait_for_viewable(box, ms(10000)))
        p.send_keys(box, {"Return"}, [&] { return !p.window_viewable(box); }, ms(10000));
    stop_cleanly(p);
    EXPECT_EQ(qel_config_value(p.read("config/config.xml"), "/stability/", "allerrcount"), "1");
}
