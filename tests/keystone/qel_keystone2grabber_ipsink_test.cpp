// The network grabber without a GL context: when it streams and under which
// name and ports, restarts on a new size, sizes it refuses, what a failing
// stream does, its label, "Make SDP file" and its keystone-file element. The
// stream directory is a recording one that hands out a port pair on the
// test's loopback address, where the test listens.
#include "qel_keystone_fixture.h"

#include "keystone/qel_keystone2grabber_ipsink.h"
#include "keystone/qel_keystone2grabbercontrol_ip.h"
#include "keystone/qel_stream_registry.h"
#include "keystone/qel_stream_sender.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_log.h"
#include "support/qel_test_net.h"
#include "support/qel_test_rtsp_client.h"
#include "support/qel_test_size_limit.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
// A UDP socket on the test's loopback address; port 0: any free one.
struct udp_socket {
    int fd = -1;
    int port = 0;
    explicit udp_socket(const std::string& address, int wanted = 0)
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(wanted));
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
            return;
        }
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        timeval t{0, 100000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    }
    ~udp_socket()
    {
        if (fd >= 0)
            close(fd);
    }
    std::vector<uint8_t> receive()
    {
        std::vector<uint8_t> d(65536);
        ssize_t n = recv(fd, d.data(), d.size(), 0);
        d.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return d;
    }
};

// Hands out one slot whose port pair the test holds open, and notes calls.
class recording_directory : public qel_stream_directory {
public:
    explicit recording_directory(int rtp_port, std::string destination)
        : rtp_port_(rtp_port), destination_(std::move(destination))
    {
    }
    qel_stream_slot open_stream() override
    {
        std::lock_guard<std::mutex> hold(lock);
        ++opened;
        qel_stream_slot s;
        s.number = 7;
        s.name = "qelstream_7";
        s.rtp_port = rtp_port_;
        s.destination = destination_;
        s.ttl = 1;
        s.host_address = destination_;
        s.url = "rtsp://" + destination_ + ":9/qelstream_7";
        return s;
    }
    void publish(const std::string& name, const std::string& muxer_sdp) override
    {
        std::lock_guard<std::mutex> hold(lock);
        published.push_back(name);
        sdp = "session of " + name + "\r\n" + muxer_sdp;
    }
    std::string session_sdp(const std::string&) override
    {
        std::lock_guard<std::mutex> hold(lock);
        return sdp;
    }
    std::string url(const std::string&) override { return {}; }
    void withdraw(const std::string& name) override
    {
        std::lock_guard<std::mutex> hold(lock);
        withdrawn.push_back(name);
        sdp.clear();
    }
    void close_stream(const std::string& name) override
    {
        std::lock_guard<std::mutex> hold(lock);
        closed.push_back(name);
    }
    size_t publish_count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return published.size();
    }

    std::mutex lock;
    int opened = 0;
    std::vector<std::string> published, withdrawn, closed;
    std::string sdp;

private:
    int rtp_port_;
    std::string destination_;
};

bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10))
{
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The width and height of the next MPEG-2 sequence header that arrives.
bool next_sequence_size(udp_socket& rtp, int& w, int& h)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
        std::vector<uint8_t> d = rtp.receive();
        if (d.size() < 16 + 7 || (d[1] & 0x7f) != 32)
            continue;
        const uint8_t* p = d.data() + 16;
        const uint8_t start[4] = {0, 0, 1, 0xB3};
        const uint8_t* end = d.data() + d.size();
        const uint8_t* at = std::search(p, end, start, start + 4);
        if (end - at < 7)
            continue;
        w = (at[4] << 4) | (at[5] >> 4);
        h = ((at[5] & 0x0f) << 8) | at[6];
        return true;
    }
    return false;
}

class NetworkGrabber : public ::testing::Test {
protected:
    void SetUp() override
    {
        address = qel_test_loopback_address();
        for (int attempt = 0; attempt < 50 && !rtcp; ++attempt) {
            rtp = std::make_unique<udp_socket>(address);
            if (rtp->fd < 0 || rtp->port % 2 || rtp->port > 65000)
                continue;
            auto above = std::make_unique<udp_socket>(address, rtp->port + 1);
            if (above->fd >= 0)
                rtcp = std::move(above);
        }
        ASSERT_TRUE(rtcp);
        directory = std::make_unique<recording_directory>(rtp->port, address);
        qel_set_streams(directory.get());
    }
    void TearDown() override
    {
        qel_keystone2grabber_ipsink::ask_settings = nullptr;
        qel_keystone2grabber_ipsink::ask_sdp_path = nullptr;
        qel_set_streams(nullptr);
    }
    // Steps until the stream reported its URL.
    bool step_until_live(qel_keystone2grabber_ipsink& g)
    {
        return wait_for([&] {
            g.stream_step();
            return !g.url().empty();
        });
    }

