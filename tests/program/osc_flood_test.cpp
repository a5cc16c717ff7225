// The running program flooded over OSC by an admitted sender on loopback
// (127.0.0.2 sends to the program's receive socket on 127.0.0.1): made-up
// addresses, preview requests, and half a minute of ten thousand messages a
// second mixed with malformed datagrams, and datagrams of thousands of
// arguments or of messages each. The frames go on (the live sign, due once a second, keeps
// coming while the flood lasts), the program answers right after it, and
// its memory returns to where it was.
#include "support/qel_test_osc.h"
#include "support/qel_test_osc_wire.h"
#include "support/qel_test_program.h"
#include "support/qel_test_time.h"

#include <gtest/gtest.h>
#include <osc/OscOutboundPacketStream.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using ms = std::chrono::milliseconds;
using setting = qel_test_program::setting;
using steady = std::chrono::steady_clock;

namespace {
const std::string local = "127.0.0.1";
const std::string other_machine = "127.0.0.2";
const std::string local_as_int = "2130706433";

struct osc_ports {
    int receive = qel_test_free_udp_port_any();
    int reply = qel_test_free_udp_port_any();
    bool ok() const { return receive > 0 && reply > 0; }
};

// Receiving on 127.0.0.1, replies (and with them the live sign) to the
// reply port; every other endpoint on loopback too, and no mirroring.
std::vector<setting> flood_settings(const osc_ports& ports)
{
    std::vector<setting> s = qel_test_program::quiet_settings();
    s.push_back({"/osc/receiving/", "address", local_as_int});
    s.push_back({"/osc/receiving/", "port", std::to_string(ports.receive)});
    for (const char* path : {"/osc/sending/", "/osc/sendingreply/", "/osc/broadcast/"})
        s.push_back({path, "address", local});
    s.push_back({"/osc/sendingreply/", "port", std::to_string(ports.reply)});
    s.push_back({"/osc/", "receive", "1"});
    s.push_back({"/osc/", "send", "0"});
    s.push_back({"/osc/", "sendingreply", "1"});
    return s;
}

// Sends made datagrams from 127.0.0.2 to the program at a steady rate until
// stopped.
class flood {
public:
    using maker = std::function<std::string(uint64_t i)>;
    flood(int port, int per_second, maker make) : port_(port), per_second_(per_second), make_(std::move(make))
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        me.sin_addr.s_addr = htonl(qel_ipv4_host_order(other_machine));
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0)
            return;
        int big = 4 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
        thread_ = std::thread([this] { run(); });
    }
    ~flood()
    {
        stop();
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool running() const { return thread_.joinable(); }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    uint64_t sent() const { return sent_; }

private:
    void run()
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(qel_ipv4_host_order(local));
        to.sin_port = htons(static_cast<uint16_t>(port_));
        // In steps of 10 ms: each step sends its share, then waits.
        const auto step = ms(10);
        const uint64_t per_step = std::max(1, per_second_ / 100);
        auto next = steady::now();
        uint64_t i = 0;
        while (!stop_) {
            for (uint64_t k = 0; k < per_step; ++k, ++i) {
                const std::string bytes = make_(i);
                if (::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
                    ++sent_;
            }
            next += step;
            std::this_thread::sleep_until(next);
        }
    }

    int port_;
    int per_second_;
    maker make_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sent_{0};
    std::thread thread_;
};

size_t livesigns(const qel_oscdump& replies)
{
    size_t n = 0;
    for (const qel_osc_dumped& m : replies.messages_to("/qel/reply"))
        n += !m.args.empty() && m.args[0] == "livesign";
    return n;
}

// Waits (bounded) for `more` live signs after those seen so far.
bool more_livesigns(const qel_oscdump& replies, size_t more, ms timeout)
{
    const size_t from = livesigns(replies);
    return replies.wait_for([&](const auto&) { return livesigns(replies) >= from + more; }, timeout);
}

