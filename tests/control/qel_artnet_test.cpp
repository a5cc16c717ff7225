// The DMX device's Art-Net node against a peer of its own (a python3 script
// that builds and parses the packets itself): the node on 127.0.0.1:6454,
// the peer on 127.0.0.2:6454, packets to the peer through "destination".
// tshark's dissector reads what the peer received; a network namespace of
// the test's own gives the node a broadcast address. Every test here holds
// the CTest lock on port 6454.
#include "qel_dmx_fixture.h"

#include "control/qel_dmx_settings.h"
#include "platform/qel_artnet_node.h"
#include "support/qel_test_artnet_peer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/wait.h>

namespace {
using bytes = std::vector<uint8_t>;
const char* const node_address = "127.0.0.1";
const char* const peer_address = "127.0.0.2";
// The default long name cut to 63 characters (it ends in a space).
const std::string long_name_63 = "Qelvaroth Mediaserver Number One ( The one behind the stage at ";

std::string run(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    const int result = pclose(p);
    if (status)
        *status = result;
    return out;
}

// The network namespace this process is in, e.g. "net:[4026531840]".
std::string net_namespace()
{
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/ns/net", ec).string();
}

class ArtNet : public dmx_fixture {
protected:
    ArtNet()
    {
        namespace k = qel_dmx_settings;
        config->set_bool(k::artnet_path, k::open_artnet, true);
        config->set_string(k::artnet_path, k::network_interface, node_address);
        config->set_string(k::artnet_path, k::destination, peer_address);
        config->set_int(k::artnet_path, k::subnet, 1);
        config->set_int(k::artnet_path, k::port, 2);
    }
    static bytes counting(size_t n)
    {
        bytes b(n);
        for (size_t i = 0; i < n; ++i)
            b[i] = static_cast<uint8_t>(i * 7 + 1);
        return b;
    }
    static std::string hex(const bytes& b, size_t from, size_t count)
    {
        std::string s;
        char two[3];
        for (size_t i = from; i < from + count; ++i) {
            std::snprintf(two, sizeof two, "%02x", i < b.size() ? b[i] : 0);
            s += two;
        }
        return s;
    }

};
}

TEST_F(ArtNet, AnArtDmxForTheNodesUniverseBecomesChannelEvents)
{
    make_device();
    ASSERT_TRUE(device->artnet_running());
    // Subnet 1, port 2: SubUni 0x12 = 18. Other universes and nets are not
    // the node's.
    qel_run_artnet_peer(peer_address, {"dmx:127.0.0.1:17:0:00ff00ff", "dmx:127.0.0.1:18:1:00ff00ff",
                                       "dmx:127.0.0.1:18:0:800007ff"});
    ASSERT_TRUE(frames_until([&] { return heard_channel(4, 1.0f); }));
    EXPECT_EQ(heard.events, (std::vector<heard_event>{{0, 1, 128 / 255.0f, 1, 4}, {0, 3, 7 / 255.0f, 1, 4},
                                                      {0, 4, 1.0f, 1, 4}}));
}

TEST_F(ArtNet, APollIsAnsweredAndTheNodeAnnouncesItselfWhenItStarts)
{
    qel_artnet_peer peer(peer_address, {"ready", "expect:1:10", "poll:127.0.0.1", "expect:1:10"});
    ASSERT_EQ(peer.read_line(), "ready");
    make_device();
    const auto lines = peer.lines_until_done();
    ASSERT_EQ(lines.size(), 2u) << "one announcement, one answer";
    for (const std::string& l : lines) {
        EXPECT_EQ(qel_peer_field(l, "ip"), "127.0.0.1") << l;
        EXPECT_EQ(qel_peer_field(l, "port"), "6454") << l;
        EXPECT_EQ(qel_peer_field(l, "short"), "Qelvaroth1") << l;
        std::string long_name = long_name_63;
        std::replace(long_name.begin(), long_name.end(), ' ', '_');
        EXPECT_EQ(qel_peer_field(l, "long"), long_name) << l;
        EXPECT_EQ(qel_peer_field(l, "subswitch"), "1") << l;
        EXPECT_EQ(qel_peer_field(l, "swout"), "2") << l;
        EXPECT_EQ(qel_peer_field(l, "numports"), "1") << l;
        EXPECT_EQ(qel_peer_field(l, "porttype0"), "128") << l;
        EXPECT_EQ(qel_peer_field(l, "style"), "0") << l;
    }
}

