#include "platform/qel_rtsp_responder.h"
#include "support/qel_test_exact_block.h"
#include "support/qel_test_net.h"
#include "support/qel_test_rtsp_client.h"
#include "support/qel_test_time.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <tuple>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A catalog of fixed streams.
class fake_catalog : public qel_rtsp_catalog {
public:
    std::optional<qel_rtsp_stream> find_stream(const std::string& name) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        looked_up[name] = ++lookups;
        auto it = streams.find(name);
        if (it == streams.end())
            return std::nullopt;
        return it->second;
    }
    void add(const std::string& name, int port)
    {
        std::lock_guard<std::mutex> lock(mutex);
        qel_rtsp_stream s;
        s.sdp = "v=0\r\ns=" + name + "\r\nm=video " + std::to_string(port) + " RTP/AVP 32\r\n";
        s.destination = "127.0.0.9";
        s.rtp_port = port;
        s.ttl = 3;
        streams[name] = s;
    }
    std::mutex mutex;
    std::map<std::string, qel_rtsp_stream> streams;
    // Requests that named a stream (DESCRIBE, SETUP, PLAY), answered or
    // being answered: a count of the responder's work that no wall clock
    // blurs; and for each stream, that count when it was last looked up.
    std::atomic<size_t> lookups{0};
    std::map<std::string, size_t> looked_up;
    size_t last_looked_up(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return looked_up[name];
    }
};

// Client addresses for tests that need several: any address in 127.0.0.0/8
// is this machine's, and the responder tells its clients apart by theirs.
std::string source_address(int n)
{
    return "127.42." + std::to_string(n / 256) + "." + std::to_string(n % 256);
}

qel_rtsp_request parse_one(const std::string& text)
{
    qel_rtsp_request r;
    size_t used = 0;
    EXPECT_EQ(qel_rtsp_parse_request(text.data(), text.size(), &r, &used), qel_rtsp_parse_status::complete) << text;
    return r;
}

int status_of(const std::string& response)
{
    if (response.rfind("RTSP/1.0 ", 0) != 0 || response.size() < 12)
        return -1;
    return std::stoi(response.substr(9, 3));
}

// The value of a header in a response ("" when absent).
std::string header_of(const std::string& response, const std::string& name)
{
    const std::string key = "\r\n" + name + ": ";
    const size_t at = response.find(key);
    if (at == std::string::npos)
        return {};
    const size_t start = at + key.size();
    return response.substr(start, response.find("\r\n", start) - start);
}

// Every wait of a test on a responder ends by this moment (set for each
// test and row, RtspResponder::start): a responder that spins or leaves a
// connection unread fails its test by then, not after a full wait for each
// of the many answers the test asks for.
std::chrono::steady_clock::time_point waits_end = std::chrono::steady_clock::time_point::max();

// `most`, or what is left until waits_end when that is less; 0 once it has
// passed.
std::chrono::milliseconds wait_at_most(std::chrono::milliseconds most)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(waits_end - std::chrono::steady_clock::now());
    return std::max(std::chrono::milliseconds(0), std::min(most, left));
}

// Sets how long the socket's receives wait: `most`, or until waits_end.
// False when the test's time is up.
bool bound_receives(int fd, std::chrono::milliseconds most)
{
    const auto wait = wait_at_most(most);
    if (wait.count() == 0)
        return false;
    timeval t{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    return true;
}

// A client connection from a chosen address, held in whatever state a test
// needs. Every wait is bounded (5 s, and the test's waits_end).
class raw_client {
public:
    raw_client(const std::string& source, const std::string& address, int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &a.sin_addr);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << source;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << source;
    }
    ~raw_client() { close(fd_); }
    raw_client(const raw_client&) = delete;
    raw_client& operator=(const raw_client&) = delete;

    void send_text(const std::string& text) { (void)send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }
    // The status of the next answer; -1 when the connection ended first or
    // no answer came.
    int answer()
    {
        for (;;) {
            const size_t end = input_.find("\r\n\r\n");
            if (end != std::string::npos) {
                const std::string head = input_.substr(0, end + 4);
                const std::string length = header_of(head, "Content-Length");
                const size_t whole = head.size() + (length.empty() ? 0 : std::stoul(length));
                if (input_.size() >= whole) {
                    input_.erase(0, whole);
                    last_head_ = head;
                    return status_of(head);
                }
            }
            if (!bound_receives(fd_, receive_wait)) {
                ended_ = "no answer before the test's time was up";
                return -1;
            }
            char buf[4096];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                ended_ = n == 0                                   ? "closed by the responder"
                         : errno == EAGAIN || errno == EWOULDBLOCK ? "no answer within the wait"
                                                                   : std::string("failed: ") + strerror(errno);
                return -1;
            }
            input_.append(buf, static_cast<size_t>(n));
        }
    }
    // How the last answer that did not come ended (for failure messages).
    const std::string& ended() const { return ended_; }
    int ask(const std::string& request)
    {
        send_text(request);
        return answer();
    }
    // Plays the session the last answer named.
    int play()
    {
        return ask("PLAY rtsp://h/qelstream_1 RTSP/1.0\r\nCSeq: 3\r\nSession: " + session() + "\r\n\r\n");
    }
    // The status line and headers of the last answer.
    const std::string& last_head() const { return last_head_; }
    // The session the last answer named ("" when none).
    std::string session() const
    {
        const std::string s = header_of(last_head_, "Session");
        return s.substr(0, s.find(';'));
    }
    // Whether the responder has ended the connection by now, without
    // waiting; what it sent before is passed over.
    bool gone()
    {
        for (;;) {
            char buf[4096];
            const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                continue;
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        }
    }
    // Whether the responder ended the connection (end of stream or reset);
    // what it sent before is passed over.
    bool closed_by_server()
    {
        for (;;) {
            if (!bound_receives(fd_, receive_wait))
                return false;
            char buf[4096];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return true;
            if (n < 0 && errno != EINTR)
                return false;  // nothing within the wait
        }
    }

private:
    static constexpr std::chrono::milliseconds receive_wait{5000};
    int fd_ = -1;
    std::string input_;
    std::string ended_;
    std::string last_head_;
};

// Connections, one from each of a few addresses, that each keep a number of
// SETUPs on their way on a thread of their own, sending one more as each
// answer comes, until stopped; the answers still owed are then read. Each
// answer must be 453 (a full table) and come in the order of its request.
class setup_flood {
public:
    setup_flood(const std::vector<std::string>& sources, const std::string& address, int port, int in_flight)
        : in_flight_(in_flight)
    {
        for (const std::string& source : sources) {
            line l;
            l.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            inet_pton(AF_INET, source.c_str(), &a.sin_addr);
            EXPECT_EQ(bind(l.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << source;
            a.sin_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET, address.c_str(), &a.sin_addr);
            EXPECT_EQ(connect(l.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << source;
            lines_.push_back(std::move(l));
        }
        setup_ = "SETUP rtsp://" + address + "/qelstream_1/track1 RTSP/1.0\r\nTransport: RTP/AVP;multicast\r\nCSeq: ";
        thread_ = std::thread([this] { run(); });
    }
    ~setup_flood()
    {
        std::string ignored;
        finish(&ignored);
        for (const line& l : lines_)
            close(l.fd);
    }
    setup_flood(const setup_flood&) = delete;
    setup_flood& operator=(const setup_flood&) = delete;

    size_t answers() const { return answers_.load(); }
    // Stops sending and reads every answer still owed (for 10 s after the
    // last, and within the test's time). False when one did not come, was
    // not 453 or came out of order, with what in *why.
    bool finish(std::string* why)
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        *why = error_;
        return error_.empty();
    }

private:
    struct line {
        int fd = -1;
        std::string out, in;
        int sent = 0, answered = 0;
    };
    void fail(const std::string& what)
    {
        if (error_.empty())
            error_ = what;
    }
    void run()
    {
        const auto give_up = [] { return std::min(std::chrono::steady_clock::now() + 10s, waits_end); };
        auto until = give_up();
        std::vector<pollfd> fds(lines_.size());
        for (;;) {
            const bool stopping = stop_.load();
            bool owed = false;
            for (size_t i = 0; i < lines_.size(); ++i) {
                line& l = lines_[i];
                while (!stopping && l.sent - l.answered < in_flight_)
                    l.out += setup_ + std::to_string(++l.sent) + "\r\n\r\n";
                owed = owed || l.answered < l.sent;
                fds[i] = {l.fd, static_cast<short>(POLLIN | (l.out.empty() ? 0 : POLLOUT)), 0};
            }
            if (stopping && (!owed || !error_.empty()))
                return;
            if (std::chrono::steady_clock::now() > until) {
                fail("answers still owed 10 s after the last, or when the test's time was up");
                return;
            }
            if (poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            for (size_t i = 0; i < lines_.size(); ++i) {
                line& l = lines_[i];
                if ((fds[i].revents & POLLOUT) && !l.out.empty()) {
                    const ssize_t n = send(l.fd, l.out.data(), l.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                    if (n > 0)
                        l.out.erase(0, static_cast<size_t>(n));
                }
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buf[65536];
                const ssize_t n = recv(l.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n <= 0) {
                    fail("flooding connection " + std::to_string(i) + " ended");
                    return;
                }
                l.in.append(buf, static_cast<size_t>(n));
                for (size_t end; (end = l.in.find("\r\n\r\n")) != std::string::npos;) {
                    const std::string head = l.in.substr(0, end + 4);
                    l.in.erase(0, end + 4);
                    ++l.answered;
                    ++answers_;
                    if (status_of(head) != 453 || header_of(head, "CSeq") != std::to_string(l.answered))
                        fail("answer " + std::to_string(l.answered) + " of flooding connection " +
                             std::to_string(i) + ": " + head);
                    until = give_up();
                }
            }
        }
    }

    const int in_flight_;
    std::string setup_;
    std::vector<line> lines_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> answers_{0};
    std::string error_;  // the first fault; read once the thread has ended
    std::thread thread_;
};

// Sends `count` OPTIONS (CSeq 1, 2, ...) on one connection from `source`,
// as fast as the responder takes them, and reads the answers: as they come,
// or with `pause`, only once the responder has taken no request for a
// second (every buffer between the two full, and its own queue of answers;
// a responder held up for a moment on a busy machine has not stopped). A
// receive buffer of `receive_buffer` bytes when not 0. Returns what went
// wrong, or "" when every answer came, 200 and in the order of its request.
std::string pipeline(const std::string& source, const std::string& address, int port, int count,
                     int receive_buffer, bool pause)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0)  // before the connect, which settles the window
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &a.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return std::string("connect: ") + strerror(errno);
    }
    std::string out, in;
    for (int i = 1; i <= count; ++i)
        out += "OPTIONS * RTSP/1.0\r\nCSeq: " + std::to_string(i) + "\r\n\r\n";
    size_t sent = 0;
    int answered = 0;
    bool reading = !pause;
    std::string wrong;
    while (wrong.empty() && answered < count) {
        const auto wait = wait_at_most(reading ? 5000ms : 1000ms);
        if (wait.count() == 0) {
            wrong = "the test's time was up";
            break;
        }
        pollfd p{fd, static_cast<short>((reading ? POLLIN : 0) | (sent < out.size() ? POLLOUT : 0)), 0};
        if (poll(&p, 1, static_cast<int>(wait.count())) == 0) {
            if (reading)
                wrong = wait < 5000ms ? "the test's time was up" : "no answer for 5 s";
            reading = true;  // the pause is over
            continue;
        }
        if (p.revents & POLLOUT) {
            const ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                sent += static_cast<size_t>(n);
        }
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buf[65536];
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) {
            wrong = "the connection ended";
            break;
        }
        in.append(buf, static_cast<size_t>(n));
        size_t at = 0;
        for (size_t end; wrong.empty() && (end = in.find("\r\n\r\n", at)) != std::string::npos; at = end + 4) {
            const std::string head = in.substr(at, end + 4 - at);
            ++answered;
            if (status_of(head) != 200 || header_of(head, "CSeq") != std::to_string(answered))
                wrong = "answer " + std::to_string(answered) + " is " + head;
        }
        in.erase(0, at);
    }
    close(fd);
    return wrong.empty() ? wrong : wrong + " (" + std::to_string(answered) + " of " + std::to_string(count) + " answered)";
}

}  // namespace

