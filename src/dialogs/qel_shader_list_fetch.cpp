/*
 * Fetches the list /fxpack.txt from a server over plain HTTP on a thread of its own, while the
 * owner polls the state. The constructor starts run, which takes the server text apart, connects,
 * sends the request and feeds the reply through answer::take and answer::finish; then it opens a
 * second connection as a check. Owner and thread both hold the shared struct by shared_ptr, so
 * either may go first. The sockets are non-blocking and are waited for in wait_for, which is what
 * lets a cancel through quickly.
 */
#include "dialogs/qel_shader_list_fetch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// The mutex guards progress; the two flags are atomic and read without it. The thread object is
// touched by the constructor and the destructor.
struct qel_shader_list_fetch::shared {
    mutable std::mutex mutex;
    progress_state progress;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
    std::thread thread;
};

namespace {

using clock_type = std::chrono::steady_clock;
// How often a wait looks at the cancel flag.
constexpr int slice_ms = 50;

class socket_fd {
public:
    socket_fd() = default;
    explicit socket_fd(int fd) : fd_(fd) {}
    ~socket_fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    socket_fd(socket_fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    // Swapping leaves the former descriptor in o, whose destructor closes it, so none is lost.
    socket_fd& operator=(socket_fd&& o) noexcept
    {
        std::swap(fd_, o.fd_);
        return *this;
    }
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

enum class wait_result { ready, timed_out, cancelled };

// Waits for `events` on fd until the deadline, looking at the cancel flag
// every slice.
wait_result wait_for(int fd, short events, clock_type::time_point deadline, const std::atomic<bool>& cancelled)
{
    for (;;) {
        if (cancelled)
            return wait_result::cancelled;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
        if (left <= 0)
            return wait_result::timed_out;
        pollfd p{fd, events, 0};
        // With 120 ms left this sleeps for up to 50, 50 and 20 ms. An empty slice or an
        // interrupted poll goes round again.
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, slice_ms)));
        // poll also reports errors and hang-ups this way, so ready only means that the next call
        // will not block; callers still check its result.
        if (r > 0)
            return wait_result::ready;
        if (r < 0 && errno != EINTR)
            return wait_result::timed_out;
    }
}

using outcome = qel_shader_list_fetch::outcome;