// A flood of polls gets a few answers, not one each: a poll's source address
// can be forged, and each answer is 17 times the poll's size.
TEST_F(ArtNet, AFloodOfPollsGetsOnlyAFewAnswers)
{
    std::vector<std::string> commands = {"ready", "expect:1:10"};
    for (int i = 0; i < 40; ++i)
        commands.push_back("poll:127.0.0.1");
    commands.push_back("expect:40:3");  // waits out the 3 s: fewer come
    qel_artnet_peer peer(peer_address, commands);
    ASSERT_EQ(peer.read_line(), "ready");
    make_device();
    const auto replies = qel_peer_lines(peer.lines_until_done(), "reply");
    ASSERT_GE(replies.size(), 2u) << "the announcement and at least one answer";
    // The 40 polls leave within a fraction of a second: one second's budget
    // answers them, two at most on a slow machine.
    EXPECT_LE(replies.size(), 1u + 2 * qel_artnet_reply_budget::default_per_second);
}

TEST_F(ArtNet, QueuedBlocksLeaveAsOneArtDmxPerUniverse)
{
    const std::string pcap = (dir_.path() / "received.pcap").string();
    qel_artnet_peer peer(peer_address, {"ready", "expect:1:10", "wait_input", "expect:7:3"}, pcap);
    ASSERT_EQ(peer.read_line(), "ready");
    make_device();
    ASSERT_EQ(peer.read_line().compare(0, 5, "reply"), 0) << "the announcement";
    const bytes block = counting(1100);
    device->queue_block(3, 1100, block.data());
    device->queue_block(3, 513, block.data());
    device->queue_block(255, 600, block.data());
    device->queue_block(7, 0, block.data());
    device->process();
    peer.continue_input();
    // (universe, length, first bytes) in the order sent; the odd 513th byte
    // goes out padded to 2.
    struct sent {
        int universe, length;
        std::string data;
    };
    const sent expected[] = {
        {3, 512, hex(block, 0, 8)},   {4, 512, hex(block, 512, 8)}, {5, 76, hex(block, 1024, 8)},
        {3, 512, hex(block, 0, 8)},   {4, 2, hex(block, 512, 1) + "00"}, {255, 512, hex(block, 0, 8)},
    };
    const auto lines = qel_peer_lines(peer.lines_until_done(), "dmx");
    ASSERT_EQ(lines.size(), std::size(expected)) << "nothing past universe 255, nothing for 0 bytes";
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(qel_peer_field(lines[i], "subuni"), std::to_string(expected[i].universe)) << lines[i];
        EXPECT_EQ(qel_peer_field(lines[i], "net"), "0") << lines[i];
        EXPECT_EQ(qel_peer_field(lines[i], "length"), std::to_string(expected[i].length)) << lines[i];
        EXPECT_EQ(qel_peer_field(lines[i], "protver"), "14") << lines[i];
        EXPECT_EQ(qel_peer_field(lines[i], "data"), expected[i].data) << lines[i];
    }
    EXPECT_EQ(count_logged("Art-Net: a DMX block reaches past universe 255; that part is not sent"), 1u);
    device->queue_block(255, 600, block.data());
    device->process();
    EXPECT_EQ(count_logged("Art-Net: a DMX block reaches past universe 255; that part is not sent"), 1u)
        << "said once";

    // tshark's own Art-Net dissector reads the same packets.
    const std::string fields = run("tshark -r " + pcap +
                                   " -T fields -E separator=, -e artnet.header.opcode -e artnet.output.universe"
                                   " -e artnet.output.length -e artnet.poll_reply.port_nr"
                                   " -e artnet.poll_reply.swout_1 2>/dev/null");
    EXPECT_EQ(fields, "0x2100,,,6454,0x02\n"
                      "0x5000,3,512,,\n0x5000,4,512,,\n0x5000,5,76,,\n"
                      "0x5000,3,512,,\n0x5000,4,2,,\n0x5000,255,512,,\n");
}

TEST_F(ArtNet, BlocksQueuedWithoutANodeAreReleasedUnsent)
{
    // The default interface address is on no interface of this machine.
    config->set_string(qel_dmx_settings::artnet_path, qel_dmx_settings::network_interface, "2.0.0.2");
    qel_artnet_peer peer(peer_address, {"ready", "expect:1:1"});
    ASSERT_EQ(peer.read_line(), "ready");
    make_device();
    EXPECT_FALSE(device->artnet_running());
    EXPECT_TRUE(logged("Unable to open artnet interface: (ArtNet) no network interface has the address 2.0.0.2"));
    qel_poolref pool;
    const bytes block = counting(1100);
    device->queue_block(3, 1100, block.data());
    const size_t free_before = pool->free_bytes();
    device->process();
    EXPECT_EQ(pool->free_bytes(), free_before + 4096) << "the block's buffer went back to the pool";
    EXPECT_TRUE(qel_peer_lines(peer.lines_until_done(), "dmx").empty());
}