TEST(RtspRequest, ParsesWhatItIsGivenAndRefusesTheRest)
{
    struct row {
        const char* name;
        std::string bytes;
        qel_rtsp_parse_status status;
        size_t consumed;  // for complete rows
    };
    const std::string options = "OPTIONS rtsp://h/qelstream_1 RTSP/1.0\r\nCSeq: 2\r\n\r\n";
    const std::string body = "SET_PARAMETER * RTSP/1.0\r\nCSeq: 3\r\nContent-Length: 4\r\n\r\nabcdNEXT";
    const std::string big_header = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nX: " + std::string(8200, 'a') + "\r\n\r\n";
    const std::string bare = "DESCRIBE /s RTSP/1.0\nCSeq: 1\n\n";
    const std::string nul = std::string("OPTIONS * RTSP/1.0\r\nCSeq: 1") + '\0' + "\r\n\r\n";
    const std::string unended = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n";
    const row rows[] = {
        {"plain", options, qel_rtsp_parse_status::complete, options.size()},
        {"bare newlines", bare, qel_rtsp_parse_status::complete, bare.size()},
        {"blank lines before", "\r\n\r\n" + options, qel_rtsp_parse_status::complete, options.size() + 4},
        {"body counted, rest left", body, qel_rtsp_parse_status::complete, body.size() - 4},
        {"body not all there", body.substr(0, body.size() - 6), qel_rtsp_parse_status::incomplete, 0},
        {"header not ended", unended, qel_rtsp_parse_status::incomplete, 0},
        {"bare newlines, no blank line", "OPTIONS * RTSP/1.0\nCSeq: 1\n", qel_rtsp_parse_status::incomplete, 0},
        {"blank line half there", unended + "\r", qel_rtsp_parse_status::incomplete, 0},
        {"request line only", "OPTIONS * RTSP/1.0\r\n", qel_rtsp_parse_status::incomplete, 0},
        {"blank lines only", "\r\n\r\n", qel_rtsp_parse_status::incomplete, 0},
        {"nothing", "", qel_rtsp_parse_status::incomplete, 0},
        {"header above 8 KiB", big_header, qel_rtsp_parse_status::bad, 0},
        {"8 KiB without an end", std::string(8192, 'A'), qel_rtsp_parse_status::bad, 0},
        {"no version", "OPTIONS *\r\nCSeq: 1\r\n\r\n", qel_rtsp_parse_status::bad, 0},
        {"HTTP version", "GET / HTTP/1.1\r\nCSeq: 1\r\n\r\n", qel_rtsp_parse_status::bad, 0},
        {"header without colon", "OPTIONS * RTSP/1.0\r\nCSeq 1\r\n\r\n", qel_rtsp_parse_status::bad, 0},
        {"folded header", "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n more\r\n\r\n", qel_rtsp_parse_status::bad, 0},
        {"length not a number", "OPTIONS * RTSP/1.0\r\nContent-Length: -1\r\n\r\n", qel_rtsp_parse_status::bad, 0},
        {"length above the limit", "OPTIONS * RTSP/1.0\r\nContent-Length: 99999\r\n\r\n", qel_rtsp_parse_status::bad,
         0},
        {"nul in a line", nul, qel_rtsp_parse_status::bad, 0},
    };
    // Each in a block of exactly its size, as the bytes come from a socket:
    // a parser reading past them is seen under the address sanitizer.
    for (const row& r : rows) {
        const exact_block block(r.bytes);
        qel_rtsp_request req;
        size_t used = 0;
        EXPECT_EQ(qel_rtsp_parse_request(block.data(), block.size(), &req, &used), r.status) << r.name;
        if (r.status == qel_rtsp_parse_status::complete) {
            EXPECT_EQ(used, r.consumed) << r.name;
        }
    }

    const qel_rtsp_request r = parse_one("SETUP rtsp://10.0.0.1:9000/qelstream_2/track1 RTSP/1.0\r\n"
                                         "cseq:   7  \r\ntransport: RTP/AVP;multicast\r\n\r\n");
    EXPECT_EQ(r.method, "SETUP");
    EXPECT_EQ(r.header("CSeq"), "7");
    EXPECT_EQ(r.header("Transport"), "RTP/AVP;multicast");
    EXPECT_FALSE(r.has_header("Session"));
}

