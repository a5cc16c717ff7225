// What a SETUP refused at a full session table costs the RTSP responder,
// against OPTIONS. The table holds 4096 sessions, 16 for each of 256
// addresses, every one named again since its SETUP (players'), so nothing
// may be given and every new address's SETUP gets 453.
//
// Reported:
//   service      the protocol alone: refused SETUPs and OPTIONS answered in
//                alternating blocks of 2000; microseconds per answer,
//                answers per second and setup / options (goal about 1)
//   responder    over loopback sockets, the responder as shipped (128
//                places, 4096 sessions): 100 connections of new addresses
//                each keep 60 requests on their way for 3 s, SETUPs then
//                OPTIONS, twice; answers per second and their ratio, and
//                how late a player's keep-alive, asked every 100 ms on a
//                connection of its own, is answered under each flood
//                (median and worst, ms; goal well under 1 s)
//   build/bench/bench_rtsp_refusal
#include "platform/qel_rtsp_responder.h"
#include "support/qel_test_net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {
using steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int holders = 256;  // addresses holding the table
constexpr int flooding = 100;
constexpr int in_flight = 60;
constexpr auto phase = 3s;

// A catalog with one fixed stream. setup_request names the same qelstream_1, so the two strings
// must change together; for another name the lookup yields nullopt.
class one_stream : public qel_rtsp_catalog {
public:
    std::optional<qel_rtsp_stream> find_stream(const std::string& name) override
    {
        if (name != "qelstream_1")
            return std::nullopt;
        qel_rtsp_stream s;
        s.sdp = "v=0\r\ns=qelstream_1\r\nm=video 8888 RTP/AVP 32\r\n";
        s.destination = "239.255.42.42";
        s.rtp_port = 8888;
        s.ttl = 7;
        return s;
    }
};

std::string holder(int n)
{
    return "127.66." + std::to_string(n / 256) + "." + std::to_string(n % 256);
}

// Carries no Session header, so each one asks for a new session instead of naming one already
// held.
std::string setup_request(int cseq)
{
    return "SETUP rtsp://h/qelstream_1/track1 RTSP/1.0\r\nCSeq: " + std::to_string(cseq) +
           "\r\nTransport: RTP/AVP;multicast\r\n\r\n";
}

std::string options_request(int cseq)
{
    return "OPTIONS * RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n\r\n";
}

// The CSeq is fixed because exchange pairs answers with requests by count and order, not by
// number.
std::string keepalive_request(const std::string& session)
{
    return "GET_PARAMETER * RTSP/1.0\r\nCSeq: 9\r\nSession: " + session + "\r\n\r\n";
}

// Cuts the id out of an answer's Session header, stopping at a parameter or the line's end:
// "Session: 12ab;timeout=60" gives "12ab". Without the header the result is empty.
std::string session_of(const std::string& answer)
{
    const size_t at = answer.find("\r\nSession: ");
    if (at == std::string::npos)
        return {};
    // 11 is the length of the searched text: two for the line break, nine for "Session: ".
    const size_t start = at + 11;
    return answer.substr(start, answer.find_first_of(";\r", start) - start);
}

// Expects one complete request. The outcome and the used length are dropped, so a malformed text
// would go unnoticed here.
qel_rtsp_request parse(const std::string& text)
{
    qel_rtsp_request r;
    size_t used = 0;
    qel_rtsp_parse_request(text.data(), text.size(), &r, &used);
    return r;
}

double seconds_since(steady::time_point start)
{
    return std::chrono::duration<double>(steady::now() - start).count();
}

