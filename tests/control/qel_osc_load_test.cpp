// The OSC controller under load from senders: one poll does a bounded share
// of the queue (in messages and in time, stopping inside a bundle when need
// be) and the rest waits in order, and
// telling a sender from this machine keeps no table that grows with the
// number of senders, while agreeing with the kernel's choice of address.
#include "control/qel_osc.h"
#include "core/qel_configstore.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_osc_wire.h"

#include <gtest/gtest.h>
#include <osc/OscOutboundPacketStream.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr uint32_t loopback = 0x7f000001u;

class OscLoad : public ::testing::Test {
protected:
    OscLoad()
    {
        // Dispatch only runs while receiving is on; a port of the kernel's
        // choice on this machine's loopback, though nothing is sent to it.
        config->set_bool("/osc/", "receive", true);
        config->set_int("/osc/receiving/", "address", -1);
        config->set_int("/osc/receiving/", "port", -1);
        qel_osc_room_hooks() = qel_osc_hooks();
        qel_osc_room_hooks().log_remote_line = [this](const std::string& line) {
            lines.push_back(line);
            if (line_cost.count() > 0)
                std::this_thread::sleep_for(line_cost);
        };
    }
    ~OscLoad() override { qel_osc_room_hooks() = qel_osc_hooks(); }

    qel_temp_dir dir;
    qel_chdir_scope cwd{dir.path()};
    qel_configref config;
    std::vector<std::string> lines;
    std::chrono::milliseconds line_cost{0};
};

// What the kernel answers for the local address that reaches the sender (a
// connected UDP socket sends nothing); -2 when it finds no route.
int kernel_vs_self(uint32_t address)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(9);
    sockaddr_in got{};
    socklen_t len = sizeof got;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&got), &len) == 0;
    ::close(fd);
    if (!ok)
        return -2;
    const int32_t d = static_cast<int32_t>(ntohl(got.sin_addr.s_addr) - address);
    return d > 0 ? 1 : (d < 0 ? -1 : 0);
}
}

namespace {
std::string log_line(size_t i)
{
    return qel_osc_message("/qel/log", {qel_osc_string(std::to_string(i))});
}

// A bundle of the lines [first, first + count), depth first: one line, a
// bundle of half the rest holding a bundle of a quarter, then the others.
std::string nested_bundle_of_lines(size_t first, size_t count)
{
    std::vector<char> buffer(1 << 20);
    osc::OutboundPacketStream b(buffer.data(), buffer.size());
    const size_t half = count / 2, quarter = count / 4;
    size_t i = first;
    const auto put = [&](size_t n) {
        for (size_t end = i + n; i < end; ++i)
            qel_osc_put(b, "/qel/log", {qel_osc_string(std::to_string(i))});
    };
    b << osc::BeginBundleImmediate;
    put(1);
    b << osc::BeginBundleImmediate;
    put(half - quarter);
    b << osc::BeginBundleImmediate;
    put(quarter);
    b << osc::EndBundle << osc::EndBundle;
    put(count - 1 - half);
    b << osc::EndBundle;
    return std::string(b.Data(), b.Size());
}
}