TEST(RtspRequest, NamesTheStreamOfAUri)
{
    const std::pair<const char*, const char*> rows[] = {
        {"rtsp://127.0.0.1:9000/qelstream_1", "qelstream_1"},
        {"rtsp://127.0.0.1:9000/qelstream_1/", "qelstream_1"},
        {"rtsp://127.0.0.1:9000/qelstream_12/track1", "qelstream_12"},
        {"/qelstream_3", "qelstream_3"},
        {"rtsp://127.0.0.1:9000", ""},
        {"rtsp://127.0.0.1:9000/", ""},
        {"*", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(qel_rtsp_stream_name(r.first), r.second) << r.first;
}

TEST(RtspService, AnswersEachMethod)
{
    fake_catalog catalog;
    catalog.add("qelstream_1", 8888);
    qel_rtsp_service service(catalog, "rtsp://127.0.0.5:9000/");
    const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
    auto ask = [&](const std::string& text) { return service.respond(parse_one(text), "127.42.1.1", t0).text; };

    struct row {
        const char* request;
        int status;
    };
    const row rows[] = {
        {"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n", 200},
        {"DESCRIBE rtsp://h/qelstream_1 RTSP/1.0\r\nCSeq: 2\r\n\r\n", 200},
        {"DESCRIBE rtsp://h/qelstream_2 RTSP/1.0\r\nCSeq: 3\r\n\r\n", 404},
        {"DESCRIBE rtsp://h/ RTSP/1.0\r\nCSeq: 3\r\n\r\n", 404},
        {"SETUP rtsp://h/qelstream_1/track1 RTSP/1.0\r\nCSeq: 4\r\n"
         "Transport: RTP/AVP;unicast;client_port=5000-5001\r\n\r\n", 461},
        {"SETUP rtsp://h/qelstream_1/track1 RTSP/1.0\r\nCSeq: 4\r\n"
         "Transport: RTP/AVP/TCP;multicast;interleaved=0-1\r\n\r\n", 461},
        {"SETUP rtsp://h/qelstream_1/track1 RTSP/1.0\r\nCSeq: 4\r\n\r\n", 461},
        {"SETUP rtsp://h/qelstream_7/track1 RTSP/1.0\r\nCSeq: 4\r\n"
         "Transport: RTP/AVP;multicast\r\n\r\n", 404},
        {"PLAY rtsp://h/qelstream_1 RTSP/1.0\r\nCSeq: 5\r\n\r\n", 454},
        {"PLAY rtsp://h/qelstream_1 RTSP/1.0\r\nCSeq: 5\r\nSession: 1234\r\n\r\n", 454},
        {"TEARDOWN rtsp://h/qelstream_1 RTSP/1.0\r\nCSeq: 6\r\n\r\n", 454},
        {"GET_PARAMETER rtsp://h/qelstream_1 RTSP/1.0\r\nCSeq: 7\r\n\r\n", 200},
        {"RECORD rtsp://h/qelstream_1 RTSP/1.0\r\nCSeq: 8\r\n\r\n", 405},
        {"OPTIONS * RTSP/2.0\r\nCSeq: 9\r\n\r\n", 505},
        {"OPTIONS * RTSP/1.0\r\n\r\n", 400},
        {"OPTIONS * RTSP/1.0\r\nCSeq: x1\r\n\r\n", 400},
    };
    for (const row& r : rows)
        EXPECT_EQ(status_of(ask(r.request)), r.status) << r.request;

    const std::string options = ask("OPTIONS * RTSP/1.0\r\nCSeq: 41\r\n\r\n");
    EXPECT_EQ(header_of(options, "CSeq"), "41");
    EXPECT_EQ(header_of(options, "Public"), "OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, GET_PARAMETER");

    const std::string describe = ask("DESCRIBE rtsp://h/qelstream_1 RTSP/1.0\r\nCSeq: 2\r\n\r\n");
    EXPECT_EQ(header_of(describe, "Content-Base"), "rtsp://127.0.0.5:9000/qelstream_1/");
    EXPECT_EQ(header_of(describe, "Content-Type"), "application/sdp");
    const std::string sdp = catalog.streams["qelstream_1"].sdp;
    EXPECT_EQ(header_of(describe, "Content-Length"), std::to_string(sdp.size()));
    EXPECT_EQ(describe.substr(describe.size() - sdp.size()), sdp);

    // A client offering unicast first and multicast second gets multicast.
    const std::string setup = ask("SETUP rtsp://h/qelstream_1/track1 RTSP/1.0\r\nCSeq: 10\r\n"
                                  "Transport: RTP/AVP;unicast;client_port=5000-5001,RTP/AVP;multicast\r\n\r\n");
    ASSERT_EQ(status_of(setup), 200);
    EXPECT_EQ(header_of(setup, "Transport"), "RTP/AVP;multicast;destination=127.0.0.9;port=8888-8889;ttl=3");
    std::string session = header_of(setup, "Session");
    ASSERT_NE(session.find(";timeout=65"), std::string::npos);
    session.resize(session.find(';'));
    EXPECT_EQ(service.session_count(), 1u);

    const std::string with = "CSeq: 11\r\nSession: " + session + "\r\n\r\n";
    EXPECT_EQ(status_of(ask("PLAY rtsp://h/qelstream_1 RTSP/1.0\r\n" + with)), 200);
    EXPECT_EQ(status_of(ask("GET_PARAMETER rtsp://h/qelstream_1 RTSP/1.0\r\n" + with)), 200);
    EXPECT_EQ(status_of(ask("TEARDOWN rtsp://h/qelstream_1 RTSP/1.0\r\n" + with)), 200);
    EXPECT_EQ(service.session_count(), 0u);
    EXPECT_EQ(status_of(ask("PLAY rtsp://h/qelstream_1 RTSP/1.0\r\n" + with)), 454);
    // The stream itself was never the client's to end.
    EXPECT_EQ(status_of(ask("DESCRIBE rtsp://h/qelstream_1 RTSP/1.0\r\nCSeq: 12\r\n\r\n")), 200);
}

TEST(RtspService, SessionsLastSixtyFiveSecondsAfterTheirLastRequestAndAreBounded)
{
    fake_catalog catalog;
    catalog.add("qelstream_1", 8888);
    qel_rtsp_service service(catalog, "rtsp://127.0.0.5:9000/", 256);
    const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
    const std::string setup = "SETUP rtsp://h/qelstream_1/track1 RTSP/1.0\r\nCSeq: 1\r\n"
                              "Transport: RTP/AVP;multicast\r\n\r\n";
    const std::string client = "127.42.1.1";
    std::string a = service.respond(parse_one(setup), client, t0).text;
    std::string id = header_of(a, "Session");
    id.resize(id.find(';'));
    const auto keepalive = parse_one("GET_PARAMETER * RTSP/1.0\r\nCSeq: 2\r\nSession: " + id + "\r\n\r\n");

    service.reclaim(t0 + 64s);
    EXPECT_EQ(service.session_count(), 1u);
    EXPECT_EQ(status_of(service.respond(keepalive, client, t0 + 64s).text), 200);  // counts from here now
    service.reclaim(t0 + 128s);
    EXPECT_EQ(service.session_count(), 1u);
    service.reclaim(t0 + 129s);
    EXPECT_EQ(service.session_count(), 0u);
    EXPECT_EQ(status_of(service.respond(keepalive, client, t0 + 130s).text), 454);

    // A session not yet reclaimed but past its time is not taken either.
    a = service.respond(parse_one(setup), client, t0).text;
    id = header_of(a, "Session");
    id.resize(id.find(';'));
    EXPECT_EQ(status_of(service.respond(parse_one("PLAY * RTSP/1.0\r\nCSeq: 3\r\nSession: " + id + "\r\n\r\n"), client,
                                        t0 + 65s)
                            .text),
              454);

    // The table is bounded in all, whichever clients fill it: one session
    // of a lone client, then sixteen addresses, each session a little later.
    ASSERT_EQ(service.session_count(), 0u);
    ASSERT_EQ(status_of(service.respond(parse_one(setup), client, t0).text), 200);
    for (size_t i = service.session_count(); i < service.max_sessions(); ++i) {
        const std::string from = "127.42.2." + std::to_string(i / qel_rtsp_service::max_sessions_per_source);
        ASSERT_EQ(status_of(service.respond(parse_one(setup), from, t0 + i * 1ms).text), 200) << i;
    }
    const auto later = t0 + 1s;
    const size_t most = qel_rtsp_service::max_sessions_per_source;
    // Full: an address holding one fewer than the most gets no more...
    EXPECT_EQ(status_of(service.respond(parse_one(setup), "127.42.2.0", later).text), 453);
    // ...but an address that has none, or far fewer, still gets one: each
    // time the oldest session of an address holding the most makes room
    // (127.42.2.0's are older, but it holds one fewer).
    EXPECT_EQ(status_of(service.respond(parse_one(setup), "127.42.3.1", later).text), 200);
    EXPECT_EQ(service.session_count("127.42.2.1"), most - 1);
    EXPECT_EQ(status_of(service.respond(parse_one(setup), client, later).text), 200);
    EXPECT_EQ(service.session_count("127.42.2.2"), most - 1);
    EXPECT_EQ(service.session_count(client), 2u);
    EXPECT_EQ(service.session_count("127.42.2.0"), most - 1);
    EXPECT_EQ(service.session_count(), service.max_sessions());
}

// However many addresses ask, an address's only session stays: a full
// table of such sessions answers 453 and nobody loses one; an address
// holding two gives one up to an address holding none, never to one
// holding one.
TEST(RtspService, AnAddressKeepsItsOnlySessionWhenTheTableIsFull)
{
    fake_catalog catalog;
    catalog.add("qelstream_1", 8888);
    qel_rtsp_service service(catalog, "rtsp://127.0.0.5:9000/", 4);
    const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
    const auto setup = parse_one("SETUP rtsp://h/qelstream_1/track1 RTSP/1.0\r\nCSeq: 1\r\n"
                                 "Transport: RTP/AVP;multicast\r\n\r\n");
    auto ask = [&](const std::string& from, std::chrono::seconds at) {
        return status_of(service.respond(setup, from, t0 + at).text);
    };
    // The first address sets up long before the others and never again.
    ASSERT_EQ(ask("127.42.5.1", 0s), 200);
    for (int i = 2; i <= 4; ++i)
        ASSERT_EQ(ask("127.42.5." + std::to_string(i), 60s), 200) << i;
    for (int i = 5; i <= 50; ++i)
        EXPECT_EQ(ask("127.42.5." + std::to_string(i), 61s), 453) << i;
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(service.session_count("127.42.5." + std::to_string(i)), 1u) << i;

    // Once the first address's session has run out, an address sets up a
    // second one, which a newcomer takes; the first of an address that
    // holds one is no newcomer's.
    service.reclaim(t0 + 65s);
    ASSERT_EQ(ask("127.42.5.2", 65s), 200);
    EXPECT_EQ(ask("127.42.5.3", 66s), 453);
    EXPECT_EQ(ask("127.42.5.9", 66s), 200);
    EXPECT_EQ(service.session_count("127.42.5.2"), 1u);
    EXPECT_EQ(service.session_count("127.42.5.9"), 1u);
    EXPECT_EQ(ask("127.42.5.10", 67s), 453);
    EXPECT_EQ(service.session_count(), 4u);
}

// An address that gives sessions up to newcomers gives those only set up
// before the one its player plays on, however much longer ago the player's
// last request was; once it plays on all it holds, the oldest goes.
TEST(RtspService, APlayersSessionGoesAfterTheSessionsItsAddressOnlySetUp)
{
    fake_catalog catalog;
    catalog.add("qelstream_1", 8888);
    qel_rtsp_service service(catalog, "rtsp://127.0.0.5:9000/", 4);
    const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
    const auto setup = parse_one("SETUP rtsp://h/qelstream_1/track1 RTSP/1.0\r\nCSeq: 1\r\n"
                                 "Transport: RTP/AVP;multicast\r\n\r\n");
    auto set_up = [&](const std::string& from, std::chrono::seconds at) {
        const std::string a = service.respond(setup, from, t0 + at).text;
        std::string id = header_of(a, "Session");
        return status_of(a) == 200 ? id.substr(0, id.find(';')) : std::string();
    };
    auto named = [&](const std::string& id, std::chrono::seconds at) {
        return status_of(
            service.respond(parse_one("GET_PARAMETER * RTSP/1.0\r\nCSeq: 2\r\nSession: " + id + "\r\n\r\n"),
                            "127.42.6.1", t0 + at)
                .text);
    };
    // The player plays; a prober on its machine leaves two sessions behind
    // a second later; another address fills the table.
    const std::string player = set_up("127.42.6.1", 0s);
    ASSERT_EQ(named(player, 1s), 200);
    const std::string left1 = set_up("127.42.6.1", 2s), left2 = set_up("127.42.6.1", 2s);
    ASSERT_FALSE(left1.empty() || left2.empty());
    ASSERT_FALSE(set_up("127.42.6.2", 3s).empty());
    // Two newcomers take what the prober left; a third finds nothing to take.
    EXPECT_FALSE(set_up("127.42.6.3", 4s).empty());
    EXPECT_FALSE(set_up("127.42.6.4", 4s).empty());
    EXPECT_TRUE(set_up("127.42.6.5", 4s).empty());
    EXPECT_FALSE(service.has_session(left1));
    EXPECT_FALSE(service.has_session(left2));
    EXPECT_EQ(named(player, 5s), 200);

    // An address that plays on every session it holds (players on one
    // machine) gives none of them, however many it holds; a session not
    // renewed for 40 s (its player gone) is given, the one named longest
    // ago first.
    qel_rtsp_service full(catalog, "rtsp://127.0.0.5:9000/", 3);
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        const std::string a = full.respond(setup, "127.42.7.1", t0 + std::chrono::seconds(i)).text;
        ids.push_back(header_of(a, "Session").substr(0, header_of(a, "Session").find(';')));
    }
    auto renew = [&](size_t which, std::chrono::seconds at) {
        return status_of(
            full.respond(parse_one("GET_PARAMETER * RTSP/1.0\r\nCSeq: 3\r\nSession: " + ids[which] + "\r\n\r\n"),
                         "127.42.7.1", t0 + at)
                .text);
    };
    // Played in the order second, first, third, a second apart.
    const size_t order[] = {1, 0, 2};
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(renew(order[k], std::chrono::seconds(10 + k)), 200);
    EXPECT_EQ(status_of(full.respond(setup, "127.42.7.2", t0 + 20s).text), 453);
    EXPECT_TRUE(full.has_session(ids[0]) && full.has_session(ids[1]) && full.has_session(ids[2]));
    // The second player renews; the first and third have stopped asking
    // 44 s and 43 s ago.
    ASSERT_EQ(renew(1, 40s), 200);
    EXPECT_EQ(status_of(full.respond(setup, "127.42.7.3", t0 + 55s).text), 200);
    EXPECT_FALSE(full.has_session(ids[0]));
    EXPECT_TRUE(full.has_session(ids[1]) && full.has_session(ids[2]));
}

// Whatever the history, a full table gives the session the rules name: a
// long run of random SETUPs, keep-alives and TEARDOWNs from a few addresses
// on a small table, each answer and the table after it held against a
// plain list of the sessions that looks at every one of them each time.
TEST(RtspService, AFullTableGivesTheSessionItsRulesNameWhateverTheHistory)
{
    fake_catalog catalog;
    catalog.add("qelstream_1", 8888);
    const size_t table = 40;
    qel_rtsp_service service(catalog, "rtsp://127.0.0.5:9000/", table);
    const auto setup = parse_one("SETUP rtsp://h/qelstream_1/track1 RTSP/1.0\r\nCSeq: 1\r\n"
                                 "Transport: RTP/AVP;multicast\r\n\r\n");
    struct held {
        std::string id, source;
        std::chrono::steady_clock::time_point last;
        bool named_again;
    };
    std::vector<held> list;
    auto count = [&](const std::string& source) {
        return static_cast<size_t>(
            std::count_if(list.begin(), list.end(), [&](const held& h) { return h.source == source; }));
    };
    auto reclaim = [&](std::chrono::steady_clock::time_point now) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const held& h) { return now - h.last >= qel_rtsp_service::session_timeout; }),
                   list.end());
    };
    // The session a newcomer from `source` is given: only set up before
    // named again, then of the address holding more, then named longest
    // ago, then the lowest id; never one named again within the lapse.
    auto to_give = [&](const std::string& source, std::chrono::steady_clock::time_point now) {
        const size_t taker = count(source);
        long chosen = -1;
        for (size_t i = 0; i < list.size(); ++i) {
            const held& h = list[i];
            if (!qel_rtsp_may_take_session(taker, count(h.source)) ||
                (h.named_again && now - h.last < qel_rtsp_service::renewal_lapse))
                continue;
            if (chosen >= 0) {
                const held& c = list[static_cast<size_t>(chosen)];
                const auto rank = [&](const held& x) {
                    return std::make_tuple(x.named_again, -static_cast<long>(count(x.source)), x.last, x.id);
                };
                if (rank(c) < rank(h))
                    continue;
            }
            chosen = static_cast<long>(i);
        }
        return chosen;
    };

    std::mt19937 random(7);
    auto now = std::chrono::steady_clock::time_point{} + 1000s;
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(step);
        if (random() % 4 == 0)
            now += std::chrono::seconds(random() % 5);  // often none: equal times
        // The lower an address, the more often it asks and renews: players
        // that hold many sessions, and clients that set one up now and then
        // and stop asking, side by side.
        auto address = [&] { return "127.42.9." + std::to_string(std::min({random() % 6, random() % 6, random() % 6})); };
        const std::string source = address();
        const unsigned what = random() % 20;
        if (what < 10 || list.empty()) {
            int expected = 200;
            long given = -1;
            if (count(source) >= qel_rtsp_service::max_sessions_per_source || list.size() >= table)
                reclaim(now);
            if (count(source) >= qel_rtsp_service::max_sessions_per_source)
                expected = 453;
            else if (list.size() >= table && (given = to_give(source, now)) < 0)
                expected = 453;
            const std::string a = service.respond(setup, source, now).text;
            ASSERT_EQ(status_of(a), expected);
            if (given >= 0)
                list.erase(list.begin() + given);
            if (expected == 200) {
                std::string id = header_of(a, "Session");
                id.resize(id.find(';'));
                // Most play at once; a prober only sets up.
                const bool plays = random() % 4 != 0;
                if (plays) {
                    ASSERT_EQ(status_of(service.respond(
                                            parse_one("PLAY * RTSP/1.0\r\nCSeq: 2\r\nSession: " + id + "\r\n\r\n"),
                                            source, now)
                                            .text),
                              200);
                }
                list.push_back({id, source, now, plays});
            }
        } else {
            // A player renews the session it named longest ago.
            long oldest = -1;
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i].source == source && (oldest < 0 || list[i].last < list[static_cast<size_t>(oldest)].last))
                    oldest = static_cast<long>(i);
            held& h = list[oldest < 0 || random() % 4 == 0 ? random() % list.size() : static_cast<size_t>(oldest)];
            const bool teardown = what == 19;
            const std::string request = std::string(teardown ? "TEARDOWN" : "GET_PARAMETER") +
                                        " * RTSP/1.0\r\nCSeq: 2\r\nSession: " + h.id + "\r\n\r\n";
            const bool live = now - h.last < qel_rtsp_service::session_timeout;
            ASSERT_EQ(status_of(service.respond(parse_one(request), h.source, now).text), live ? 200 : 454);
            h.last = now;
            h.named_again = true;
            if (teardown || !live)
                list.erase(list.begin() + (&h - list.data()));
        }
        ASSERT_EQ(service.session_count(), list.size());
        for (const held& h : list)
            ASSERT_TRUE(service.has_session(h.id)) << h.id;
    }
}