// The protocol alone.
void bench_service()
{
    one_stream catalog;
    qel_rtsp_service service(catalog, "rtsp://127.0.0.1:9000/");
    // The service takes the time as an argument, so the run uses a made-up clock: the table is
    // filled at t0 and tested at t0 + 1 s, however long the blocks really take.
    const auto t0 = steady::time_point{} + 1000s;
    const auto setup = parse(setup_request(1));
    for (int a = 0; a < holders; ++a) {
        for (size_t i = 0; i < qel_rtsp_service::max_sessions_per_source; ++i) {
            const std::string id = session_of(service.respond(setup, holder(a), t0).text);
            // Naming the session from the same address right after its SETUP is what marks it as a
            // player's; the refusals measured below depend on that.
            service.respond(parse(keepalive_request(id)), holder(a), t0);
        }
    }
    const auto options = parse(options_request(2));
    const auto now = t0 + 1s;
    constexpr int block = 2000;
    // Times one block of an already parsed request, so parsing is not in the figure. Building the
    // address string and checking the status are, equally for both kinds. The 200 addresses take
    // turns, each asking 10 times in a block of 2000.
    auto time_block = [&](const qel_rtsp_request& request) {
        int refused = 0;
        const auto start = steady::now();
        for (int i = 0; i < block; ++i) {
            const auto a = service.respond(request, "127.77.0." + std::to_string(i % 200), now);
            // "RTSP/1.0 " takes nine characters, so the status code stands at 9 to 11. An answer
            // shorter than nine would make compare throw.
            refused += a.text.compare(9, 3, "453") == 0 ? 1 : 0;
        }
        return std::make_pair(seconds_since(start), refused);
    };
    double setup_s = 0, options_s = 0;
    int refused = 0;
    for (int round = 0; round < 5; ++round) {
        const auto s = time_block(setup);
        setup_s += s.first;
        refused += s.second;
        options_s += time_block(options).first;
    }
    // The 5.0 must match the number of rounds above: 10000 answers of each kind, so 0.05 s in
    // total would print as 5 us and 200000/s.
    const double n = 5.0 * block;
    std::printf("service   %zu sessions: refused SETUP %.2f us (%.0f/s), OPTIONS %.2f us (%.0f/s), setup/options "
                "%.2f; %d of %.0f SETUPs refused\n",
                service.session_count(), 1e6 * setup_s / n, n / setup_s, 1e6 * options_s / n, n / options_s,
                setup_s / options_s, refused, n);
}

// Opens a TCP connection whose peer sees the given source address, which is how one machine plays
// hundreds of clients. The caller owns the descriptor; -1 means that binding or connecting failed.
int connect_from(const std::string& source, const std::string& address, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &a.sin_addr);
    // The port is still 0 here, so the kernel picks a free one; the same structure is then
    // refilled with the destination.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    // Bounds each blocking recv in exchange to 10 s, so a missing answer ends in a failure, not a
    // hang. The flood reads with MSG_DONTWAIT and is not affected.
    timeval t{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    return fd;
}

// Sends the text and reads `count` answers (none with a body); empty when
// they did not all come.
std::vector<std::string> exchange(int fd, const std::string& text, size_t count)
{
    if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
        return {};
    std::vector<std::string> answers;
    std::string in;
    while (answers.size() < count) {
        size_t end;
        // One recv may bring several answers or part of one; whole ones are cut off and the rest
        // waits in `in`. Count must equal the requests sent, or leftover answers would be lost or
        // taken for those of the next call.
        while (answers.size() < count && (end = in.find("\r\n\r\n")) != std::string::npos) {
            answers.push_back(in.substr(0, end + 4));
            in.erase(0, end + 4);
        }
        if (answers.size() == count)
            break;
        char buf[65536];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        // The peer closed, the timeout passed or an error came; the answers gathered so far are
        // dropped too.
        if (n <= 0)
            return {};
        in.append(buf, static_cast<size_t>(n));
    }
    return answers;
}

// Connections of new addresses that each keep `in_flight` requests on their
// way until stopped, on a thread of their own; answers are counted.
struct flood {
    std::vector<int> fds;
    std::atomic<bool> stop{false};
    std::atomic<size_t> answers{0};
    std::thread thread;

