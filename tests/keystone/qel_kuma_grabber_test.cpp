// The KUMA grabber's server link against a server in the test, listening on
// the test's loopback address: the greeting's status text, a greeting that
// comes in parts while frames go on, a server that closes (before or in the
// middle of a greeting), no server at all; the configuration the grabber
// reads and writes, its settings dialog, its "KUMA" page and its
// keystone-file element.
#include "qel_keystone_fixture.h"

#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_modifier_keys.h"
#include "core/qel_remote_log.h"
#include "keystone/qel_keystone2grabber_kuma.h"
#include "keystone/qel_keystone2grabbercontrol_kuma.h"
#include "keystone/qel_kuma_link.h"
#include "support/qel_test_log.h"
#include "support/qel_test_net.h"
#include "support/qel_test_toolkit.h"
#include "widgets/qel_widget_fixture.h"
#include "widgets/qel_widget_hooks.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {
// A TCP server on the test's loopback address, driven by the test itself.
struct test_server {
    // -1 means no socket, as 0 is a valid descriptor; hence the tests for >= 0 before each close.
    int listener = -1;
    int peer = -1;
    std::string address = qel_test_loopback_address();
    // Stays 0 if the constructor fails, which is its only sign of failure, so tests assert a port
    // above 0 before using the server.
    int port = 0;

    test_server()
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        // sin_port stays 0, which lets the system pick a free port; getsockname reads the choice
        // back below. Runs side by side therefore do not compete for a fixed port.
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 4) != 0)
            return;
        // getsockname reads the room available from len and writes the used size back, so it must
        // be set before the call.
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~test_server()
    {
        drop();
        if (listener >= 0)
            close(listener);
    }
    // Takes the next connection (waiting at most 10 s).
    bool accept_one()
    {
        pollfd p{listener, POLLIN, 0};
        // Waiting here first keeps a connection that never comes from blocking accept for good:
        // poll gives 0 on a timeout and -1 on an error, and both return false.
        if (poll(&p, 1, 10000) != 1)
            return false;
        // The connection held so far is closed only once a new one is waiting. A test that still
        // needs the old one has to take it out of peer before this call.
        drop();
        peer = accept(listener, nullptr, nullptr);
        return peer >= 0;
    }
    bool send_bytes(std::vector<unsigned char> bytes)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // signal that would end the test program. A partly sent buffer counts as failure too.
        return send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    void drop()
    {
        if (peer >= 0)
            close(peer);
        // Makes a second call harmless, as when the destructor follows a test's own drop;
        // otherwise it could close a descriptor number that is in use again by then.
        peer = -1;
    }
};

class KumaLink : public ::testing::Test {
protected:
    KumaLink()
    {
        qel_reset_error_counters();
        // The function writes into this fixture's status, so the destructor has to take it out
        // before the members go.
        qel_toolkit_hooks().show_status = [this](const std::string& t) { status.push_back(t); };
    }
    ~KumaLink() override { qel_toolkit_hooks().show_status = nullptr; }