// Over real sockets, with a python3 client and a clock the test moves. The
// responder has a small number of places unless a test asks for more, so
// the rules that share them out show with few clients.
class RtspResponder : public ::testing::Test {
protected:
    void SetUp() override
    {
        catalog.add("qelstream_1", 8888);
        address = qel_test_loopback_address();
        start();
    }
    void TearDown() override { waits_end = std::chrono::steady_clock::time_point::max(); }
    static constexpr int few_places = 16;
    static constexpr size_t few_sessions = 256;
    // The most a test, or a row of one, may take for all its waits: several
    // times what the longest takes on a loaded two-core machine, and still
    // seconds where a stuck responder would have a test wait 5 s for each
    // answer it asks for.
    static constexpr std::chrono::seconds row_time{30};
    // A fresh responder on a new port, its clock back at the start, and the
    // row's time from now.
    void start(int places = few_places, size_t sessions = few_sessions)
    {
        waits_end = std::chrono::steady_clock::now() + row_time * qel_test_time_scale();
        responder.reset();
        places_now = places;
        offset = 0;
        offset_ms = 0;
        made = 0;
        const qel_test_endpoint ep = qel_test_free_port(false);
        ASSERT_NE(ep.port, 0);
        qel_rtsp_responder_settings settings;
        settings.address = address;
        settings.port = ep.port;
        settings.host_address = address;
        settings.places = places;
        settings.sessions = sessions;
        std::string why;
        responder = qel_rtsp_responder::start(settings, catalog, &why, [this] {
            return start_time + std::chrono::seconds(offset.load()) + std::chrono::milliseconds(offset_ms.load());
        });
        ASSERT_TRUE(responder) << why;
        port = responder->port();
    }
    std::string talk(const std::vector<std::string>& requests)
    {
        std::vector<std::string> args = {"talk"};
        args.insert(args.end(), requests.begin(), requests.end());
        return run_client(args);
    }
    // The python client, for 20 s at most and within the test's time.
    std::string run_client(const std::vector<std::string>& args)
    {
        const int scale = qel_test_time_scale();
        return qel_rtsp_client_run(address, port, args, wait_at_most(20s * scale) / scale);
    }
    // Whether the test's time is up.
    static bool time_is_up() { return wait_at_most(1ms).count() == 0; }