    registry_fixture registry;
    std::string address;
    std::unique_ptr<udp_socket> rtp, rtcp;
    std::unique_ptr<recording_directory> directory;
};
}  // namespace

TEST_F(NetworkGrabber, StreamsFromTheFirstSizeAndRestartsUnderItsNameAndPortsOnANewSize)
{
    auto g = std::make_unique<qel_keystone2grabber_ipsink>();
    EXPECT_EQ(g->get_kind(), static_cast<unsigned>(qel_kind_grabber_ip));
    EXPECT_EQ(g->get_element_name(), "Net Grabber");
    // Unsized: no place taken, nothing sent.
    g->stream_step();
    EXPECT_EQ(directory->opened, 0);
    EXPECT_EQ(g->stream(), nullptr);

    g->set_grab_size(64, 48);
    ASSERT_TRUE(step_until_live(*g));
    EXPECT_EQ(g->url(), "rtsp://" + address + ":9/qelstream_7");
    EXPECT_EQ(g->get_label(), g->url());
    EXPECT_EQ(g->stream_name(), "qelstream_7");
    EXPECT_EQ(g->sdp_text().rfind("session of qelstream_7", 0), 0u);
    int w = 0, h = 0;
    ASSERT_TRUE(next_sequence_size(*rtp, w, h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);

    // A new size: the same name and port pair at the new size.
    g->set_grab_size(32, 16);
    g->stream_step();
    ASSERT_NE(g->stream(), nullptr);
    EXPECT_EQ(g->stream()->width(), 32);
    EXPECT_EQ(g->stream()->target().rtp_port, rtp->port);
    ASSERT_TRUE(wait_for([&] { return directory->publish_count() == 2; }));
    bool resized = wait_for([&] { return next_sequence_size(*rtp, w, h) && w == 32 && h == 16; });
    EXPECT_TRUE(resized) << w << "x" << h;
    EXPECT_EQ(directory->opened, 1);
    EXPECT_EQ(directory->withdrawn, std::vector<std::string>{"qelstream_7"});

    // Deleting joins the thread and gives the name back.
    g.reset();
    EXPECT_EQ(directory->closed, std::vector<std::string>{"qelstream_7"});
}

TEST_F(NetworkGrabber, SizesTheEncoderCannotTakeAreReportedOnceAndNotStreamed)
{
    struct size_case {
        int w, h;
    };
    const size_case cases[] = {{0, 5}, {7, 0}, {4096, 16}, {16, 4096}};
    for (const size_case& k : cases) {
        SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h));
        qel_keystone2grabber_ipsink g;
        g.set_grab_size(k.w, k.h);
        qel_report_capture reports;
        for (int i = 0; i < 3; ++i)
            g.stream_step();
        EXPECT_EQ(g.stream(), nullptr);
        EXPECT_EQ(reports.lines().size(), 1u);
        EXPECT_EQ(directory->opened, 0);
    }
}

TEST_F(NetworkGrabber, AFailingStreamIsReportedOnceEndsAndTheGrabberGoesOn)
{
    // No port above 65535 for RTCP: the stream's set-up fails on its thread.
    directory = std::make_unique<recording_directory>(65535, address);
    qel_set_streams(directory.get());
    qel_keystone2grabber_ipsink g;
    g.set_grab_size(16, 16);
    g.stream_step();
    ASSERT_NE(g.stream(), nullptr);
    ASSERT_TRUE(wait_for([&] { return g.stream()->failed(); }));
    for (int i = 0; i < 5; ++i)
        g.stream_step();
    // Not started again at the size that failed; a new size tries again.
    EXPECT_EQ(g.stream(), nullptr);
    g.set_grab_size(16, 8);
    g.stream_step();
    EXPECT_NE(g.stream(), nullptr);
}

