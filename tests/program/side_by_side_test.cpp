// What lets program tests run side by side: each brings up an X display of its
// own that answers at once and goes away with its test, however the test
// ends; network tests talk on a loopback address of their own.
#include "support/qel_test_display.h"
#include "support/qel_test_net.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <regex>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using ms = std::chrono::milliseconds;

namespace {
// Whether the process has ended (a zombie nobody reaps counts as ended).
bool process_gone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Waits for an adopted child (see PR_SET_CHILD_SUBREAPER) to end, and reaps it.
bool reaped_within(pid_t pid, ms timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(ms(20));
    }
    return true;
}

bool gone_within(pid_t pid, ms timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!process_gone(pid)) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(ms(20));
    }
    return true;
}
}

TEST(TestDisplay, EachTestHasItsOwnScreenThatAnswersAtOnce)
{
    qel_test_display a, b;
    ASSERT_TRUE(a.start()) << a.error();
    ASSERT_TRUE(b.start()) << b.error();
    EXPECT_NE(a.name(), b.name());
    for (qel_test_display* d : {&a, &b}) {
        // No retry: the display answers as soon as start returns.
        Display* x = XOpenDisplay(d->name().c_str());
        ASSERT_NE(x, nullptr) << d->name();
        EXPECT_EQ(DisplayWidth(x, 0), 1920);
        EXPECT_EQ(DisplayHeight(x, 0), 1200);
        EXPECT_EQ(DefaultDepth(x, 0), 24);
        XCloseDisplay(x);
    }
}

TEST(TestDisplay, TheServerEndsHoweverItsTestEnds)
{
    {
        qel_test_display d;
        ASSERT_TRUE(d.start()) << d.error();
        const pid_t server = d.pid();
        d.stop();
        EXPECT_TRUE(gone_within(server, ms(1000))) << "stopped";
        EXPECT_FALSE(d.running());
    }
    {
        pid_t server = -1;
        {
            qel_test_display d;
            ASSERT_TRUE(d.start()) << d.error();
            server = d.pid();
        }
        EXPECT_TRUE(gone_within(server, ms(1000))) << "left its scope";
    }
    {
        // A test process that is killed runs no destructor. This process
        // adopts the orphaned server, to see it end and reap it.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            qel_test_display d;
            const pid_t started = d.start() ? d.pid() : -1;
            if (write(fds[1], &started, sizeof started) != sizeof started)
                _exit(1);
            raise(SIGKILL);
        }
        close(fds[1]);
        pid_t server = -1;
        ASSERT_EQ(read(fds[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_GT(server, 0);
        EXPECT_TRUE(reaped_within(server, ms(10000))) << "its test process was killed";
    }
}

TEST(TestLoopback, EachProcessTalksOnItsOwnAddressThroughAFreePort)
{
    const std::string address = qel_test_loopback_address();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(address, m, std::regex("127\\.0\\.0\\.(\\d+)"))) << address;
    EXPECT_GE(std::stoi(m[1]), 2);
    EXPECT_LE(std::stoi(m[1]), 254);

    for (bool udp : {true, false}) {
        const qel_test_endpoint e = qel_test_free_port(udp);
        EXPECT_EQ(e.address, address);
        ASSERT_GT(e.port, 0) << (udp ? "udp" : "tcp");
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(e.port));
        inet_pton(AF_INET, e.address.c_str(), &a.sin_addr);
        const int fd = socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << (udp ? "udp " : "tcp ") << e.port;
        if (udp) {
            // A datagram to the endpoint arrives there.
            const int out = socket(AF_INET, SOCK_DGRAM, 0);
            ASSERT_GE(out, 0);
            EXPECT_EQ(sendto(out, "ping", 4, 0, reinterpret_cast<sockaddr*>(&a), sizeof a), 4);
            char buf[8] = {};
            timeval wait{2, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            EXPECT_EQ(recv(fd, buf, sizeof buf, 0), 4);
            EXPECT_EQ(std::string(buf, 4), "ping");
            close(out);
        }
        close(fd);
    }
}