    // One way clients behave, run on a fresh responder whose clock the test
    // moves.
    struct row {
        const char* name;
        std::function<void()> run;
    };
    // Each row, then what holds after any: the responder held no more
    // sockets than its bound (placed, waiting and lingering connections, and
    // the newcomers given their tenth of a second), no pass of it waited
    // while a request it could answer stood, and none went round without
    // waiting while there was nothing to look at. After a row that used all
    // its time, or saw the responder spin, the responder is stuck: the rows
    // after it are not run.
    void run_rows(const std::vector<row>& rows)
    {
        for (const row& r : rows) {
            SCOPED_TRACE(r.name);
            start();
            ASSERT_TRUE(responder);
            r.run();
            EXPECT_LE(responder->most_sockets_held(), static_cast<size_t>(3 * places_now + 16));
            EXPECT_EQ(responder->waits_with_requests_unanswered(), 0u);
            EXPECT_EQ(responder->passes_without_wait_or_work(), 0u);
            ASSERT_FALSE(time_is_up() || responder->passes_without_wait_or_work() > 0)
                << "the responder is stuck; the rows after this one are not run";
        }
    }
    // Waits (at most 10 s) until the responder holds `count` sessions.
    bool sessions_become(size_t count)
    {
        return becomes(count, [this] { return responder->session_count(); });
    }
    // Waits (at most 10 s) until `count` connections hold a place.
    bool connections_become(size_t count)
    {
        return becomes(count, [this] { return responder->connection_count(); });
    }
    // Waits (at most 10 s) until the responder has accepted every connection
    // made by connect_from: each then has its start at the clock's moment of
    // the wait, not at a later one, however far a loaded responder lags.
    bool all_accepted()
    {
        return becomes(made, [this] { return responder->accepted_count(); });
    }
    bool becomes(size_t count, const std::function<size_t()>& now_count)
    {
        const auto until = std::min(std::chrono::steady_clock::now() + 10s, waits_end);
        while (now_count() != count) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    std::unique_ptr<raw_client> connect_from(int source)
    {
        ++made;
        return std::make_unique<raw_client>(source_address(source), address, port);
    }

    fake_catalog catalog;
    std::string address;
    int port = 0;
    const std::chrono::steady_clock::time_point start_time = std::chrono::steady_clock::now();
    // The responder's clock: start_time, then these seconds and milliseconds.
    std::atomic<int> offset{0};
    std::atomic<int> offset_ms{0};
    std::unique_ptr<qel_rtsp_responder> responder;
    size_t made = 0;  // connections made by connect_from to this responder
    int places_now = few_places;  // the places of the responder running
};

TEST_F(RtspResponder, AnswersAClientOverTcp)
{
    const std::string url = "rtsp://" + address + ":" + std::to_string(port);
    const std::string out = talk({
        "OPTIONS " + url + "/qelstream_1 RTSP/1.0\\r\\nCSeq: 1\\r\\n\\r\\n",
        "DESCRIBE " + url + "/qelstream_1 RTSP/1.0\\r\\nCSeq: 2\\r\\nAccept: application/sdp\\r\\n\\r\\n",
        "DESCRIBE " + url + "/qelstream_5 RTSP/1.0\\r\\nCSeq: 3\\r\\n\\r\\n",
        "SETUP " + url + "/qelstream_1/track1 RTSP/1.0\\r\\nCSeq: 4\\r\\n"
                         "Transport: RTP/AVP;unicast;client_port=5000-5001\\r\\n\\r\\n",
        "SETUP " + url + "/qelstream_1/track1 RTSP/1.0\\r\\nCSeq: 5\\r\\nTransport: RTP/AVP;multicast\\r\\n\\r\\n",
    });
    EXPECT_NE(out.find("RTSP/1.0 200 OK\r\nCSeq: 1\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, GET_PARAMETER\r\n"), std::string::npos);
    EXPECT_NE(out.find("RTSP/1.0 200 OK\r\nCSeq: 2\r\n"), std::string::npos);
    EXPECT_NE(out.find("Content-Base: " + url + "/qelstream_1/\r\n"), std::string::npos);
    EXPECT_NE(out.find("\r\n\r\n" + catalog.streams["qelstream_1"].sdp), std::string::npos);
    EXPECT_NE(out.find("RTSP/1.0 404 Stream Not Found\r\nCSeq: 3\r\n"), std::string::npos);
    EXPECT_NE(out.find("RTSP/1.0 461 Unsupported Transport\r\nCSeq: 4\r\n"), std::string::npos);
    EXPECT_NE(out.find("RTSP/1.0 200 OK\r\nCSeq: 5\r\n"), std::string::npos);
    EXPECT_NE(out.find("Transport: RTP/AVP;multicast;destination=127.0.0.9;port=8888-8889;ttl=3\r\n"),
              std::string::npos);
    EXPECT_NE(out.find("=== open"), std::string::npos);  // well-formed requests keep the connection
}

TEST_F(RtspResponder, RefusesBadRequestsAndCloses)
{
    struct row {
        const char* name;
        std::string request;
    };
    const row rows[] = {
        {"no CSeq", "OPTIONS * RTSP/1.0\\r\\n\\r\\n"},
        {"header above 8 KiB", "OPTIONS * RTSP/1.0\\r\\nCSeq: 1\\r\\nX-Pad: " + std::string(9000, 'p') + "\\r\\n\\r\\n"},
        {"not a request", "hello\\r\\n\\r\\n"},
    };
    for (const row& r : rows) {
        const std::string out = talk({r.request, "OPTIONS * RTSP/1.0\\r\\nCSeq: 2\\r\\n\\r\\n"});
        EXPECT_EQ(out.rfind("=== response\nRTSP/1.0 400 Bad Request\r\n", 0), 0u) << r.name << "\n" << out;
        EXPECT_EQ(out.find("CSeq: 2"), std::string::npos) << r.name;
        EXPECT_NE(out.find("=== closed"), std::string::npos) << r.name << "\n" << out;
    }
}

TEST_F(RtspResponder, AnIdleSessionIsGoneAfterSixtyFiveSeconds)
{
    const std::string out = talk({"SETUP rtsp://" + address + "/qelstream_1/track1 RTSP/1.0\\r\\nCSeq: 1\\r\\n"
                                  "Transport: RTP/AVP;multicast\\r\\n\\r\\n"});
    const size_t at = out.find("Session: ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string id = out.substr(at + 9, out.find(';', at) - at - 9);
    ASSERT_TRUE(sessions_become(1));

    offset = 64;
    const std::string keep = "GET_PARAMETER rtsp://" + address + "/qelstream_1 RTSP/1.0\\r\\nCSeq: 2\\r\\nSession: " +
                             id + "\\r\\n\\r\\n";
    EXPECT_NE(talk({keep}).find("RTSP/1.0 200 OK"), std::string::npos);
    offset = 64 + 65;
    EXPECT_TRUE(sessions_become(0));  // reclaimed without any request
    EXPECT_NE(talk({keep}).find("RTSP/1.0 454 Session Not Found"), std::string::npos);
}

TEST_F(RtspResponder, TakesAllItsPlacesAtOnce)
{
    // As many clients as there are places, then one more; with a few
    // places and with as many as the program has.
    for (const int places : {few_places, qel_rtsp_default_places}) {
        SCOPED_TRACE(places);
        start(places);
        std::vector<std::string> args = {"crowd", std::to_string(places + 1)};
        for (int i = 1; i <= places + 1; ++i)
            args.push_back(source_address(i));
        const std::string out = run_client(args);
        std::string expected;
        for (int i = 0; i < places; ++i)
            expected += "answered\n";
        EXPECT_EQ(out, expected + "closed\n");
        // Once they are gone, new clients are served again (the responder
        // may take a moment to see the closes).
        const auto until = std::min(std::chrono::steady_clock::now() + 10s, waits_end);
        bool served = false;
        while (!served && std::chrono::steady_clock::now() < until)
            served = talk({"OPTIONS * RTSP/1.0\\r\\nCSeq: 1\\r\\n\\r\\n"}).find("200 OK") != std::string::npos;
        EXPECT_TRUE(served);
    }
}

TEST_F(RtspResponder, ClientsThatStallOrStopReadingHoldUpNoOther)
{
    auto connect_raw = [&] {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return fd;
    };
    // One client stops half-way through a request...
    const int half = connect_raw();
    const std::string part = "OPTIONS * RTSP/1.0\r\nCS";
    ASSERT_EQ(send(half, part.data(), part.size(), 0), static_cast<ssize_t>(part.size()));
    // ...another asks and asks and never reads an answer, until the kernel
    // takes no more of its requests.
    const int greedy = connect_raw();
    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += "DESCRIBE rtsp://h/qelstream_1 RTSP/1.0\r\nCSeq: " + std::to_string(i) + "\r\n\r\n";
    size_t sent_total = 0;
    for (int round = 0; round < 200; ++round) {
        const ssize_t n = send(greedy, many.data(), many.size(), MSG_DONTWAIT);
        if (n <= 0)
            break;
        sent_total += static_cast<size_t>(n);
    }
    EXPECT_GT(sent_total, many.size());
    // A third is answered all the same.
    const std::string out = talk({"OPTIONS * RTSP/1.0\\r\\nCSeq: 1\\r\\n\\r\\n"});
    EXPECT_NE(out.find("RTSP/1.0 200 OK\r\nCSeq: 1\r\n"), std::string::npos) << out;
    close(half);
    close(greedy);
}

// A client that pipelines its requests gets every answer, in the order of
// its requests, and at once: no pass of the responder waits for its period
// while one of them stands (at one request a turn, each such wait would
// hold the next answer back by up to 100 ms). Read as the answers come, and
// through a 4 KiB receive buffer only after the responder has stopped
// taking requests: its queue of answers is full, and it answers on as the
// client reads.
TEST_F(RtspResponder, APipeliningClientGetsEveryAnswerInOrder)
{
    struct row {
        const char* name;
        int requests;
        int receive_buffer;
        bool pause;
    };
    // Enough requests that their answers overflow the most the kernel
    // buffers for the responder's socket, twice over (an answer to OPTIONS
    // is about a hundred bytes): with a few thousand, every answer would
    // still fit there and the responder's own queue would stay empty.
    size_t most_buffered = 4 << 20;
    std::ifstream("/proc/sys/net/ipv4/tcp_wmem") >> most_buffered >> most_buffered >> most_buffered;
    const int to_fill = static_cast<int>(std::max<size_t>(40000, 2 * most_buffered / 100));
    const row rows[] = {
        {"read as they come", 50, 0, false},
        {"read after every buffer between them and the responder's queue are full", to_fill, 4096, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        start();
        EXPECT_EQ(pipeline(source_address(1), address, port, r.requests, r.receive_buffer, r.pause), "");
        EXPECT_EQ(responder->waits_with_requests_unanswered(), 0u);
        EXPECT_EQ(responder->passes_without_wait_or_work(), 0u);
        // Another client is answered afterwards on the same responder.
        EXPECT_EQ(connect_from(2)->ask("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n"), 200);
    }
}

// However one client behaves, others still get a place and a session. Each
// row is one way to try, on a fresh responder whose clock the test moves.
TEST_F(RtspResponder, OneClientCannotShutOutTheOthers)
{
    const std::string options = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    const std::string setup = "SETUP rtsp://" + address + "/qelstream_1/track1 RTSP/1.0\r\nCSeq: 2\r\n"
                              "Transport: RTP/AVP;multicast\r\n\r\n";
    const int places = few_places;
    const int per_source = qel_rtsp_responder::max_connections_per_source;
    const int deadline_s = static_cast<int>(qel_rtsp_responder::request_deadline.count());
    using clients = std::vector<std::unique_ptr<raw_client>>;

    const std::vector<row> rows = {
        {"requests that never end are closed at their deadline",
         [&] {
             // Client 1 takes all the places one address may have with
             // requests it never finishes; one more is refused.
             clients slow;
             for (int i = 0; i < per_source; ++i) {
                 slow.push_back(connect_from(1));
                 slow.back()->send_text("OPTIONS * RTSP/1.0\r\n");
             }
             EXPECT_TRUE(connect_from(1)->closed_by_server());
             EXPECT_TRUE(all_accepted());  // the one refused at once counts
             // Other clients trickle too, the last one sends nothing at all,
             // until one place is left.
             for (int source = 2; static_cast<int>(slow.size()) < places - 1; ++source) {
                 slow.push_back(connect_from(source));
                 if (static_cast<int>(slow.size()) < places - 1)
                     slow.back()->send_text("DESCRIBE rtsp://h/qelstream_1 RTSP/1.0\r\n");
             }
             ASSERT_TRUE(connections_become(static_cast<size_t>(places - 1)));
             // The last place is kept for a client that has none...
             EXPECT_TRUE(connect_from(2)->closed_by_server());
             auto fresh = connect_from(50);
             EXPECT_EQ(fresh->ask(options), 200);
             // ...and once it is taken, a seventeenth client waits.
             EXPECT_TRUE(connect_from(51)->closed_by_server());

             // Sending on does not buy time: the deadline counts from a
             // request's first byte. One that ends its request in time is
             // answered and stays.
             offset = deadline_s - 1;
             EXPECT_EQ(slow[0]->ask("CSeq: 1\r\n\r\n"), 200);
             for (size_t i = 1; i + 1 < slow.size(); ++i)
                 slow[i]->send_text("X-Slow: 1\r\n");
             offset = deadline_s;
             for (size_t i = 1; i < slow.size(); ++i)
                 EXPECT_TRUE(slow[i]->closed_by_server()) << "client " << i;
             EXPECT_TRUE(connections_become(2));
             EXPECT_EQ(connect_from(51)->ask(options), 200);
             EXPECT_EQ(slow[0]->ask(options), 200);
             EXPECT_EQ(fresh->ask(options), 200);
         }},
        {"one client's sessions are bounded, another's are not",
         [&] {
             auto greedy = connect_from(1);
             for (size_t i = 0; i < qel_rtsp_service::max_sessions_per_source; ++i)
                 ASSERT_EQ(greedy->ask(setup), 200) << i;
             EXPECT_EQ(greedy->ask(setup), 453);
             EXPECT_EQ(connect_from(1)->ask(setup), 453);  // the address counts, not the connection
             EXPECT_EQ(connect_from(2)->ask(setup), 200);
             EXPECT_TRUE(sessions_become(qel_rtsp_service::max_sessions_per_source + 1));
         }},
        {"a closed connection that lingers holds no place",
         [&] {
             clients held;
             for (int source = 1; source <= places; ++source) {
                 held.push_back(connect_from(source));
                 ASSERT_EQ(held.back()->ask(options), 200) << source;
             }
             EXPECT_TRUE(connect_from(places + 1)->closed_by_server());
             // The responder ends a connection after a bad request; its
             // client keeps its own end open, so ours lingers.
             EXPECT_EQ(held[0]->ask("hello\r\n\r\n"), 400);
             EXPECT_TRUE(held[0]->closed_by_server());
             EXPECT_EQ(connect_from(places + 2)->ask(options), 200);
         }},
        {"a new address is served while a few others keep every place with a request now and then",
         [&] {
             // Five addresses take every place, the fifth only the one kept
             // for a new address...
             clients held;
             int source = 0;
             while (static_cast<int>(held.size()) < places) {
                 ++source;
                 for (int i = 0; i < per_source && static_cast<int>(held.size()) < places; ++i) {
                     auto c = connect_from(source);
                     if (c->ask(options) == 200)
                         held.push_back(std::move(c));
                 }
             }
             ASSERT_EQ(source, 5);
             // ...and keep them with a request every 50 s, inside the time a
             // silent connection may stay.
             for (int round = 1; round <= 2; ++round) {
                 offset = 50 * round;
                 for (size_t i = 0; i < held.size(); ++i)
                     ASSERT_EQ(held[i]->ask(options), 200) << "round " << round << ", client " << i;
             }
             // The last round takes a few seconds: the first client is half-way
             // through a request, the fifth address's lone connection asks
             // first, the second client sets up a session and plays, the
             // third asks.
             offset = 150;
             held[0]->send_text("OPTIONS * RTSP/1.0\r\n");
             ASSERT_EQ(held.back()->ask(options), 200);
             offset = 151;
             ASSERT_EQ(held[1]->ask(setup), 200);
             const std::string keepalive =
                 "GET_PARAMETER * RTSP/1.0\r\nCSeq: 4\r\nSession: " + held[1]->session() + "\r\n\r\n";
             ASSERT_EQ(held[1]->ask(keepalive), 200);
             ASSERT_EQ(held[2]->ask(options), 200);
             offset = 152;
             for (size_t i = 3; i + 1 < held.size(); ++i)
                 ASSERT_EQ(held[i]->ask(options), 200) << i;

             // A sixth address is served at once. The place it takes is the
             // one silent longest among the addresses holding the most: not
             // the lone connection, not the one in the middle of a request,
             // not the one played on.
             offset = 154;
             auto sixth = connect_from(6);
             EXPECT_EQ(sixth->ask(options), 200);
             EXPECT_TRUE(held[2]->closed_by_server());
             EXPECT_EQ(held[0]->ask("CSeq: 3\r\n\r\n"), 200);
             EXPECT_EQ(held[1]->ask(keepalive), 200);
             for (size_t i = 3; i < held.size(); ++i)
                 EXPECT_EQ(held[i]->ask(options), 200) << i;
             EXPECT_TRUE(connections_become(static_cast<size_t>(places)));

             // The fourth address, one place short of the most, gets no more;
             // the sixth, three short, gets a second place from the second or
             // the third address (the first now holds three).
             offset = 156;
             EXPECT_TRUE(connect_from(4)->closed_by_server());
             auto again = connect_from(6);
             EXPECT_EQ(again->ask(options), 200);
             int lost = 0;
             for (int i = 0; i < places; ++i) {
                 if (i != 2 && held[static_cast<size_t>(i)]->ask(options) != 200) {
                     ++lost;
                     EXPECT_TRUE(i >= per_source && i < 3 * per_source) << i;
                 }
             }
             EXPECT_EQ(lost, 1);
         }},
        {"a new address gets a session while a few others fill the table",
         [&] {
             auto player = connect_from(100);
             ASSERT_EQ(player->ask(setup), 200);
             const std::string keepalive =
                 "GET_PARAMETER * RTSP/1.0\r\nCSeq: 3\r\nSession: " + player->session() + "\r\n\r\n";
             // Seventeen addresses ask for all the sessions each may have, as
             // fast as they are answered.
             for (int source = 1; source <= 17; ++source) {
                 auto greedy = connect_from(source);
                 for (size_t i = 0; i < qel_rtsp_service::max_sessions_per_source; ++i)
                     ASSERT_NE(greedy->ask(setup), -1) << source << " " << i;
             }
             EXPECT_TRUE(sessions_become(few_sessions));
             // The table is full for an address that has sessions; another
             // address gets one, and the player keeps its own.
             EXPECT_EQ(connect_from(1)->ask(setup), 453);
             EXPECT_EQ(connect_from(18)->ask(setup), 200);
             EXPECT_EQ(player->ask(keepalive), 200);
             EXPECT_EQ(player->ask(setup), 200);  // it holds far fewer than the others
             EXPECT_EQ(responder->session_count(), few_sessions);
         }},
        {"a player keeps its connection while more addresses than places churn",
         [&] {
             // A player sets up and plays on its one connection and keeps its
             // session alive every 30 s.
             auto player = connect_from(100);
             ASSERT_EQ(player->ask(setup), 200);
             const std::string with_session = "CSeq: 3\r\nSession: " + player->session() + "\r\n\r\n";
             ASSERT_EQ(player->ask("PLAY rtsp://h/qelstream_1 RTSP/1.0\r\n" + with_session), 200);
             const std::string keepalive = "GET_PARAMETER * RTSP/1.0\r\n" + with_session;
             // Twenty addresses, every second, each close their connection,
             // open another, set up and ask again, ten milliseconds apart.
             clients churn(20);
             for (int second = 1; second <= 90; ++second) {
                 offset = second;
                 for (size_t i = 0; i < churn.size(); ++i) {
                     offset_ms = static_cast<int>(i) * 10;
                     churn[i].reset();
                     churn[i] = connect_from(static_cast<int>(i) + 1);
                     churn[i]->ask(setup);
                     churn[i]->ask(options);
                 }
                 if (second % 30 == 0) {
                     ASSERT_EQ(player->ask(keepalive), 200) << second;
                 }
             }
         }},
        {"two players of one address both keep their places when every place is a player's",
         [&] {
             // Every place is held by a client playing on it; the first
             // address has two.
             clients players;
             for (int source = 1; static_cast<int>(players.size()) < places; ++source) {
                 for (int i = 0; i < (source == 1 ? 2 : 1); ++i) {
                     offset_ms = static_cast<int>(players.size());
                     players.push_back(connect_from(source));
                     ASSERT_EQ(players.back()->ask(setup), 200) << source;
                     ASSERT_EQ(players.back()->play(), 200);
                 }
             }
             offset = 1;
             ASSERT_EQ(players[1]->ask(options), 200);
             // A new player finds no place: no player gives its own up.
             offset = 2;
             EXPECT_TRUE(connect_from(places + 1)->closed_by_server());
             offset = 3;
             EXPECT_TRUE(connect_from(places + 2)->closed_by_server());
             for (size_t i = 0; i < players.size(); ++i) {
                 EXPECT_EQ(players[i]->ask(options), 200) << i;
             }
         }},
        {"of two players of one address, neither gives its session to a full table, and both play on",
         [&] {
             // A table of three sessions: the two players of the first
             // address and a session only set up by another; idle
             // connections of other addresses hold the other places.
             ASSERT_NO_FATAL_FAILURE(start(places, 3));
             auto first = connect_from(1);
             ASSERT_EQ(first->ask(setup), 200);
             ASSERT_EQ(first->play(), 200);
             const std::string first_session = first->session();
             offset_ms = 1;
             auto second = connect_from(1);
             ASSERT_EQ(second->ask(setup), 200);
             ASSERT_EQ(second->play(), 200);
             const std::string second_session = second->session();
             auto prober = connect_from(2);
             ASSERT_EQ(prober->ask(setup), 200);
             clients idle;
             for (int source = 3; static_cast<int>(idle.size()) + 3 < places; ++source) {
                 idle.push_back(connect_from(source));
                 ASSERT_EQ(idle.back()->ask(options), 200);
             }
             ASSERT_TRUE(all_accepted());
             // The address holding the most plays on both its sessions: the
             // newcomer is told there is no room, and nobody loses one.
             offset = 1;
             auto newcomer = connect_from(places + 1);
             EXPECT_EQ(newcomer->ask(setup), 453);
             offset = 2;
             const std::string renew = "GET_PARAMETER * RTSP/1.0\r\nCSeq: 4\r\nSession: ";
             EXPECT_EQ(first->ask(renew + first_session + "\r\n\r\n"), 200);
             EXPECT_EQ(second->ask(renew + second_session + "\r\n\r\n"), 200);
             offset = 3;
             EXPECT_FALSE(second->closed_by_server());
             EXPECT_EQ(second->ask(renew + second_session + "\r\n\r\n"), 200);
         }},
        {"a full table gives newcomers what any address holding two more left behind, never a player's session",
         [&] {
             // A table of nine sessions: four players on the first address
             // (it holds the most), three sessions only set up by a crowd's
             // address, two players on a third address.
             ASSERT_NO_FATAL_FAILURE(start(places, 9));
             const std::string renew = "GET_PARAMETER * RTSP/1.0\r\nCSeq: 4\r\nSession: ";
             auto set_up = [&](raw_client& c, size_t count, bool play) {
                 std::vector<std::string> ids;
                 for (size_t i = 0; i < count; ++i) {
                     EXPECT_EQ(c.ask(setup), 200);
                     if (play) {
                         EXPECT_EQ(c.play(), 200);
                     }
                     ids.push_back(c.session());
                 }
                 return ids;
             };
             auto players = connect_from(1);
             const std::vector<std::string> played = set_up(*players, 4, true);
             auto crowd = connect_from(2);
             set_up(*crowd, 3, false);
             auto third = connect_from(3);
             const std::vector<std::string> third_played = set_up(*third, 2, true);
             ASSERT_TRUE(sessions_become(9));

             // Two newcomers take the crowd's sessions until it holds one;
             // a third is told there is no room.
             offset = 1;
             EXPECT_EQ(connect_from(4)->ask(setup), 200);
             EXPECT_EQ(connect_from(5)->ask(setup), 200);
             auto late = connect_from(6);
             EXPECT_EQ(late->ask(setup), 453);

             // 41 s on, one of the third address's players has stopped
             // asking: its session goes to the newcomer that asks again, and
             // nobody else's.
             offset = 41;
             for (const std::string& id : played)
                 EXPECT_EQ(players->ask(renew + id + "\r\n\r\n"), 200);
             EXPECT_EQ(third->ask(renew + third_played[0] + "\r\n\r\n"), 200);
             EXPECT_EQ(late->ask(setup), 200);
             EXPECT_EQ(connect_from(7)->ask(setup), 453);
             offset = 42;
             for (const std::string& id : played)
                 EXPECT_EQ(players->ask(renew + id + "\r\n\r\n"), 200);
             EXPECT_EQ(third->ask(renew + third_played[0] + "\r\n\r\n"), 200);
             EXPECT_EQ(third->ask(renew + third_played[1] + "\r\n\r\n"), 454);
         }},
        {"a player's requests sent as newcomers find every place taken wait for no period",
         [&] {
             clients players;
             for (int source = 1; source <= places; ++source) {
                 players.push_back(connect_from(source));
                 ASSERT_EQ(players.back()->ask(setup), 200) << source;
                 ASSERT_EQ(players.back()->play(), 200) << source;
             }
             const std::string keepalive =
                 "GET_PARAMETER * RTSP/1.0\r\nCSeq: 4\r\nSession: " + players[0]->session() + "\r\n\r\n";
             // Before it turns a newcomer away, the responder reads the
             // players' connections to see whether one has closed; the
             // player's keep-alive, sent a moment after the newcomer's
             // connect, comes before, during or after that look. Read there,
             // it is answered in the next pass (run_rows counts a pass that
             // waited instead).
             std::mt19937 random(3);
             for (int n = 0; n < 1000; ++n) {
                 auto newcomer = connect_from(1000 + n);
                 newcomer->send_text(options);
                 const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 300);
                 while (std::chrono::steady_clock::now() < until) {
                 }
                 ASSERT_EQ(players[0]->ask(keepalive), 200) << n;
             }
         }},
        {"silent connections give way to clients that ask, the one open longest first",
         [&] {
             // Every place is held by an address's one connection that sends
             // nothing.
             clients silent;
             for (int source = 1; source <= places; ++source)
                 silent.push_back(connect_from(source));
             ASSERT_TRUE(connections_become(static_cast<size_t>(places)));
             // Another address is served, in place of one of them.
             offset = 1;
             auto asker = connect_from(places + 1);
             EXPECT_EQ(asker->ask(options), 200);
             EXPECT_TRUE(silent[0]->closed_by_server());
             // A slow client starts its request, then the silent addresses
             // that lost their places open new connections: they take the
             // places of the silent ones open longest, not the slow one's.
             offset = 2;
             auto slow = connect_from(places + 2);
             slow->send_text("OPTIONS * RTSP/1.0\r\n");
             EXPECT_TRUE(silent[1]->closed_by_server());
             offset = 3;
             for (int i = 0; i < 2; ++i) {
                 silent[static_cast<size_t>(i)] = connect_from(i + 1);
                 EXPECT_TRUE(silent[static_cast<size_t>(i) + 2]->closed_by_server()) << i;
             }
             offset = 4;
             EXPECT_EQ(slow->ask("CSeq: 1\r\n\r\n"), 200);
             EXPECT_EQ(asker->ask(options), 200);
             // Silent ones still go at their deadline.
             offset = 3 + deadline_s;
             for (auto& c : silent)
                 EXPECT_TRUE(c->closed_by_server());
             EXPECT_TRUE(connections_become(2));
         }},
        {"requests read and waiting for their turn are answered before their connection gives way",
         [&] {
             // Two places: a player's and an idle client's.
             ASSERT_NO_FATAL_FAILURE(start(2));
             auto player = connect_from(1);
             ASSERT_EQ(player->ask(setup), 200);
             const std::string keepalive =
                 "GET_PARAMETER * RTSP/1.0\r\nCSeq: 4\r\nSession: " + player->session() + "\r\n\r\n";
             ASSERT_EQ(player->play(), 200);
             auto idle = connect_from(2);
             ASSERT_EQ(idle->ask(options), 200);
             // A client sends two requests at once and waits, read, for a
             // place; so does a newcomer after it.
             auto both = connect_from(3);
             both->send_text(options + "OPTIONS * RTSP/1.0\r\nCSeq: 2\r\n\r\n");
             auto newcomer = connect_from(4);
             newcomer->send_text(options);
             ASSERT_TRUE(all_accepted());
             // The idle client gives way to the first; its second request,
             // read, then waits for its turn while the newcomer looks for a
             // place.
             offset = 1;
             EXPECT_EQ(both->answer(), 200);
             EXPECT_EQ(both->answer(), 200) << both->ended();
             EXPECT_TRUE(both->closed_by_server());
             EXPECT_EQ(newcomer->answer(), 200) << newcomer->ended();
             EXPECT_TRUE(idle->closed_by_server());
             EXPECT_EQ(player->ask(keepalive), 200);
         }},
    };
    run_rows(rows);
}

// A crowd of addresses larger than the places and the session table: a
// player that keeps its session alive a little more slowly than ffmpeg (a
// request every 32.5 s; ffmpeg asks every 32 s) keeps it and its connection
// for two minutes, and newcomers get
// 453; a newcomer's request is heard while silent connections reopen at
// once. Each row on a fresh responder whose clock the test moves.
TEST_F(RtspResponder, ACrowdNeitherCutsAPlayerOffNorShutsANewcomerOut)
{
    const std::string setup = "SETUP rtsp://" + address + "/qelstream_1/track1 RTSP/1.0\r\nCSeq: 2\r\n"
                              "Transport: RTP/AVP;multicast\r\n\r\n";
    const std::string describe = "DESCRIBE rtsp://" + address + "/qelstream_1 RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    const std::string options = "OPTIONS * RTSP/1.0\r\nCSeq: 4\r\n\r\n";
    using clients = std::vector<std::unique_ptr<raw_client>>;
    const int crowd = 300;
    auto at_ms = [&](int ms) { offset_ms = ms; };
    // A step of the clock past what one pass of the responder spans: taken
    // once every connection made so far has been accepted, so by a pass that
    // has ended. A pass answers at the moment it began and keeps accepting
    // the connections that arrive while it runs; a slow responder (a loaded
    // machine, the thread checker) would otherwise start a newcomer made
    // steps later at that old moment, and close it unanswered as past its
    // request deadline when the next pass reads the clock.
    auto at_step = [&](int ms) {
        EXPECT_TRUE(all_accepted()) << "before " << ms << " ms";
        at_ms(ms);
    };
    // The player plays on one connection; `refresh` keeps its session
    // alive on it.
    std::unique_ptr<raw_client> player;
    std::string keepalive;
    auto start_player = [&] {
        player = connect_from(1000);
        ASSERT_EQ(player->ask(setup), 200);
        keepalive = "GET_PARAMETER * RTSP/1.0\r\nCSeq: 3\r\nSession: " + player->session() + "\r\n\r\n";
        ASSERT_EQ(player->play(), 200);
    };
    int newcomer = 2000;
    // `count` addresses from `first` on, one connection each, each with a
    // session set up and, when `play`, played.
    auto set_up = [&](clients& into, int first, int count, bool play) {
        for (int source = first; source < first + count; ++source) {
            into.push_back(connect_from(source));
            ASSERT_EQ(into.back()->ask(setup), 200) << source;
            if (play) {
                ASSERT_EQ(into.back()->play(), 200) << source;
            }
        }
    };
    // Two minutes in steps of 2.5 s: the player asks every 32.5 s (13
    // steps), `step` runs the crowd and a new address asks for a session.
    auto two_minutes = [&](const std::function<void(int)>& step) {
        for (int n = 1; n <= 48; ++n) {
            at_step(n * 2500);
            step(n);
            if (n % 13 == 0) {
                ASSERT_EQ(player->ask(keepalive), 200) << "at " << n * 2.5 << " s";
            }
            if (n >= 4) {
                auto c = connect_from(newcomer++);
                EXPECT_EQ(c->ask(setup), 453) << "at " << n * 2.5 << " s: " << c->ended() << "; "
                                              << responder->connection_count() << " places held, "
                                              << responder->session_count() << " sessions";
            }
        }
        EXPECT_EQ(player->ask(keepalive), 200);
    };

    const std::vector<row> rows = {
        {"a player keeps its session and connection while more addresses than sessions churn",
         [&] {
             ASSERT_NO_FATAL_FAILURE(start_player());
             // Idle connections of other addresses hold the other places;
             // one that loses its place opens another and asks again.
             clients idle(few_places - 1);
             auto fill = [&] {
                 for (size_t k = 0; k < idle.size(); ++k) {
                     if (!idle[k] || idle[k]->gone()) {
                         idle[k] = connect_from(500 + static_cast<int>(k));
                         idle[k]->ask(options);
                     }
                 }
             };
             // Every address, in turn, connects, sets up a new session,
             // asks again and closes, two milliseconds apart.
             two_minutes([&](int n) {
                 for (int i = 0; i < crowd; ++i) {
                     at_ms(n * 2500 + 2 * i);
                     fill();
                     at_ms(n * 2500 + 2 * i + 1);
                     auto churner = connect_from(i + 1);
                     churner->ask(setup);
                     churner->ask(options);
                 }
             });
         }},
        {"a player keeps its session while more addresses than sessions each keep one alive",
         [&] {
             ASSERT_NO_FATAL_FAILURE(start_player());
             // Every 30 s each address renews its session, or asks for one
             // while it has none.
             std::vector<std::string> sessions(crowd);
             two_minutes([&](int n) {
                 if (n % 12 != 1)
                     return;
                 for (int i = 0; i < crowd; ++i) {
                     at_ms(n * 2500 + i);
                     auto c = connect_from(i + 1);
                     std::string& id = sessions[static_cast<size_t>(i)];
                     if (!id.empty()) {
                         ASSERT_EQ(c->ask("GET_PARAMETER * RTSP/1.0\r\nCSeq: 5\r\nSession: " + id + "\r\n\r\n"),
                                   200)
                             << i << ": " << c->ended();
                     } else if (c->ask(setup) == 200) {
                         id = c->session();
                     }
                 }
             });
         }},
        {"a newcomer is heard while sessions only set up hold every place, and players keep theirs",
         [&] {
             // Every place is held by an address's one connection with a
             // session on it; half of them play, the others only set it up
             // (as a crowd passing through does).
             clients held;
             for (int source = 1; source <= few_places; ++source) {
                 held.push_back(connect_from(source));
                 ASSERT_EQ(held.back()->ask(setup), 200) << source;
                 if (source % 2 == 0) {
                     ASSERT_EQ(held.back()->play(), 200);
                 }
             }
             // New addresses, one after another, are heard; the one more
             // than the places left takes a newcomer's, never a player's.
             clients newcomers;
             for (int n = 1; n <= few_places / 2 + 1; ++n) {
                 at_step(n * 100);
                 newcomers.push_back(connect_from(newcomer++));
                 EXPECT_EQ(newcomers.back()->ask(describe), 200) << n;
             }
             at_step(few_places * 100);
             for (int source = 1; source <= few_places; ++source) {
                 if (source % 2 == 0)
                     EXPECT_EQ(held[static_cast<size_t>(source - 1)]->ask(options), 200) << source;
                 else
                     EXPECT_TRUE(held[static_cast<size_t>(source - 1)]->closed_by_server()) << source;
             }
         }},
        {"every new address is heard while silent ones reopen at once",
         [&] {
             start(qel_rtsp_default_places);
             // Two hundred addresses each hold a connection and send nothing;
             // one that is closed opens another at once.
             clients silent(200);
             auto reopen = [&] {
                 for (int round = 0; round < 8; ++round) {
                     int reopened = 0;
                     for (size_t i = 0; i < silent.size(); ++i) {
                         if (!silent[i] || silent[i]->gone()) {
                             silent[i] = connect_from(static_cast<int>(i) + 1);
                             ++reopened;
                         }
                     }
                     if (reopened == 0)
                         break;
                     // Opened at this moment, they are accepted at it: a
                     // responder lagging behind a crowd would otherwise
                     // start them at the next moment, in their first half
                     // second for the asker's whole wait.
                     ASSERT_TRUE(all_accepted()) << "round " << round;
                     std::this_thread::sleep_for(20ms);  // the responder judges them meanwhile
                 }
             };
             // Every half second a new address asks; it is heard once the
             // connections opened at that moment have had their half second.
             for (int n = 1; n <= 20; ++n) {
                 at_ms(n * 500);
                 ASSERT_NO_FATAL_FAILURE(reopen());
                 auto asker = connect_from(newcomer++);
                 asker->send_text(describe);
                 at_ms(n * 500 + 500);
                 EXPECT_EQ(asker->answer(), 200) << "at " << n * 0.5 << " s";
             }
         }},
        {"a client whose request comes late keeps its place through its grace while another asks",
         [&] {
             // Players hold every place but one.
             clients players;
             ASSERT_NO_FATAL_FAILURE(set_up(players, 1, few_places - 1, true));
             // A client takes the last place and is slow to send; another
             // asks at once meanwhile, and waits for a place in vain.
             at_ms(1000);
             auto late = connect_from(newcomer++);
             ASSERT_TRUE(connections_become(static_cast<size_t>(few_places)));
             std::this_thread::sleep_for(200ms);  // the responder has looked for its bytes
             auto asker = connect_from(newcomer++);
             asker->send_text(describe);
             std::this_thread::sleep_for(200ms);
             EXPECT_EQ(late->ask(describe), 200);
             EXPECT_EQ(asker->answer(), -1);
             EXPECT_EQ(late->ask(options), 200);
         }},
        {"a client between the requests of its setting up keeps its place before a crowd holding sessions",
         [&] {
             // Every place but one is held by an address that has set a
             // session up.
             clients crowd;
             ASSERT_NO_FATAL_FAILURE(set_up(crowd, 1, few_places - 1, false));
             // A client is told the stream on the last place; the crowd
             // then starts its next requests, and before the client's SETUP
             // a new address asks.
             at_ms(1000);
             std::this_thread::sleep_for(200ms);  // no pass runs on the clock before
             auto prober = connect_from(newcomer++);
             ASSERT_EQ(prober->ask(describe), 200);
             at_ms(1050);
             for (auto& c : crowd)
                 c->send_text("OPTIONS * RTSP/1.0\r\n");
             std::this_thread::sleep_for(200ms);  // the responder has read them
             at_ms(1100);
             EXPECT_EQ(connect_from(newcomer++)->ask(describe), 200);
             EXPECT_EQ(prober->ask(setup), 200);
         }},
        {"a request sent whole a moment after its connect is heard while partial ones hold every place and "
         "every spot to wait",
         [&] {
             // Players hold half the places; clients that send a byte and
             // no more hold the others, then every spot to wait for one.
             clients players, partial;
             ASSERT_NO_FATAL_FAILURE(set_up(players, 1, few_places / 2, true));
             for (int source = 100; source < 100 + few_places / 2; ++source) {
                 partial.push_back(connect_from(source));
                 partial.back()->send_text("O");
             }
             ASSERT_TRUE(connections_become(static_cast<size_t>(few_places)));
             at_ms(400);
             for (int source = 200; source < 200 + few_places; ++source) {
                 partial.push_back(connect_from(source));
                 partial.back()->send_text("O");
             }
             // Each wait below is for the responder's move, not a fixed
             // time: the waiting ones' half second runs on real time, and
             // on a loaded machine fixed sleeps would use it up.
             ASSERT_TRUE(all_accepted());
             auto asker = connect_from(newcomer++);
             ASSERT_TRUE(all_accepted());  // it is accepted before it asks
             asker->send_text(describe);
             // Every spot being taken, the request takes the spot of the
             // one with part of a request waiting longest.
             EXPECT_TRUE(partial[few_places / 2]->closed_by_server());
             // The first ones' half second is over, the waiting ones' not:
             // each place freed is given once, and the whole request goes
             // first.
             at_ms(600);
             EXPECT_EQ(asker->answer(), 200);
         }},
        {"connections that give way one after another linger no more than the places",
         [&] {
             // Four places, so that four closed connections fill the
             // lingering; the clock stands, so none of them goes meanwhile.
             const int four = 4;
             start(four);
             clients silent, first, second;
             for (int source = 1; source <= four; ++source)
                 silent.push_back(connect_from(source));
             ASSERT_TRUE(connections_become(static_cast<size_t>(four)));
             // Past their first half second the silent ones give way to
             // new addresses that ask, one each: four linger.
             at_step(1000);
             for (int n = 0; n < four; ++n) {
                 first.push_back(connect_from(newcomer++));
                 ASSERT_EQ(first.back()->ask(options), 200) << n;
             }
             // A moment later those just answered give way in turn to more
             // new addresses; the lingering being full, each closes at once.
             at_step(1001);
             for (int n = 0; n < four; ++n) {
                 second.push_back(connect_from(newcomer++));
                 ASSERT_EQ(second.back()->ask(options), 200) << n;
                 EXPECT_TRUE(first[static_cast<size_t>(n)]->closed_by_server()) << n;
             }
             // Never more than four lingering at any pass's end.
             EXPECT_EQ(responder->most_lingering(), static_cast<size_t>(four));
         }},
        {"players' keep-alives and a newcomer's request wait for few of a crowd's SETUPs pipelined at a full table",
         [&] {
             // Four players' addresses hold a table of 64 sessions of a
             // stream of their own and have played on each: nothing may be
             // given, every new address's SETUP is refused.
             catalog.add("qelstream_2", 8890);
             const std::string theirs = "rtsp://" + address + "/qelstream_2";
             const size_t table = 4 * qel_rtsp_service::max_sessions_per_source;
             start(qel_rtsp_default_places, table);
             clients players;
             std::vector<std::string> keepalives;
             for (int source = 1; source <= 4; ++source) {
                 players.push_back(connect_from(source));
                 for (size_t i = 0; i < qel_rtsp_service::max_sessions_per_source; ++i) {
                     ASSERT_EQ(players.back()->ask("SETUP " + theirs + "/track1 RTSP/1.0\r\nCSeq: 2\r\n"
                                                   "Transport: RTP/AVP;multicast\r\n\r\n"),
                               200)
                         << source;
                     ASSERT_EQ(players.back()->play(), 200) << source;
                 }
                 keepalives.push_back("PLAY " + theirs + " RTSP/1.0\r\nCSeq: 5\r\nSession: " +
                                      players.back()->session() + "\r\n\r\n");
             }
             ASSERT_TRUE(sessions_become(table));
             // New addresses each keep 60 SETUPs on their way, more than one
             // read of the responder takes.
             const int flooding = 24;
             std::vector<std::string> sources;
             for (int i = 0; i < flooding; ++i)
                 sources.push_back(source_address(3000 + i));
             setup_flood flood(sources, address, port, 60);
             ASSERT_TRUE(becomes(0, [&] { return flood.answers() >= 50u * flooding ? 0u : 1u; }));
             // Between a request's sending and its answer every flooding
             // connection has a few turns at most, not a read's worth of
             // requests each. The stream lookups count them: each SETUP of
             // the crowd looks its stream up, and a player's PLAY (its
             // keep-alive here) and the newcomer's DESCRIBE look the
             // players' stream up, which marks their answer's moment however
             // late this thread wakes up to it. The count starts once the
             // request is sent, so a late start only makes it smaller.
             const size_t turns = 4 * flooding;
             auto waited = [&](raw_client& c, const std::string& request) {
                 c.send_text(request);
                 const size_t sent = catalog.lookups;
                 EXPECT_EQ(c.answer(), 200);
                 const size_t answered = catalog.last_looked_up("qelstream_2");
                 return answered > sent ? answered - sent : 0;
             };
             for (size_t round = 0; round < 8; ++round)
                 EXPECT_LE(waited(*players[round % 4], keepalives[round % 4]), turns) << "keep-alive " << round;
             auto asker = connect_from(newcomer++);
             EXPECT_LE(waited(*asker, "DESCRIBE " + theirs + " RTSP/1.0\r\nCSeq: 1\r\n\r\n"), turns)
                 << "the newcomer's DESCRIBE";
             // Every SETUP the crowd sent is answered, refused, in its order.
             std::string why;
             EXPECT_TRUE(flood.finish(&why)) << why;
             EXPECT_EQ(responder->session_count(), table);
         }},
        {"every kind of connection at its bound together holds no socket more than the bound",
         [&] {
             const int four = 4;
             start(four);
             clients lingering, players, waiting, silent;
             // Four closed connections linger: each had a bad request
             // answered, and its client keeps its end open; the clock stands,
             // so none of them goes.
             for (int source = 1; source <= four; ++source) {
                 lingering.push_back(connect_from(source));
                 ASSERT_EQ(lingering.back()->ask("hello\r\n\r\n"), 400);
                 ASSERT_TRUE(lingering.back()->closed_by_server());
             }
             // Players hold every place; four new addresses ask and wait
             // for a place nobody gives up.
             ASSERT_NO_FATAL_FAILURE(set_up(players, 10, four, true));
             for (int n = 0; n < four; ++n) {
                 waiting.push_back(connect_from(newcomer++));
                 waiting.back()->send_text(describe);
             }
             ASSERT_TRUE(all_accepted());
             std::this_thread::sleep_for(30ms);  // their requests are read: they wait
             // Sixteen more that send nothing are given their tenth of a
             // second; a seventeenth, taken at once, would be one more.
             for (int n = 0; n <= 16; ++n)
                 silent.push_back(connect_from(newcomer++));
             for (size_t n = 0; n < silent.size(); ++n)
                 EXPECT_TRUE(silent[n]->closed_by_server()) << n;
             for (auto& c : waiting)
                 EXPECT_EQ(c->answer(), -1);
             for (auto& c : players)
                 EXPECT_EQ(c->ask(options), 200);
             EXPECT_EQ(responder->most_sockets_held(), static_cast<size_t>(3 * four + 16));
         }},
    };
    run_rows(rows);
}

TEST(RtspResponderStart, ReportsAPortInUse)
{
    fake_catalog catalog;
    const std::string address = qel_test_loopback_address();
    const qel_test_endpoint ep = qel_test_free_port(false);
    qel_rtsp_responder_settings settings;
    settings.address = address;
    settings.port = ep.port;
    settings.host_address = address;
    std::string why;
    auto first = qel_rtsp_responder::start(settings, catalog, &why);
    ASSERT_TRUE(first) << why;
    auto second = qel_rtsp_responder::start(settings, catalog, &why);
    EXPECT_FALSE(second);
    EXPECT_NE(why.find(std::to_string(ep.port)), std::string::npos) << why;
    settings.address = "not-an-address";
    EXPECT_FALSE(qel_rtsp_responder::start(settings, catalog, &why));
}