TEST_F(OscLoad, APollDoesABoundedShareOfTheQueueAndTheRestFollowsInOrder)
{
    // The same numbered lines, packed one to a datagram or in datagrams of
    // thousands (as many as fit in one), with lone ones between.
    struct packing {
        const char* what;
        std::vector<std::string> datagrams;
        size_t lines;
    };
    std::vector<packing> packings(2);
    packings[0].what = "one message a datagram";
    for (size_t i = 0; i < qel_osc::queue_packet_limit; ++i)
        packings[0].datagrams.push_back(log_line(i));
    packings[0].lines = qel_osc::queue_packet_limit;
    packings[1].what = "bundles of thousands nested three deep";
    constexpr size_t per_bundle = 2200;
    for (size_t i = 0; i < 3; ++i) {
        const size_t first = i * (per_bundle + 1);
        packings[1].datagrams.push_back(nested_bundle_of_lines(first, per_bundle));
        packings[1].datagrams.push_back(log_line(first + per_bundle));
    }
    packings[1].lines = 3 * (per_bundle + 1);

    for (const packing& k : packings) {
        SCOPED_TRACE(k.what);
        qel_osc osc;
        lines.clear();
        for (const std::string& d : k.datagrams) {
            ASSERT_LE(d.size(), 65507u) << "larger than a datagram";
            ASSERT_TRUE(osc.enqueue_packet(d.data(), d.size(), loopback, 9000));
        }
        osc.poll();
        EXPECT_GT(lines.size(), 0u);
        EXPECT_LE(lines.size(), qel_osc::poll_message_budget) << "one poll took more than its share";
        for (int polls = 0; polls < 100 && lines.size() < k.lines; ++polls)
            osc.poll();
        ASSERT_EQ(lines.size(), k.lines);
        for (size_t i = 0; i < k.lines; ++i)
            ASSERT_EQ(lines[i], std::to_string(i));
        EXPECT_EQ(osc.waiting_packets(), 0u);
    }
}

// A poll also ends once its time is spent: messages that each take longer
// than a frame's share go one per poll, alone or in a bundle, whose rest
// still counts as waiting.
TEST_F(OscLoad, MessagesThatEachTakeLongerThanAPollsShareGoOnePerPoll)
{
    line_cost = 2 * qel_osc::poll_time_budget;
    const std::string lone = log_line(0);
    const std::string bundle = nested_bundle_of_lines(0, 4);
    const std::vector<std::pair<const char*, std::vector<std::string>>> packings = {
        {"alone", {lone, lone, lone, lone}},
        {"in a bundle", {bundle}},
    };
    for (const auto& [what, datagrams] : packings) {
        SCOPED_TRACE(what);
        qel_osc osc;
        lines.clear();
        for (const std::string& d : datagrams)
            ASSERT_TRUE(osc.enqueue_packet(d.data(), d.size(), loopback, 9000));
        for (size_t polls = 1; polls <= 4; ++polls) {
            osc.poll();
            EXPECT_EQ(lines.size(), polls);
            EXPECT_EQ(osc.waiting_packets(), datagrams.size() > 1 ? 4 - polls : (polls < 4 ? 1u : 0u));
        }
    }
}

TEST_F(OscLoad, SendersAreToldFromThisMachineWithoutATableThatGrowsWithThem)
{
    config->set_bool("/osc/", "receive", false);  // listening on any address
    qel_osc osc;
    // Every interface's own address is this machine; the others compare
    // with the address the kernel would reach them through.
    // (Beyond loopback only documentation ranges; connecting a UDP socket,
    // as the kernel's answer needs, sends nothing.)
    std::vector<uint32_t> probes = {loopback, 0x7f000002u, 0x7f0000feu, 0x7f123456u, 0xc6336407u, 0xcb00710au};
    ifaddrs* list = nullptr;
    ASSERT_EQ(::getifaddrs(&list), 0);
    for (const ifaddrs* i = list; i; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP)) {
            const uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
            EXPECT_EQ(osc.sender_vs_self(a), 0) << qel_osc_allowlist::dotted(a);
            probes.push_back(a + 1);
            probes.push_back(a - 1);
        }
    ::freeifaddrs(list);
    for (uint32_t a : probes) {
        const int want = kernel_vs_self(a);
        EXPECT_EQ(osc.sender_vs_self(a), want == -2 ? 1 : want) << qel_osc_allowlist::dotted(a);
    }

    // A sender that makes up a new address for every packet, on this
    // machine's loopback range and beyond every subnet (documentation
    // ranges: nothing is sent there).
    for (uint32_t i = 0; i < 20000; ++i) {
        osc.sender_vs_self(0x7f000000u | (i * 7919u & 0xffffffu));
        osc.sender_vs_self(0xc6120000u | (i & 0x1ffffu));
    }
    EXPECT_LE(osc.sender_cache_size(), qel_osc::sender_cache_limit);
}