TEST_F(NetworkGrabber, MakeSdpFileWritesTheDescriptionOnlyOnceTheStreamIsSetUp)
{
    qel_temp_dir dir;
    qel_keystone2grabber_ipsink g;
    const std::string early = (dir / "early.sdp").string();
    {
        qel_report_capture reports;
        EXPECT_FALSE(g.write_sdp_file(early));
        ASSERT_EQ(reports.lines().size(), 1u);
        EXPECT_NE(reports.lines()[0].find("not set up"), std::string::npos);
    }
    struct stat st{};
    EXPECT_NE(stat(early.c_str(), &st), 0) << "nothing written before set-up";

    g.set_grab_size(32, 32);
    ASSERT_TRUE(step_until_live(g));
    std::string suggested;
    const std::string path = (dir / "chosen.sdp").string();
    qel_keystone2grabber_ipsink::ask_sdp_path = [&](const std::string& s) {
        suggested = s;
        return path;
    };
    const mode_t old_mask = umask(022);
    g.save_sdp_file();
    umask(old_mask);
    EXPECT_EQ(suggested, "qelstream_7.sdp");
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), g.sdp_text());
    EXPECT_NE(text.str().find("m=video " + std::to_string(rtp->port) + " RTP/AVP 32"), std::string::npos);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // The dialog selects only the suggested name's stem: a name typed over
    // it comes back with the suggestion's ".sdp" after its own. The file is
    // written under the name as typed, and a name without the extension
    // gets it.
    struct chosen_case {
        const char* chosen;
        const char* written;
    };
    const chosen_case cases[] = {
        {"stream.sdp.sdp", "stream.sdp"},
        {"bare", "bare.sdp"},
        {"Upper.SDP", "Upper.SDP"},
    };
    for (const chosen_case& k : cases) {
        SCOPED_TRACE(k.chosen);
        qel_keystone2grabber_ipsink::ask_sdp_path = [&](const std::string&) { return (dir / k.chosen).string(); };
        g.save_sdp_file();
        EXPECT_EQ(stat((dir / k.written).string().c_str(), &st), 0);
        if (std::string(k.chosen) != k.written) {
            EXPECT_NE(stat((dir / k.chosen).string().c_str(), &st), 0) << "written under the name chosen";
        }
    }

    qel_report_capture reports;
    EXPECT_FALSE(g.write_sdp_file((dir / "no-such-folder" / "x.sdp").string()));
    EXPECT_EQ(reports.lines().size(), 1u);

    // A disk that fills during the write: the description written before
    // stays whole, and the failure is said once.
    const std::string longer = g.sdp_text() + std::string(4096, 'a');
    const std::string answer = qel_run_with_file_size_limit(longer.size() / 2, [&] {
        qel_report_capture in_child;
        const bool written = g.write_sdp_file(path, longer);
        return std::string(written ? "written" : "refused") + ", reports " + std::to_string(in_child.lines().size());
    });
    EXPECT_EQ(answer, "refused, reports 1");
    std::ifstream after(path, std::ios::binary);
    std::stringstream kept;
    kept << after.rdbuf();
    EXPECT_EQ(kept.str(), g.sdp_text());
}

TEST_F(NetworkGrabber, SettingsDialogSizesANewGrabberAndCancelLeavesASizedOneAlone)
{
    qel_keystone2grabber_ipsink g;
    qel_grabber_settings shown_last;
    bool answer_ok = false;
    qel_grabber_settings answer;
    qel_keystone2grabber_ipsink::ask_settings = [&](const qel_grabber_settings& shown, qel_grabber_settings& entered) {
        shown_last = shown;
        entered = answer_ok ? answer : shown;
        return answer_ok;
    };
    // Cancel on a new grabber: 256 x 256 centred at (0.25, 0.25).
    g.open_settings_dialog();
    EXPECT_TRUE(shown_last.size_editable);
    int w = 0, h = 0;
    g.grab_size(w, h);
    EXPECT_EQ(w, 256);
    EXPECT_NEAR(g.transX, 0.25, 1e-6);
    // OK with a new rectangle on a sized grabber keeps its size (the fields
    // are locked) and moves the region.
    answer_ok = true;
    answer = {256, 256, 0.1, 0.4, 0.25, 0.2, false};
    g.open_settings_dialog();
    EXPECT_FALSE(shown_last.size_editable);
    EXPECT_NEAR(g.transX, 0.225, 1e-6);
    EXPECT_NEAR(g.transY, 0.5, 1e-6);
    // Cancel on it changes nothing.
    answer_ok = false;
    g.open_settings_dialog();
    EXPECT_NEAR(g.transX, 0.225, 1e-6);
    EXPECT_NEAR(g.transY, 0.5, 1e-6);
}