// Sends "/qel/sync" with the message id and waits (bounded) for its reply.
// With resend_every, the request goes again at that pace until answered, as
// a client does when a datagram may be lost: a queue still full when a flood
// ends drops it like any other datagram past its bounds.
bool sync_answered(const qel_oscdump& replies, int port, const std::string& id, ms timeout, ms resend_every = ms(0))
{
    const size_t from = replies.messages().size();
    const auto answered = [&](const auto& m) {
        for (size_t i = from; i < m.size(); ++i)
            if (m[i].address == "/qel/reply" && !m[i].args.empty() && m[i].args[0] == id)
                return true;
        return false;
    };
    // The waits stretch with the build's time scale, the resending's whole
    // time too.
    const int scale = qel_test_time_scale();
    const auto until = steady::now() + timeout * scale;
    do {
        if (!qel_oscsend(local, port, "/qel/sync", "sf", {id, "1000"}))
            return false;
        if (resend_every.count() == 0)
            return replies.wait_for(answered, timeout);
        const ms left = std::chrono::duration_cast<ms>(until - steady::now()) / scale;
        if (replies.wait_for(answered, std::min(resend_every, left)))
            return true;
    } while (steady::now() < until);
    return false;
}

void start_program(qel_test_program& p, const std::vector<setting>& settings, const qel_oscdump& replies)
{
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
    ASSERT_TRUE(more_livesigns(replies, 1, ms(60000))) << "no live sign at all:\n" << p.output();
}

// The program's resident memory in kB; 0 when it cannot be read.
long rss_kb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// The lowest of a few readings a little apart, so a passing peak does not
// count.
long settled_rss_kb(pid_t pid)
{
    long low = 0;
    for (int i = 0; i < 5; ++i) {
        const long now = rss_kb(pid);
        low = i == 0 ? now : std::min(low, now);
        std::this_thread::sleep_for(ms(400));
    }
    return low;
}

std::string hex_bytes(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Malformed datagrams of the kinds a careless or hostile peer sends.
std::vector<std::string> malformed_kinds()
{
    std::vector<std::string> kinds = {
        std::string("/qel/track/1", 12),                          // no terminator, no type tags
        std::string("/qel/track/1\0\0\0\0,f\0\0", 20),            // a float promised, none there
        std::string("/qel\0\0\0\0,s\0\0abcd", 14),               // a string that runs off the end
        std::string("#bundle\0", 8),                             // a bundle without its time tag
        std::string("#bundle\0\0\0\0\0\0\0\0\1\0\0\0\x40", 20),  // an element larger than the rest
        hex_bytes("2f71656c2f74726163b62f31000000002c6600003f000000"),      // an address that is not UTF-8
        std::string(3, '\xff'),                                  // not four-byte aligned
        // The two that once stopped or crashed the program: a bundle element
        // of size -4, and type tags promising blobs that are not there.
        hex_bytes("2362756e646c65000000000000000001fffffffc"),
        hex_bytes("2f7163002c626200"),
    };
    return kinds;
}
}

// Every flood test: the program started with receiving on and replies
// going to a listener of the test's own.
class OscFlood : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ports.ok());
        ASSERT_TRUE(replies.ready());
        ASSERT_NO_FATAL_FAILURE(start_program(p, flood_settings(ports), replies));
    }

    osc_ports ports;
    qel_oscdump replies{ports.reply};
    qel_test_program p;
};

TEST_F(OscFlood, MadeUpAddressesByTheThousandLeaveTheFramesRunning)
{
    // Every datagram names an address never seen before, long enough that
    // each costs the lookup and the log limiter something.
    const std::string tail(2000, 'x');
    flood f(ports.receive, 20000, [&](uint64_t i) {
        return qel_osc_message("/qel/nothing/" + std::to_string(i) + "/" + tail, {qel_osc_float(1)});
    });
    ASSERT_TRUE(f.running());
    const bool alive = more_livesigns(replies, 3, ms(15000));
    f.stop();
    EXPECT_TRUE(alive) << "the frames stood still under the flood (" << f.sent() << " sent)";
    EXPECT_TRUE(more_livesigns(replies, 1, ms(20000))) << "no live sign after the flood";
    // Each address is new, yet the log takes a bounded number of lines per
    // ten seconds (the flood lasts two such intervals at most).
    EXPECT_LE(qel_occurrences(p.output(), "could not resolve /qel/nothing/"), 200u);
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output().substr(p.output().size() > 6000 ? p.output().size() - 6000 : 0);
}