    // Polls as the frames do (one poll a frame) until `done`, at most 10 s.
    bool frames_until(qel_kuma_link& link, const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            // Polls before it asks, so even a condition that already holds costs one poll, and
            // done sees the state right after it.
            link.poll();
            if (done())
                return true;
            // The short pause lets the other end's bytes arrive without spinning; it allows some
            // 5000 polls at most in the 10 s.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    bool has_line(const qel_report_capture& log, const std::string& text)
    {
        for (const std::string& line : log.lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    registry_fixture registry;
    std::vector<std::string> status;
};
}  // namespace

TEST(KumaGreeting, ThreeBigEndianSignedValuesMakeTheStatusText)
{
    // Each value is two bytes, high byte first: 0x00 0x10 is 16 and 0x01 0x00 is 256. The sign
    // shows in 0xFF 0xFF, which is -1, and in 0x80 0x00, which is -32768. The blank at the end
    // belongs to the text.
    const struct {
        std::vector<unsigned char> bytes;
        const char* text;
    } cases[] = {
        {{0x00, 0x02, 0x00, 0x10, 0x00, 0x08}, "Connected to KUMA Server V2 Matrix 16x8 "},
        {{0xFF, 0xFF, 0x00, 0x01, 0x01, 0x00}, "Connected to KUMA Server V-1 Matrix 1x256 "},
        {{0x7F, 0xFF, 0x80, 0x00, 0x00, 0x00}, "Connected to KUMA Server V32767 Matrix -32768x0 "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qel_kuma_greeting_text(c.bytes.data()), c.text);
}

TEST_F(KumaLink, AGreetingInTwoPartsLeavesTheFramesRunningAndShowsOnceComplete)
{
    test_server server;
    ASSERT_GT(server.port, 0);
    qel_kuma_link link;
    link.set_server(server.address, server.port);
    link.connect();
    ASSERT_TRUE(server.accept_one());
    ASSERT_TRUE(frames_until(link, [&] { return link.connected(); }));
    // Cuts the greeting in the middle of the second value: the version 2 is complete, but of the
    // 16 only the high byte has come. The later 0x10 completes it.
    ASSERT_TRUE(server.send_bytes({0x00, 0x02, 0x00}));
    // Sent bytes need not be there at the next poll, so the test waits for all three before it
    // checks that nothing is shown.
    ASSERT_TRUE(frames_until(link, [&] { return link.pending_bytes() == 3; }));
    // The server waits: frames go on, nothing is shown yet.
    for (int frame = 0; frame < 20; ++frame)
        link.poll();
    EXPECT_TRUE(status.empty());
    EXPECT_EQ(link.pending_bytes(), 3u);
    ASSERT_TRUE(server.send_bytes({0x10, 0x00, 0x08}));
    ASSERT_TRUE(frames_until(link, [&] { return !status.empty(); }));
    EXPECT_EQ(status, std::vector<std::string>{"Connected to KUMA Server V2 Matrix 16x8 "});
    EXPECT_EQ(link.pending_bytes(), 0u);
    EXPECT_TRUE(link.connected());
}

// The server's doing: a line in the remote log, never one of the run's
// error reports.
TEST_F(KumaLink, AServerThatClosesIsLoggedAndAShortGreetingTooButNeitherIsReported)
{
    const struct {
        std::vector<unsigned char> sent;
        // For the case without bytes this is only the beginning of the line; the server's address
        // and port are added below, as they are known only once it listens.
        std::string report;
    } cases[] = {
        {{}, "No connection to server "},
        {{0x00, 0x02, 0x00}, "qel_keystone2grabber_kuma: socket read error, did not receive enough info"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        qel_remote_log::instance().forget();
        test_server server;
        ASSERT_GT(server.port, 0);
        qel_report_capture log;
        qel_kuma_link link;
        link.set_server(server.address, server.port);
        link.connect();
        ASSERT_TRUE(server.accept_one());
        // Sending nothing would not reach the link at all, so the empty case goes straight to the
        // close.
        if (!c.sent.empty()) {
            ASSERT_TRUE(server.send_bytes(c.sent));
        }
        // Bytes sent before the close are still delivered ahead of the end of the stream, so the
        // link meets three of the six bytes and then the end.
        server.drop();
        ASSERT_TRUE(frames_until(link, [&] { return !link.open(); }));
        std::string want = c.report;
        if (c.sent.empty())
            want += server.address + ":" + std::to_string(server.port);
        EXPECT_TRUE(has_line(log, want)) << want;
        EXPECT_TRUE(status.empty());
        qel_configref config;
        // The fallback of -1 makes a missing counter fail the test, so it cannot pass for a count
        // of zero.
        EXPECT_EQ(config->get_int("/stability/", "allerrcount", -1), 0);
    }
}

TEST_F(KumaLink, NoServerClosesTheLinkWithoutAWordAndFramesGoOn)
{
    // A port that was free a moment ago and has no listener now.
    int port = 0;
    const std::string address = qel_test_loopback_address();
    {
        // The block's end closes the listener, so the port was valid but now refuses connections.
        test_server gone;
        port = gone.port;
    }
    ASSERT_GT(port, 0);
    qel_report_capture log;
    qel_kuma_link link;
    link.set_server(address, port);
    link.connect();
    ASSERT_TRUE(frames_until(link, [&] { return !link.open(); }));
    // A refused connection leaves no line at all, unlike a server that accepts and then closes,
    // which is logged.
    EXPECT_TRUE(log.lines().empty());
    // Further frames poll a closed link: nothing happens.
    link.poll();
    EXPECT_FALSE(link.open());
}

TEST_F(KumaLink, AFirstGrabberWritesTheServerDefaultsAndReadsConfiguredOnes)
{
    {
        qel_configref config;
        // With the element gone the grabber finds no stored server, so the values checked next
        // have to be its own defaults.
        config->remove_element("/io/kuma");
    }
    {
        qel_keystone2grabber_kuma g;
        EXPECT_EQ(g.link().host(), "localhost");
        EXPECT_EQ(g.link().port(), 9321);
        EXPECT_FALSE(g.link().open());  // not connected by construction
        EXPECT_EQ(g.get_kind(), static_cast<unsigned>(qel_kind_grabber_kuma));
        EXPECT_FALSE(g.readback().four_byte_mode);
    }
    qel_configref config;
    // Read after the grabber is gone, so the defaults must have reached the configuration itself.
    const TiXmlElement e = config->get_element("/io/kuma");
    // Both attributes are asserted first because building a std::string from a null pointer is
    // undefined.
    ASSERT_NE(e.Attribute("server_host"), nullptr);
    ASSERT_NE(e.Attribute("server_port"), nullptr);
    EXPECT_EQ(std::string(e.Attribute("server_host")), "localhost");
    EXPECT_EQ(std::string(e.Attribute("server_port")), "9321");

    // Both values differ from the defaults, so a grabber that ignored the configuration would be
    // noticed. They are set before it is built, since its link has them right after construction.
    config->set_string("/io/kuma", "server_host", "127.0.0.9");
    config->set_int("/io/kuma", "server_port", 4567);
    qel_keystone2grabber_kuma configured;
    EXPECT_EQ(configured.link().host(), "127.0.0.9");
    EXPECT_EQ(configured.link().port(), 4567);
}

TEST_F(KumaLink, EachSettingsDialogAndALoadConnectAnew)
{
    test_server server;
    ASSERT_GT(server.port, 0);
    {
        qel_configref config;
        // Has to come before the grabber is built, as it takes its server from here.
        config->set_string("/io/kuma", "server_host", server.address);
        config->set_int("/io/kuma", "server_port", server.port);
    }
    // Cancel, then OK with a region of its own, then Cancel.
    int asked = 0;
    // The function captures the local asked, so it is taken out again at the end of the test.
    qel_keystone2grabber_kuma::ask_settings = [&](const qel_grabber_settings& shown, qel_grabber_settings& entered) {
        entered = shown;
        // Only the second call returns true; the first and third cancel, with entered equal to
        // what was shown.
        if (++asked != 2)
            return false;
        // Corner plus half the extent gives the centre expected below: 0.1 + 0.4 / 2 = 0.3 across
        // and 0.2 + 0.2 / 2 = 0.3 up.
        entered.corner_x = 0.1;
        entered.corner_y = 0.2;
        entered.extent_x = 0.4;
        entered.extent_y = 0.2;
        return true;
    };
    {
        qel_keystone2grabber_kuma g;
        // Cancelled on a new grabber: the defaults, and it connects anyway.
        g.open_settings_dialog();
        EXPECT_EQ(asked, 1);
        int w = 0, h = 0;
        g.grab_size(w, h);
        EXPECT_EQ(w, 256);
        EXPECT_EQ(h, 256);
        EXPECT_DOUBLE_EQ(g.transX, 0.25);
        // A waiting connection is the proof that the cancelled dialog connected anyway.
        ASSERT_TRUE(server.accept_one());
        ASSERT_TRUE(server.send_bytes({0x00, 0x01, 0x00, 0x04, 0x00, 0x03}));
        ASSERT_TRUE(frames_until(g.link(), [&] { return status.size() == 1; }));
        EXPECT_EQ(status.back(), "Connected to KUMA Server V1 Matrix 4x3 ");

        // Each further dialog closes the open link and makes a new one,
        // whose server greets anew. OK places the region; Cancel on a
        // grabber that has a size changes nothing.
        const struct {
            unsigned char width;
            // The same centre in both rounds: the first places the region there, the second is
            // cancelled and must leave it. The widths 5 and 6 differ so that each status text can
            // be told from the one before.
            double centre_x, centre_y;
        } rounds[] = {{5, 0.3, 0.3}, {6, 0.3, 0.3}};
        for (const auto& round : rounds) {
            const int old_peer = server.peer;
            // Takes the old connection away from the server, as accept_one would close it and the
            // grabber's own closing could not be seen.
            server.peer = -1;
            g.open_settings_dialog();
            ASSERT_TRUE(server.accept_one());
            char byte = 0;
            // recv gives 0 once the other end has closed in order and nothing is left to read; the
            // earlier greeting went the other way.
            EXPECT_EQ(recv(old_peer, &byte, 1, 0), 0) << "the earlier link is still open";
            close(old_peer);
            g.grab_size(w, h);
            EXPECT_EQ(w, 256);
            EXPECT_EQ(h, 256);
            EXPECT_NEAR(g.transX, round.centre_x, 1e-6);
            EXPECT_NEAR(g.transY, round.centre_y, 1e-6);
            ASSERT_TRUE(server.send_bytes({0x00, 0x01, 0x00, round.width, 0x00, 0x03}));
            // Nothing polls the link between its connection and this line, so the count does not
            // yet include the new greeting.
            const size_t shown = status.size() + 1;
            ASSERT_TRUE(frames_until(g.link(), [&] { return status.size() == shown; }));
            EXPECT_EQ(status.back(), "Connected to KUMA Server V1 Matrix " + std::to_string(round.width) + "x3 ");
        }
        EXPECT_EQ(asked, 3);

        // Saved and loaded into another grabber: the size without a dialog,
        // and a link of its own.
        TiXmlElement root("root");
        g.save_xml(&root);
        const TiXmlElement* saved = root.FirstChildElement("Keystone2Grabber_KUMA");
        ASSERT_NE(saved, nullptr);
        EXPECT_STREQ(saved->Attribute("grabsize_x"), "256");
        EXPECT_STREQ(saved->Attribute("grabsize_y"), "256");
        ASSERT_NE(saved->FirstChildElement("Keystone2Element"), nullptr);
        qel_keystone2grabber_kuma loaded;
        // Loading while g still lives shows that the two grabbers do not share a link.
        loaded.load_xml(saved, 1);
        // Still 3, so the size comes from the saved attributes and no dialog was asked for.
        EXPECT_EQ(asked, 3);
        loaded.grab_size(w, h);
        EXPECT_EQ(w, 256);
        EXPECT_EQ(h, 256);
        EXPECT_NEAR(loaded.transX, 0.3, 1e-6);
        EXPECT_EQ(loaded.get_kind(), static_cast<unsigned>(qel_kind_grabber_kuma));
        ASSERT_TRUE(server.accept_one());
    }
    qel_keystone2grabber_kuma::ask_settings = nullptr;
}

TEST_F(KumaLink, APressShowsTheKumaPageWhoseButtonActsOnTheOneSelectedKumaGrabberOnly)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no display";
    {
        // Nowhere to connect: port 0 opens no socket.
        qel_configref config;
        config->set_int("/io/kuma", "server_port", 0);
    }
    // The base constructor makes this object the keystone host and its destructor takes it away.
    // Declared outside the block below, it outlives the grabbers that call it.
    struct grabber_host : recording_host {
        void show_grabber_page(qel_keystone2element* e) override { grabber_pages.push_back(e); }
        std::vector<qel_keystone2element*> grabber_pages;
    } host;
    int asked = 0;
    qel_keystone2grabber_kuma::ask_settings = [&](const qel_grabber_settings&, qel_grabber_settings&) {
        ++asked;
        return false;
    };
    {
        qel_keystone2grabber_kuma g, other;
        qel_keystone2element plain(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f, 2, 3, qel_kind_keystone,
                                   0.0f);
        // The selection is static and would otherwise carry over from whatever ran before.
        clear_keystone_selections();
        qel_mouse_event e;
        e.kind = qel_mouse_press;
        g.handle_mouse_event(e);
        EXPECT_TRUE(qel_selectablepivot<qel_keystone2element>::is_selected(&g));
        ASSERT_EQ(host.grabber_pages.size(), 1u);
        EXPECT_EQ(host.grabber_pages.back(), &g);

        qel_keystone2grabbercontrol_kuma page;
        // The same event is sent all four times, so only the selection can decide whether the
        // dialog is asked for.
        const qel_value_event press{static_cast<float>(page.report_settings), 0.0f, 0.0f, 1.0f};
        page.on_child_changed(press);  // g alone
        EXPECT_EQ(asked, 1);
        // The query is switched on for this one select, so that it adds the second grabber instead
        // of replacing the first.
        qel_ctrl_query = [] { return true; };  // Ctrl adds to the selection
        qel_selectablepivot<qel_keystone2element>::select(&other);
        qel_ctrl_query = [] { return false; };
        page.on_child_changed(press);  // two selected
        EXPECT_EQ(asked, 1);
        clear_keystone_selections();
        // Exactly one element is selected again, so here it is the kind, not the number, that must
        // keep the button from acting.
        qel_selectablepivot<qel_keystone2element>::select(&plain);
        page.on_child_changed(press);  // not a KUMA grabber
        EXPECT_EQ(asked, 1);
        clear_keystone_selections();
        page.on_child_changed(press);  // nothing selected
        EXPECT_EQ(asked, 1);
    }
    qel_ctrl_query = nullptr;
    qel_keystone2grabber_kuma::ask_settings = nullptr;
}
