// The OSC controller's sending sockets: every kind of sending may reach a
// broadcast address, and host names are looked up beside the sender, never
// in its way: a slow lookup holds up neither the send that asked for it nor
// sends to other endpoints, and a failed one is remembered.
#include "control/qel_osc.h"
#include "control/qel_osc_sockets.h"
#include "core/qel_configstore.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_log.h"
#include "support/qel_test_net.h"
#include "support/qel_test_osc_wire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {
// The socket of this process connected to address:port; -1 when none.
int socket_connected_to(const std::string& address, int port)
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int found = -1;
    while (dirent* e = ::readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        if (e->d_name[0] == '.' || fd == ::dirfd(dir))
            continue;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET)
            continue;
        if (ntohs(peer.sin_port) == port && ntohl(peer.sin_addr.s_addr) == qel_ipv4_host_order(address)) {
            found = fd;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

bool broadcast_allowed(int fd)
{
    int on = 0;
    socklen_t len = sizeof on;
    return ::getsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, &len) == 0 && on != 0;
}

template <class Cond>
bool wait_until(Cond cond, std::chrono::milliseconds timeout = 5000ms)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}
}

TEST(OscSockets, EverySendingSocketMayReachABroadcastAddress)
{
    // Replies, mirroring and broadcasts each go to a peer of their own on
    // this process's loopback address; the socket that reached each one must
    // carry the broadcast permission, as a subnet preset needs it.
    qel_temp_dir dir;
    qel_chdir_scope cwd(dir.path());
    qel_configref config;
    const std::string own = qel_test_loopback_address();
    qel_udp_peer reply(own), sending(own), broadcast(own);
    config->set_string("/osc/sendingreply/", "address", own);
    config->set_int("/osc/sendingreply/", "port", reply.port());
    config->set_string("/osc/sending/", "address", own);
    config->set_int("/osc/sending/", "port", sending.port());
    config->set_string("/osc/broadcast/", "address", own);
    config->set_int("/osc/receiving/", "port", broadcast.port());
    config->set_bool("/osc/", "sendingreply", true);
    qel_osc osc;
    const std::string packet = qel_osc_message("/qel/reply", {qel_osc_string("x")});
    struct kind {
        const char* name;
        std::function<bool()> send;
        qel_udp_peer& peer;
    };
    const kind kinds[] = {
        {"reply", [&] { return osc.send_reply(packet); }, reply},
        {"sending", [&] { return osc.send_to_sending(packet); }, sending},
        {"broadcast", [&] { return osc.send_broadcast(packet); }, broadcast},
    };
    for (const kind& k : kinds) {
        ASSERT_TRUE(k.send()) << k.name;
        EXPECT_TRUE(k.peer.receive()) << k.name;
        const int fd = socket_connected_to(own, k.peer.port());
        ASSERT_GE(fd, 0) << k.name;
        EXPECT_TRUE(broadcast_allowed(fd)) << k.name;
    }
}

TEST(OscSockets, HostNamesAreLookedUpBesideTheSenderAndFailuresAreRemembered)
{
    qel_capture_log log;
    wxLog* previous = wxLog::SetActiveTarget(&log);
    const std::string own = qel_test_loopback_address();
    qel_udp_peer peer(own), other(own);
    const std::string packet = qel_osc_message("/qel/reply", {qel_osc_string("x")});

    // A name server that answers "slow.test" only when the test says so, and
    // never knows "nowhere.test".
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    std::atomic<int> slow_asked{0}, nowhere_asked{0};
    bool released = false;
    const auto release = [&] {
        if (!released)
            answer.set_value();
        released = true;
    };
    {
        qel_osc_sockets sockets;
        sockets.set_lookup([&, answered, own](const std::string& host, uint32_t& address) {
            if (host == "slow.test") {
                ++slow_asked;
                answered.wait();
                address = qel_ipv4_host_order(own);
                return true;
            }
            ++nowhere_asked;
            return false;
        });

        // The first send to the name does not wait for its lookup.
        auto first = std::async(std::launch::async, [&] { return sockets.send(packet, "slow.test", peer.port()); });
        if (first.wait_for(5s) != std::future_status::ready) {
            release();
            first.wait();
            FAIL() << "the send waited for the host lookup";
        }
        EXPECT_FALSE(first.get()) << "nothing can go before the name is known";
        ASSERT_TRUE(wait_until([&] { return slow_asked == 1; }));
        // While the lookup hangs, other endpoints still send, so it holds no
        // lock they need; asking again starts no second lookup.
        auto meanwhile = std::async(std::launch::async, [&] {
            const bool to_dotted = sockets.send(packet, own + " (this machine)", other.port());
            const bool again = sockets.send(packet, "slow.test", peer.port());
            return to_dotted && !again;
        });
        if (meanwhile.wait_for(5s) != std::future_status::ready) {
            release();
            meanwhile.wait();
            FAIL() << "a send waited while a host lookup hung";
        }
        EXPECT_TRUE(meanwhile.get());
        EXPECT_TRUE(other.receive());
        EXPECT_EQ(slow_asked, 1);

        // Once the answer is in, the name sends.
        release();
        EXPECT_TRUE(wait_until([&] { return sockets.send(packet, "slow.test", peer.port()); }));
        EXPECT_TRUE(peer.receive());
        EXPECT_EQ(slow_asked, 1) << "a known name is not looked up again";

        // A name that does not resolve sends nothing, is asked once and said
        // once.
        ASSERT_TRUE(wait_until([&] {
            sockets.send(packet, "nowhere.test", peer.port());
            for (const std::string& l : log.lines)
                if (l.find("nowhere.test") != std::string::npos)
                    return true;
            return false;
        }));
        for (int i = 0; i < 20; ++i)
            EXPECT_FALSE(sockets.send(packet, "nowhere.test", peer.port()));
        EXPECT_EQ(nowhere_asked, 1);
        size_t said = 0;
        for (const std::string& l : log.lines)
            said += l.find("nowhere.test") != std::string::npos;
        EXPECT_EQ(said, 1u);
    }
    release();
    wxLog::SetActiveTarget(previous);
}