TEST_F(OscFlood, PreviewRequestsNameTheirAddressAndAFloodOfThemLeavesTheFramesRunning)
{
    // A request through an alias is answered with the alias, so the client
    // can tell which of its requests this is.
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/track/active", "ss", {"MSGID5", "preview"}));
    std::vector<qel_osc_dumped> answer;
    ASSERT_TRUE(replies.wait_for(
        [&](const auto&) {
            answer.clear();
            for (const qel_osc_dumped& m : replies.messages_to("/qel/reply"))
                if (!m.args.empty() && m.args[0] == "MSGID5")
                    answer.push_back(m);
            return !answer.empty();
        },
        ms(20000)))
        << replies.text() << p.output();
    ASSERT_EQ(answer[0].types, "sstb") << answer[0].line;
    EXPECT_EQ(answer[0].args[1], "/qel/track/active") << answer[0].line;

    // A thousand requests a second, to the render output and a track.
    flood f(ports.receive, 1000, [](uint64_t i) {
        return qel_osc_message(i % 2 ? "/qel/render" : "/qel/track/1",
                               {qel_osc_string("MSGID" + std::to_string(i)), qel_osc_string("preview")});
    });
    ASSERT_TRUE(f.running());
    const bool alive = more_livesigns(replies, 3, ms(20000));
    f.stop();
    EXPECT_TRUE(alive) << "the frames stood still under preview requests (" << f.sent() << " sent)";
    EXPECT_TRUE(more_livesigns(replies, 1, ms(20000))) << "no live sign after the flood";
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output().substr(p.output().size() > 6000 ? p.output().size() - 6000 : 0);
}