// A connected TCP socket to host:port, or an outcome that says why not.
outcome connect_to(const std::string& host, unsigned short port, int timeout_s, const std::atomic<bool>& cancelled,
                   socket_fd& out)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        return outcome::connection_failed;
    // In this function outcome::listed stands for a connection that was made.
    outcome result = outcome::connection_failed;
    for (addrinfo* a = found; a; a = a->ai_next) {
        socket_fd s(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (s.get() < 0)
            continue;
        if (::connect(s.get(), a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS)
            continue;
        // Set anew for each address, so three silent addresses at a timeout of 10 s can take 30 s.
        const auto deadline = clock_type::now() + std::chrono::seconds(timeout_s);
        const wait_result w = wait_for(s.get(), POLLOUT, deadline, cancelled);
        if (w == wait_result::cancelled) {
            result = outcome::aborted;
            break;
        }
        // Writable says only that the connection attempt has ended; SO_ERROR tells whether it
        // succeeded.
        int error = 0;
        socklen_t length = sizeof error;
        if (w == wait_result::ready && ::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
            error == 0) {
            out = std::move(s);
            result = outcome::listed;
            break;
        }
    }
    ::freeaddrinfo(found);
    return result;
}

bool send_all(int fd, const std::string& text, clock_type::time_point deadline, const std::atomic<bool>& cancelled)
{
    size_t sent = 0;
    while (sent < text.size()) {
        if (wait_for(fd, POLLOUT, deadline, cancelled) != wait_result::ready)
            return false;
        // MSG_NOSIGNAL makes a closed peer an error return where SIGPIPE could end the process.
        // send may take only a part, hence the loop.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// The lines of a text without their line ends; empty lines are dropped.
std::vector<std::string> text_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        // A last line without a newline ends with the text: "a\r\n\r\nb" gives a and b.
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// GET /fxpack.txt over HTTP/1.0: what the answer lists.
outcome fetch_list(const std::string& host, unsigned short port, int timeout_s, const std::atomic<bool>& cancelled,
                   std::vector<std::string>& lines, bool& cut)
{
    socket_fd s;
    const outcome connected = connect_to(host, port, timeout_s, cancelled, s);
    if (connected != outcome::listed)
        return connected;
    // Each wait within the timeout, the whole answer within a few, however
    // slowly it drips.
    const auto whole = clock_type::now() + std::chrono::seconds(4 * timeout_s);
    // Worked out at each call: with a timeout of 10 s every wait gets up to 10 s, but none runs
    // past 40 s after the connection was made.
    auto deadline = [&] { return std::min(whole, clock_type::now() + std::chrono::seconds(timeout_s)); };
    const std::string request = "GET /fxpack.txt HTTP/1.0\r\nHost: " + host + "\r\nUser-Agent: Qelvaroth\r\n\r\n";
    // The whole request shares one deadline. A false does not say why sending ended, so the flag
    // is asked.
    if (!send_all(s.get(), request, deadline(), cancelled))
        return cancelled ? outcome::aborted : outcome::network_error;

    qel_shader_list_fetch::answer answer;
    char block[4096];
    for (;;) {
        const wait_result w = wait_for(s.get(), POLLIN, deadline(), cancelled);
        if (w == wait_result::cancelled)
            return outcome::aborted;
        if (w == wait_result::timed_out)
            return outcome::network_error;
        const ssize_t n = ::recv(s.get(), block, sizeof block, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return outcome::network_error;
        // Zero bytes mean the server has closed the connection, which ends an HTTP/1.0 answer;
        // take ends the loop earlier at a limit. finish tells the cases apart.
        if (n == 0 || !answer.take(block, static_cast<size_t>(n)))
            break;
    }
    return answer.finish(lines, cut);
}

void run(const std::shared_ptr<qel_shader_list_fetch::shared>& sh, const std::string& server, int timeout_s)
{
    // A cancel wins over a result reached meanwhile. This takes the mutex itself, so it must stay
    // outside the locked blocks below: one thread cannot lock a std::mutex twice.
    auto finish = [&](outcome o) {
        std::lock_guard<std::mutex> lock(sh->mutex);
        sh->progress.state = sh->cancelled ? outcome::aborted : o;
    };
    std::string host;
    unsigned short port = 80;
    if (!qel_shader_list_fetch::split_server(server, host, port))
        return finish(outcome::invalid_server);
    std::vector<std::string> lines;
    bool cut = false;
    const outcome listed = fetch_list(host, port, timeout_s, sh->cancelled, lines, cut);
    if (listed != outcome::listed)
        return finish(listed);
    {
        // Published before the check, so progress can show the count while the second connection
        // is being tried.
        std::lock_guard<std::mutex> lock(sh->mutex);
        sh->progress.lines = lines.size();
        sh->progress.cut = cut;
    }
    // The packs count only when the server takes a second connection; one
    // answers for the whole list (a connection per line would only load the
    // server: nothing is transferred over it).
    if (sh->cancelled)
        return finish(outcome::aborted);
    socket_fd check;
    const bool answers = connect_to(host, port, timeout_s, sh->cancelled, check) == outcome::listed;
    {
        std::lock_guard<std::mutex> lock(sh->mutex);
        if (answers)
            sh->progress.packs = lines;
        sh->progress.checked = lines.size();
    }
    finish(outcome::listed);
}

}  // namespace

// The texts are literals, so callers neither free nor copy them.
const char* qel_shader_list_fetch::outcome_text(outcome o)
{
    switch (o) {
    case outcome::running:
    case outcome::listed: return "No error";
    case outcome::aborted: return "Last action aborted";
    case outcome::invalid_server: return "Invalid value";
    case outcome::connection_failed: return "The client failed to connect the server";
    case outcome::network_error: return "A generic network error occurred.";
    case outcome::protocol_error: return "An error occurred during negotiation";
    case outcome::no_file: return "The remote file doesn't exist";
    }
    return "Unknown error";
}

// host is overwritten even when the answer is false, so the results count only on true.
// "example:8080" gives example and 8080; without a colon the port is 80.
bool qel_shader_list_fetch::split_server(const std::string& text, std::string& host, unsigned short& port)
{
    host = text;
    port = 80;
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return !host.empty();
    host = text.substr(0, colon);
    const std::string digits = text.substr(colon + 1);
    // At most five characters, all digits, so stol can neither throw nor overflow; 65536 to 99999
    // are left to the range test.
    if (host.empty() || digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long value = std::stol(digits);
    if (value < 1 || value > 65535)
        return false;
    port = static_cast<unsigned short>(value);
    return true;
}

// Gathers the reply piece by piece; false tells the reader to stop, and after that further data is
// ignored. While header_end_ is npos the blank line is still being looked for.
bool qel_shader_list_fetch::answer::take(const char* data, size_t size)
{
    if (refused_ || cut_)
        return false;
    const size_t before = text_.size();
    text_.append(data, size);
    if (header_end_ == std::string::npos) {
        // The blank line may straddle two reads.
        header_end_ = text_.find("\r\n\r\n", before < 3 ? 0 : before - 3);
        const bool too_long = header_end_ == std::string::npos ? text_.size() >= max_header_bytes
                                                               : header_end_ + 4 > max_header_bytes;
        if (too_long) {
            refused_ = true;
            return false;
        }
        if (header_end_ == std::string::npos)
            return true;
    }
    // Also reached by the read that completed the header, since whatever follows the blank line
    // already belongs to the list.
    if (text_.size() - (header_end_ + 4) > max_list_bytes) {
        cut_ = true;
        return false;
    }
    return true;
}

qel_shader_list_fetch::outcome qel_shader_list_fetch::answer::finish(std::vector<std::string>& lines, bool& cut) const
{
    lines.clear();
    cut = false;
    if (refused_ || header_end_ == std::string::npos)
        return outcome::protocol_error;
    // "HTTP/1.x 200 ..."
    const std::string status = text_.substr(0, text_.find("\r\n"));
    const size_t space = status.find(' ');
    if (status.compare(0, 5, "HTTP/") != 0 || space == std::string::npos)
        return outcome::protocol_error;
    // In "HTTP/1.1 200 OK" the space is at 8, so the three characters from 9 on are the code.
    const std::string code = status.substr(space + 1, 3);
    if (code == "404")
        return outcome::no_file;
    if (code != "200")
        return outcome::protocol_error;
    std::string body = text_.substr(header_end_ + 4);
    cut = cut_;
    if (cut) {
        // Only whole lines within the limit.
        body.resize(max_list_bytes);
        const size_t last = body.rfind('\n');
        body.resize(last == std::string::npos ? 0 : last + 1);
    }
    lines = text_lines(body);
    if (lines.size() > max_list_lines) {
        lines.resize(max_list_lines);
        cut = true;
    }
    return outcome::listed;
}

qel_shader_list_fetch::qel_shader_list_fetch(const std::string& server, int timeout_s)
    : shared_(std::make_shared<shared>())
{
    // The thread captures this share and not the object, so it can go on after the object is
    // destroyed.
    std::shared_ptr<shared> sh = shared_;
    shared_->thread = std::thread([sh, server, timeout_s] {
        // A timeout of 0 or less would make the deadlines pass at once, so one second is the
        // least.
        run(sh, server, std::max(timeout_s, 1));
        sh->done = true;
    });
}

qel_shader_list_fetch::~qel_shader_list_fetch()
{
    cancel();
    // Every wait but a name lookup ends within a slice of the cancel; a
    // lookup is not waited for: the thread holds its own share of the state.
    if (shared_->done)
        shared_->thread.join();
    else
        shared_->thread.detach();
}

void qel_shader_list_fetch::cancel()
{
    shared_->cancelled = true;
}

// Answers a copy made under the lock, so its fields belong together and stay valid while the
// thread goes on.
qel_shader_list_fetch::progress_state qel_shader_list_fetch::progress() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->progress;
}