    // All connections are made before the thread starts, so fds no longer changes once run reads
    // it. A failed connection stays in the list as -1, which poll skips.
    flood(const std::string& address, int port, int first, bool setups)
    {
        for (int i = 0; i < flooding; ++i)
            fds.push_back(connect_from("127.78." + std::to_string((first + i) / 256) + "." +
                                           std::to_string((first + i) % 256),
                                       address, port));
        thread = std::thread([this, setups] { run(setups); });
    }
    ~flood()
    {
        // The thread must be joined before the descriptors it uses are closed. It sees stop after
        // at most about one 50 ms poll.
        stop = true;
        thread.join();
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }
    void run(bool setups)
    {
        struct line {
            std::string out;
            size_t partial = 0;  // bytes of an answer's end already matched
            // sent counts requests queued in out, not those already written to the socket.
            int sent = 0, answered = 0;
        };
        std::vector<line> lines(fds.size());
        std::vector<pollfd> polled(fds.size());
        while (!stop) {
            for (size_t i = 0; i < fds.size(); ++i) {
                line& l = lines[i];
                // Tops the line up to 60 unanswered requests: the first pass queues 60, and after
                // 5 answers the next pass adds 5.
                while (l.sent - l.answered < in_flight) {
                    ++l.sent;
                    l.out += setups ? setup_request(l.sent) : options_request(l.sent);
                }
                // POLLOUT is asked for only with text waiting; an idle socket is nearly always
                // writable, and poll would return at once each time.
                polled[i] = {fds[i], static_cast<short>(POLLIN | (l.out.empty() ? 0 : POLLOUT)), 0};
            }
            if (poll(polled.data(), polled.size(), 50) <= 0)
                continue;
            for (size_t i = 0; i < fds.size(); ++i) {
                line& l = lines[i];
                if ((polled[i].revents & POLLOUT) && !l.out.empty()) {
                    const ssize_t n = send(fds[i], l.out.data(), l.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                    // A short send leaves the unsent tail in out for the next pass, so requests
                    // never arrive cut or out of order.
                    if (n > 0)
                        l.out.erase(0, static_cast<size_t>(n));
                }
                if (!(polled[i].revents & POLLIN))
                    continue;
                char buf[65536];
                const ssize_t n = recv(fds[i], buf, sizeof buf, MSG_DONTWAIT);
                // The answers have no body: each ends at its blank line.
                static const char end[] = "\r\n\r\n";
                for (ssize_t k = 0; k < n; ++k) {
                    // Matches the blank line byte by byte, and partial carries over when it is
                    // split between two reads. On a mismatch a '\r' may itself begin a new match,
                    // hence 1 and not 0. After a header's line break partial is 2, and the next
                    // header's first letter resets it.
                    l.partial = buf[k] == end[l.partial] ? l.partial + 1 : (buf[k] == '\r' ? 1 : 0);
                    if (l.partial == 4) {
                        l.partial = 0;
                        ++l.answered;
                        ++answers;
                    }
                }
            }
        }
    }
};

struct phase_result {
    double per_second = 0;
    std::vector<double> late_ms;
};

// Runs one flood for the phase while the player's connection asks its keep-alives. The flood lives
// only in this call, so its connections are closed on return.
phase_result run_phase(const std::string& address, int port, int first, bool setups, int player_fd,
                       const std::string& keepalive)
{
    phase_result r;
    flood f(address, port, first, setups);
    std::this_thread::sleep_for(300ms);  // under way
    // Answers from the 300 ms start-up are subtracted, so the rate covers only the time from start
    // on.
    const size_t before = f.answers;
    const auto start = steady::now();
    while (steady::now() - start < phase) {
        const auto asked = steady::now();
        if (exchange(player_fd, keepalive, 1).empty()) {
            // A huge value stands for an answer that never came; it sorts last and so shows up as
            // the worst. The phase ends early, and the rate still divides by the time really
            // spent.
            r.late_ms.push_back(1e9);
            break;
        }
        r.late_ms.push_back(std::chrono::duration<double, std::milli>(steady::now() - asked).count());
        // Counted from the asking, not the answer: after 30 ms the wait is 70 ms, and after 250 ms
        // the next is asked at once.
        std::this_thread::sleep_until(asked + 100ms);
    }
    r.per_second = static_cast<double>(f.answers - before) / seconds_since(start);
    return r;
}

void bench_responder()
{
    one_stream catalog;
    const qel_test_endpoint ep = qel_test_free_port(false);
    qel_rtsp_responder_settings settings;
    settings.address = ep.address;
    settings.port = ep.port;
    settings.host_address = ep.address;
    std::string why;
    auto responder = qel_rtsp_responder::start(settings, catalog, &why);
    if (!responder) {
        std::printf("responder: %s\n", why.c_str());
        return;
    }
    const int port = responder->port();
    // The table: each holder sets its sessions up and names each again.
    std::string player_session;
    for (int a = 0; a < holders; ++a) {
        const int fd = connect_from(holder(a), ep.address, port);
        std::string setups, renewals;
        for (size_t i = 0; i < qel_rtsp_service::max_sessions_per_source; ++i)
            setups += setup_request(static_cast<int>(i) + 1);
        // The 16 SETUPs go out in one send. The sessions have to outlast this connection, since it
        // is closed below and the player names one of them over another.
        const auto set_up = exchange(fd, setups, qel_rtsp_service::max_sessions_per_source);
        for (const std::string& answer : set_up)
            renewals += keepalive_request(session_of(answer));
        // The check for an empty set_up is needed: if the SETUPs failed, no renewals would be sent
        // and 0 == 0 would pass as success.
        const bool renewed = exchange(fd, renewals, set_up.size()).size() == set_up.size() && !set_up.empty();
        close(fd);
        if (!renewed) {
            std::printf("responder: holder %d could not fill its part of the table\n", a);
            return;
        }
        if (a == 0)
            player_session = session_of(set_up.front());
    }
    std::printf("responder %zu sessions held, %d connections each keeping %d requests on their way\n",
                responder->session_count(), flooding, in_flight);
    // Same address as the holder whose session it keeps alive.
    const int player = connect_from(holder(0), ep.address, port);
    const std::string keepalive = keepalive_request(player_session);
    std::vector<double> setup_rates, options_rates;
    for (int round = 0; round < 2; ++round) {
        for (const bool setups : {true, false}) {
            // Each phase gets 100 addresses not used before: first is 0, 100, 200, then 300, the
            // last reaching 127.78.1.143.
            phase_result r = run_phase(ep.address, port, (2 * round + (setups ? 0 : 1)) * flooding, setups,
                                       player, keepalive);
            (setups ? setup_rates : options_rates).push_back(r.per_second);
            std::sort(r.late_ms.begin(), r.late_ms.end());
            std::printf("  %-8s %8.0f answers/s; keep-alive late median %.1f ms, worst %.1f ms (%zu asked)\n",
                        setups ? "SETUP" : "OPTIONS", r.per_second,
                        r.late_ms.empty() ? 0.0 : r.late_ms[r.late_ms.size() / 2],
                        r.late_ms.empty() ? 0.0 : r.late_ms.back(), r.late_ms.size());
            // The flood's connections have gone, and what they left unanswered.
            const auto until = steady::now() + 30s;
            // Only the player's connection may remain before the next flood: 100 old and 100 new
            // ones would not fit into 128 places, and leftover work would count against the next
            // phase. The wait gives up after 30 s.
            while (responder->connection_count() > 1 && steady::now() < until)
                std::this_thread::sleep_for(50ms);
        }
    }
    close(player);
    double s = 0, o = 0;
    for (double v : setup_rates)
        s += v;
    for (double v : options_rates)
        o += v;
    // Each sum holds two rounds, so halves are the means; the ratio needs no halving.
    std::printf("responder refused SETUPs %.0f/s, OPTIONS %.0f/s, setup/options %.2f; %zu sessions held after\n",
                s / 2, o / 2, s / o, responder->session_count());
}

}  // namespace

int main()
{
    bench_service();
    bench_responder();
    return 0;
}