TEST_F(ArtNet, OnlyAllowedSourcesAreHeard)
{
    struct source_case {
        const char* allowed;
        bool heard;
    };
    const source_case cases[] = {
        {"", true}, {"127.0.0.2", true}, {"127.0.0.0/30", true}, {"10.0.0.1, 127.0.0.2/32", true},
        {"127.0.0.3", false}, {"127.0.0.4/30", false}, {"nonsense", false},
    };
    uint8_t value = 0;
    for (const source_case& c : cases) {
        config->set_string(qel_dmx_settings::artnet_path, qel_dmx_settings::allowed_sources, c.allowed);
        make_device();
        heard.events.clear();
        value = static_cast<uint8_t>(value + 10);
        char packet[64];
        std::snprintf(packet, sizeof packet, "dmx:127.0.0.1:18:0:%02x00", value);
        // The poll's answer tells that the node has read the ArtDmx before it.
        const auto lines = qel_run_artnet_peer(peer_address, {packet, "poll:127.0.0.1", "expect:1:1"});
        if (c.heard) {
            EXPECT_EQ(qel_peer_lines(lines, "reply").size(), 1u) << c.allowed;
            EXPECT_TRUE(frames_until([&] { return heard_channel(1, value / 255.0f); })) << c.allowed;
        } else {
            EXPECT_TRUE(lines.empty()) << c.allowed << ": not even a poll is answered";
            device->process();
            EXPECT_TRUE(heard.events.empty()) << c.allowed;
        }
        device.reset();
    }
    EXPECT_TRUE(logged("Art-Net: allowed source not understood: nonsense"));
}

// The node on a veth pair in a network namespace of its own, where its
// interface has a broadcast address: the peer's broadcasts reach it. The
// outer test runs this one again inside `unshare -n`, telling it the outer
// namespace so that the inner run can check it is elsewhere.
TEST_F(ArtNet, BroadcastsReachTheNodeInANamespace)
{
    const char* outer = std::getenv("QEL_OUTER_NETNS");
    if (!outer) {
        if (std::system("unshare -n true 2>/dev/null") != 0)
            GTEST_SKIP() << "network namespaces are not allowed here";
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        int status = -1;
        const std::string out = run("unshare -n env QEL_OUTER_NETNS='" + net_namespace() + "' '" + self +
                                        "' --gtest_filter=ArtNet.BroadcastsReachTheNodeInANamespace 2>&1",
                                    &status);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        return;
    }
    // The addresses below are outside loopback: they are used only in a
    // namespace of this test's own, which holds nothing but its veth pair.
    // Anywhere else nothing is made or sent.
    const std::string inner = net_namespace();
    ASSERT_FALSE(inner.empty());
    ASSERT_NE(inner, outer) << "not in a network namespace of its own";
    ASSERT_EQ(std::system("ip link set lo up && ip link add qa0 type veth peer name qa1 && "
                          "ip addr add 10.77.0.1/24 brd + dev qa0 && ip addr add 10.77.0.2/24 brd + dev qa1 && "
                          "ip link set qa0 up && ip link set qa1 up"),
              0);
    namespace k = qel_dmx_settings;
    config->set_string(k::artnet_path, k::network_interface, "10.77.0.1");
    config->set_string(k::artnet_path, k::destination, "");
    make_device();
    ASSERT_TRUE(device->artnet_running());
    // The peer's own socket is bound to its unicast address, so it hears the
    // answer to its poll (sent to the poller) and not the node's broadcast
    // announcement.
    const auto lines =
        qel_run_artnet_peer("10.77.0.2", {"poll:10.77.0.255", "expect:1:10", "dmx:10.77.0.255:18:0:2a00"});
    const auto replies = qel_peer_lines(lines, "reply");
    ASSERT_EQ(replies.size(), 1u) << "the broadcast poll is answered: " << ::testing::PrintToString(lines);
    EXPECT_EQ(qel_peer_field(replies[0], "ip"), "10.77.0.1");
    EXPECT_TRUE(frames_until([&] { return heard_channel(1, 42 / 255.0f); })) << "the broadcast ArtDmx";
}