TEST_F(NetworkGrabber, KeystoneFileElementKeepsTheGrabSize)
{
    qel_keystone2grabber_ipsink g;
    g.set_grab_size(64, 48);
    g.set_origin(0.3f, 0.6f);
    TiXmlElement parent("root");
    g.save_xml(&parent);
    const TiXmlElement* e = parent.FirstChildElement("Keystone2Grabber_IPSink");
    ASSERT_NE(e, nullptr);
    int x = 0, y = 0;
    EXPECT_EQ(e->QueryIntAttribute("grabsize_x", &x), TIXML_SUCCESS);
    EXPECT_EQ(e->QueryIntAttribute("grabsize_y", &y), TIXML_SUCCESS);
    EXPECT_EQ(x, 64);
    EXPECT_EQ(y, 48);
    ASSERT_NE(e->FirstChildElement("Keystone2Element"), nullptr);

    struct load_case {
        const char* text;
        int w, h;
    };
    const load_case cases[] = {
        {nullptr, 64, 48},  // the element just saved
        {"<Keystone2Grabber_IPSink><Keystone2Element/></Keystone2Grabber_IPSink>", 0, 0},
        {"<Keystone2Grabber_IPSink grabsize_x=\"5000\" grabsize_y=\"4\"><Keystone2Element/></Keystone2Grabber_IPSink>",
         0, 0},
        // An element part that fails half way (one corner of four) and
        // names another kind: the grabber stays a network grabber.
        {"<Keystone2Grabber_IPSink grabsize_x=\"4\" grabsize_y=\"4\"><Keystone2Element inumpivots=\"2\" "
         "type=\"11\"><Keystone2Pivot/></Keystone2Element></Keystone2Grabber_IPSink>",
         0, 0},
    };
    for (const load_case& k : cases) {
        TiXmlDocument doc;
        const TiXmlElement* source = e;
        if (k.text) {
            doc.Parse(k.text);
            source = doc.RootElement();
        }
        qel_report_capture reports;
        qel_keystone2grabber_ipsink loaded;
        loaded.load_xml(source, 1);
        int w = -1, h = -1;
        loaded.grab_size(w, h);
        EXPECT_EQ(w, k.w) << (k.text ? k.text : "saved");
        EXPECT_EQ(h, k.h);
        EXPECT_EQ(loaded.get_kind(), static_cast<unsigned>(qel_kind_grabber_ip));
        if (!k.text) {
            EXPECT_NEAR(loaded.transX, 0.3, 1e-6);
        }
    }
}

namespace {
// The registry's settings for the two-grabber test: set before it is made.
qel_rtp_config two_grabber_config;
qel_rtp_config read_two_grabber_config() { return two_grabber_config; }

std::string describe(const std::string& address, int port, const std::string& name)
{
    return qel_rtsp_client_run(address, port,
                               {"talk", "DESCRIBE rtsp://" + address + ":" + std::to_string(port) + "/" + name +
                                            " RTSP/1.0\\r\\nCSeq: 3\\r\\n\\r\\n"});
}
}  // namespace