TEST_F(OscFlood, HalfAMinuteOfTenThousandMessagesASecondLeavesItAnsweringWithItsMemoryBack)
{
    // The program's memory grows for a while after start (drivers, the
    // first frames, the shipped show's clips), slowly on a busy machine: the
    // flood starts once frames have been flowing for a while and the memory
    // stood still over two readings in a row.
    ASSERT_TRUE(more_livesigns(replies, 5, ms(60000))) << "the frames do not flow:\n" << p.output();
    long before_kb = settled_rss_kb(p.pid());
    int still_in_a_row = 0;
    for (int i = 0; i < 20 && still_in_a_row < 2; ++i) {
        const long again = settled_rss_kb(p.pid());
        still_in_a_row = std::abs(again - before_kb) < 1024 ? still_in_a_row + 1 : 0;
        before_kb = again;
    }
    ASSERT_GT(before_kb, 0);

    // Valid messages to the tracks, the crossfader and the render output's
    // controls, in bundles and alone, with one malformed datagram in fifty.
    const std::vector<std::string> bad = malformed_kinds();
    const char* const targets[] = {"/qel/track/1", "/qel/track/2", "/qel/trackmanager", "/qel/render/opacity",
                                   "/qel/track/active"};
    flood f(ports.receive, 10000, [&](uint64_t i) {
        if (i % 50 == 49)
            return bad[(i / 50) % bad.size()];
        const float v = static_cast<float>(i % 1000) / 1000.0f;
        return qel_osc_message(targets[i % 5], {qel_osc_float(v)});
    });
    ASSERT_TRUE(f.running());
    const auto flood_start = steady::now();
    long peak_kb = 0;
    size_t signs_during = 0;
    const size_t signs_before = livesigns(replies);
    while (steady::now() - flood_start < std::chrono::seconds(30) && p.running()) {
        std::this_thread::sleep_for(ms(1000));
        peak_kb = std::max(peak_kb, rss_kb(p.pid()));
    }
    f.stop();
    const auto flood_end = steady::now();
    signs_during = livesigns(replies) - signs_before;
    ASSERT_TRUE(p.running()) << p.output();

    // It answers a request right after the flood. The request waits behind
    // what the bounded queue still holds, drained a few milliseconds a frame.
    // Under the thread checker each message costs so much more that the
    // drain takes longer than any wait here (no answer in 320 s, though the
    // frames and live signs ran on): that build checks the flood's threads,
    // the others its answer.
    const bool answered = sync_answered(replies, ports.receive, "MSGID9", ms(20000));
    const double answer_s = std::chrono::duration<double>(steady::now() - flood_end).count();
#if !defined(__SANITIZE_THREAD__)
    EXPECT_TRUE(answered) << "no answer after the flood";
#endif

    std::this_thread::sleep_for(ms(3000));
    const long after_kb = settled_rss_kb(p.pid());
    const double seconds = std::chrono::duration<double>(flood_end - flood_start).count();
    std::printf("flood: %llu datagrams in %.1f s (%.0f a second), %zu live signs during it; answered %.2f s after "
                "it; RSS %ld kB before, %ld kB peak, %ld kB after\n",
                static_cast<unsigned long long>(f.sent()), seconds, f.sent() / seconds, signs_during, answer_s,
                before_kb, peak_kb, after_kb);
    EXPECT_GE(signs_during, 10u) << "the frames stood still during the flood";
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine, so the resident size
    // of a sanitizer build does not come back; its leak checker watches
    // instead.
    (void)after_kb;
#else
    EXPECT_LE(after_kb, before_kb + 10 * 1024) << "memory taken by the flood stays";
#endif
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

// Floods of large datagrams, five seconds each: a command sent right after
// one is answered within a few frames' work, not after a backlog of many
// seconds. One row holds thousands of arguments in a datagram (one message
// of 12,000 floats, or a bundle of 40 messages of 250); another thousands
// of messages (a bundle of 2,030 messages of one float, 65 kB), whose
// dispatch a frame cannot take whole; the last a patch for a track whose
// elements nest as deep as 32 kB of text can (10,800 levels), which the
// XML parser alone would take most of a second over, each.
TEST_F(OscFlood, ACommandAfterAFloodOfLargeDatagramsIsAnsweredSoonAfterIt)
{
    const auto bundle_of = [](int messages, int floats) {
        std::vector<char> buffer(65536);
        osc::OutboundPacketStream b(buffer.data(), buffer.size());
        b << osc::BeginBundleImmediate;
        for (int i = 0; i < messages; ++i)
            qel_osc_put(b, "/qel/render/opacity", std::vector<qel_osc_arg>(floats, qel_osc_float(0.5f)));
        b << osc::EndBundle;
        return std::string(b.Data(), b.Size());
    };
    std::string nested = "<QelvarothPatch_V2_0><Track>";
    for (int i = 0; i < 10800; ++i)
        nested += "<a>";
    const std::string deep_patch = qel_osc_message("/qel/track/1", {qel_osc_blob(qel_lzf_compress(nested))});
    struct flood_row {
        const char* what;
        std::vector<std::string> datagrams;  // sent in turn
        int per_second;
        // The request goes again until answered: this flood outpaces any
        // frame's share, so the queue is full when it ends.
        bool resend;
    };
    const std::vector<flood_row> rows = {
        {"many arguments",
         {qel_osc_message("/qel/render/opacity", std::vector<qel_osc_arg>(12000, qel_osc_float(0.5f))),
          bundle_of(40, 250)},
         1800,
         false},
        {"bundles of many messages", {bundle_of(2030, 1)}, 100, true},
        {"deeply nested patches", {deep_patch}, 100, true},
    };
    auto deep_start = steady::now();
    for (size_t r = 0; r < rows.size(); ++r) {
        const flood_row& row = rows[r];
        if (&row == &rows.back())
            deep_start = steady::now();
        size_t largest = 0;
        for (const std::string& d : row.datagrams)
            largest = std::max(largest, d.size());
        ASSERT_LE(largest, 65507u) << row.what << " do not fit in a datagram";
        flood f(ports.receive, row.per_second, [&](uint64_t i) { return row.datagrams[i % row.datagrams.size()]; });
        ASSERT_TRUE(f.running()) << row.what;
        std::this_thread::sleep_for(ms(5000));
        f.stop();
        const auto flood_end = steady::now();
        ASSERT_TRUE(p.running()) << row.what << "\n" << p.output();

        // Bounded, not timed: a backlog held it back for ten seconds and
        // more, a few frames' work takes well under one.
        const std::string id = "MSGID" + std::to_string(11 + r);
        const bool answered = sync_answered(replies, ports.receive, id, ms(5000), row.resend ? ms(100) : ms(0));
        const double answer_s = std::chrono::duration<double>(steady::now() - flood_end).count();
        std::printf("flood of %s: %llu datagrams of at most %zu bytes in 5 s; %s %.2f s after it\n", row.what,
                    static_cast<unsigned long long>(f.sent()), largest,
                    answered ? "answered" : "no answer", answer_s);
        EXPECT_TRUE(answered) << "no answer within 5 s of the end of the flood of " << row.what;
    }
    // The refused patches are told in the log, one line in ten seconds: one
    // for the five seconds of the flood, more only where a slow build takes
    // longer over them.
    const std::string told = "OSC: a received patch was left out: its elements nest more than 256 levels deep";
    EXPECT_TRUE(p.wait_for_output(told, ms(10000))) << p.output();
    const double deep_s = std::chrono::duration<double>(steady::now() - deep_start).count();
    const size_t lines = qel_occurrences(p.output(), told);
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 1 + static_cast<size_t>(deep_s / 10.0)) << "in " << deep_s << " s";
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output().substr(p.output().size() > 6000 ? p.output().size() - 6000 : 0);
}