// Two grabbers through the program's own registry and responder: the second
// streams as "qelstream_2" two ports up; deleting the first joins its
// thread, its name answers 404 and the second streams on.
TEST_F(NetworkGrabber, ASecondGrabberStreamsTwoPortsUpAndOutlivesTheFirst)
{
    // Two neighbouring pairs: the test listens on the second.
    std::unique_ptr<udp_socket> second_rtp, second_rtcp;
    for (int attempt = 0; attempt < 50 && !second_rtcp; ++attempt) {
        rtp.reset();
        rtcp.reset();
        const int base = qel_test_free_port(true).port & ~1;
        if (base < 1024 || base > 65000)
            continue;
        second_rtp = std::make_unique<udp_socket>(address, base + 2);
        auto above = std::make_unique<udp_socket>(address, base + 3);
        udp_socket first(address, base), first_above(address, base + 1);
        if (second_rtp->fd >= 0 && above->fd >= 0 && first.fd >= 0 && first_above.fd >= 0)
            second_rtcp = std::move(above);
        two_grabber_config.base_port = base;
    }
    ASSERT_TRUE(second_rtcp);
    const int rtsp_port = qel_test_free_port(false).port;
    two_grabber_config.destination = address;
    two_grabber_config.rtsp_address = address;
    two_grabber_config.rtsp_port = rtsp_port;
    two_grabber_config.ttl = 1;
    qel_stream_registry registry(&read_two_grabber_config);
    qel_set_streams(&registry);

    auto first = std::make_unique<qel_keystone2grabber_ipsink>();
    qel_keystone2grabber_ipsink second;
    first->set_grab_size(16, 16);
    second.set_grab_size(24, 16);
    ASSERT_TRUE(step_until_live(*first));
    ASSERT_TRUE(step_until_live(second));
    EXPECT_EQ(first->stream_name(), "qelstream_1");
    EXPECT_EQ(second.stream_name(), "qelstream_2");
    EXPECT_EQ(second.stream()->target().rtp_port, two_grabber_config.base_port + 2);
    EXPECT_NE(describe(address, rtsp_port, "qelstream_1").find("RTSP/1.0 200"), std::string::npos);

    first.reset();
    EXPECT_NE(describe(address, rtsp_port, "qelstream_1").find("RTSP/1.0 404"), std::string::npos);
    const std::string answer = describe(address, rtsp_port, "qelstream_2");
    EXPECT_NE(answer.find("RTSP/1.0 200"), std::string::npos) << answer;
    int w = 0, h = 0;
    second.stream_step();
    ASSERT_TRUE(next_sequence_size(*second_rtp, w, h));
    EXPECT_EQ(w, 24);
    qel_set_streams(nullptr);
}

// A press on a network grabber selects it and shows its page; the page's
// two buttons act on the one selected network grabber only.
TEST_F(NetworkGrabber, APressShowsTheNetworkPageWhoseButtonsActOnTheOneSelectedGrabberOnly)
{
    struct grabber_host : recording_host {
        void show_grabber_page(qel_keystone2element* e) override { grabber_pages.push_back(e); }
        std::vector<qel_keystone2element*> grabber_pages;
    } host;
    int settings_asked = 0, paths_asked = 0;
    qel_keystone2grabber_ipsink::ask_settings = [&](const qel_grabber_settings&, qel_grabber_settings&) {
        ++settings_asked;
        return false;
    };
    qel_keystone2grabber_ipsink::ask_sdp_path = [&](const std::string&) {
        ++paths_asked;
        return std::string();
    };
    qel_ctrl_query = [] { return false; };
    {
        qel_keystone2grabber_ipsink g, other;
        qel_keystone2element plain(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f, 2, 3, qel_kind_keystone, 0.0f);
        clear_keystone_selections();
        qel_mouse_event e;
        e.kind = qel_mouse_press;
        g.handle_mouse_event(e);
        EXPECT_TRUE(qel_selectablepivot<qel_keystone2element>::is_selected(&g));
        ASSERT_EQ(host.grabber_pages.size(), 1u);
        EXPECT_EQ(host.grabber_pages.back(), &g);

        qel_keystone2grabbercontrol_ip page;
        const qel_value_event make_sdp{static_cast<float>(page.report_make_sdp), 0.0f, 0.0f, 1.0f};
        const qel_value_event settings{static_cast<float>(page.report_settings), 0.0f, 0.0f, 1.0f};
        page.on_child_changed(make_sdp);
        page.on_child_changed(settings);
        EXPECT_EQ(paths_asked, 1);
        EXPECT_EQ(settings_asked, 1);
        qel_ctrl_query = [] { return true; };  // Ctrl adds to the selection
        qel_selectablepivot<qel_keystone2element>::select(&other);
        qel_ctrl_query = [] { return false; };
        page.on_child_changed(make_sdp);  // two selected
        clear_keystone_selections();
        qel_selectablepivot<qel_keystone2element>::select(&plain);
        page.on_child_changed(settings);  // not a network grabber
        clear_keystone_selections();
        page.on_child_changed(make_sdp);  // nothing selected
        EXPECT_EQ(paths_asked, 1);
        EXPECT_EQ(settings_asked, 1);
    }
    qel_ctrl_query = nullptr;
}
