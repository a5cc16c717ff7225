// The responder's socket side: one thread polls the listening socket, a wake
// pipe and every connection. Sockets never block: each connection keeps what
// it has read (bounded by the request limits) and what it still has to send;
// a client that stops reading is not read from until its answers have gone.
#include "platform/qel_rtsp_responder.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using time_point = std::chrono::steady_clock::time_point;

// A client gets no more answers queued than this before we stop reading it.
constexpr size_t max_pending_output = 64 * 1024;
// The most a connection's input can hold: a header block and a body.
constexpr size_t max_input = 2 * qel_rtsp_max_header_bytes;
// A connection that sends nothing between requests for this long is closed.
constexpr std::chrono::seconds connection_timeout{65};
constexpr int poll_period_ms = 100;
constexpr std::chrono::milliseconds drain_time{500};
// A newcomer that finds no place waits this much real time, whatever clock
// the protocol runs on: one that has sent nothing for its bytes (those
// already on their way arrive by then), one that asks for a connection to
// give its place up (one in its grace has had it by then).
constexpr std::chrono::milliseconds place_wait{500};
// A pass answers every connection at one moment of its clock, and one heard
// from at that moment never gives its place up: a few accepts a pass keep
// a crowd that connects at once from taking every place at one moment.
constexpr int accepts_per_pass = 16;
// How long a newcomer that has sent nothing yet is given before it is
// judged as one that sends nothing, and how many such are given it at once
// (past that, the one accepted first is judged at once).
constexpr std::chrono::milliseconds first_bytes_wait{100};
constexpr size_t unread_at_most = 16;
// The most requests of one connection answered in one pass; the rest of
// what it sent waits for its next turn, after every other connection has had
// one. One read brings dozens of pipelined requests: answered all at once, a
// crowd's would hold a player's keep-alive on another connection back by all
// of theirs.
constexpr int requests_per_turn = 1;

void set_nonblocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// How much of what it wants a waiting newcomer has shown: nothing, part of
// a request, or a whole one (a request to answer, or bytes to answer 400).
enum class shown { nothing, part, request };

struct connection {
    int fd = -1;
    in_addr_t source = 0;         // the client's address
    std::string source_text;      // the same, dotted
    std::string input;
    std::string output;
    bool closing = false;  // close once output has gone
    // What it sent waits for its next turn (a whole request, or bytes not
    // looked at since its last): it is not read from meanwhile, and the
    // next pass comes at once.
    bool backlog = false;
    // After the last answer has gone, our side is shut and what the client
    // still sends is read and dropped for a moment before the socket closes,
    // so a close with unread input does not reset the connection before the
    // client has read that answer.
    bool draining = false;
    time_point drain_until;
    // Accepted while every place was taken: it is read but holds no place
    // and gets no answer until it has sent something and been given one.
    bool waiting = false;
    time_point wait_until;  // real time
    shown shows = shown::nothing;  // kept while it waits
    // Accepted with nothing to read yet: it is judged once it has sent
    // something, or at unread_until (real time), so a client whose request
    // follows its connect by a moment is not taken for one that sends
    // nothing.
    bool unread = false;
    time_point unread_until;
    time_point opened;
    time_point last_activity;
    // A request is on its way (bytes of it read, or none answered yet on
    // this connection) or its answer waits to be taken: it must be done by
    // request_since + request_deadline, so a client that trickles its
    // bytes, or reads its answers that slowly, cannot keep its place.
    bool request_pending = true;
    bool answered = false;  // a request was answered on this connection
    // It gave its place up with requests read and not yet answered: it is
    // read no more, its turns answer those, then it closes.
    bool leaving = false;
    time_point request_since;
    // The sessions its requests set up or named, the newest last; a few
    // suffice, since one client address holds few.
    std::vector<std::string> sessions;
};

constexpr size_t sessions_remembered = qel_rtsp_service::max_sessions_per_source;

void remember_session(connection& c, const std::string& id, const qel_rtsp_service& service)
{
    if (id.empty())
        return;
    auto& ids = c.sessions;
    ids.erase(std::remove_if(ids.begin(), ids.end(),
                             [&](const std::string& s) { return s == id || !service.has_session(s); }),
              ids.end());
    if (ids.size() >= sessions_remembered)
        ids.erase(ids.begin());
    ids.push_back(id);
}

// Whether the client on this connection plays on it: a session it set up
// or named here is held and has been named again since its SETUP. A session
// only just set up does not count, or a crowd that sets one up on each
// connection and leaves could hold every place between them.
bool plays_on(const connection& c, const qel_rtsp_service& service)
{
    for (const auto& id : c.sessions)
        if (service.is_in_use(id))
            return true;
    return false;
}

// Whether its requests are answered: a draining connection's answer is
// sent, it only lingers; a waiting one has no place yet.
bool served(const connection& c)
{
    return !c.draining && !c.waiting;
}

bool holds_place(const connection& c)
{
    return served(c) && !c.leaving;
}

// Whether a connection whose requests are answered (placed, or leaving)
// holds a request (or bytes to answer 400) that a pass would answer at once:
// looked at anew, not through its backlog mark, so a pass that waits while
// one stands is counted whatever set the mark.
bool answer_stands(const connection& c)
{
    if (!served(c) || c.closing || c.input.empty() || c.output.size() >= max_pending_output)
        return false;
    qel_rtsp_request request;
    size_t used = 0;
    return qel_rtsp_parse_request(c.input.data(), c.input.size(), &request, &used) !=
           qel_rtsp_parse_status::incomplete;
}

// Whether a connection whose requests are answered holds bytes a pass would
// look at.
bool bytes_stand(const connection& c)
{
    return served(c) && !c.closing && !c.input.empty() && c.output.size() < max_pending_output;
}

// Connections of an address, with or without a place.
int open_from(const std::vector<connection>& connections, in_addr_t source)
{
    int count = 0;
    for (const auto& c : connections)
        count += !c.draining && c.source == source ? 1 : 0;
    return count;
}

// Whether a connection from `source` may have a free place: the places are
// bounded in all and per address, and the last one is kept for an address
// that has none, so one client cannot shut every other out.
bool may_connect(const std::vector<connection>& connections, in_addr_t source, int places)
{
    int open = 0, from_source = 0;
    for (const auto& c : connections) {
        if (!holds_place(c))
            continue;
        ++open;
        if (c.source == source)
            ++from_source;
    }
    if (open >= places || from_source >= qel_rtsp_responder::max_connections_per_source)
        return false;
    return from_source == 0 || open + 1 < places;
}

// How readily a connection gives its place to a newcomer, the most ready
// last.
enum class readiness {
    never,
    fresh,          // no whole request yet, opened within the grace (only in prospect)
    mid_request,    // between answered requests, with one on its way or an answer waiting
    between,        // between answered requests
    silent,         // no whole request yet, past the grace
};

// Whether a newcomer has shown what it wants: one that has sent nothing may
// only take the place of a connection silent past the grace. `prospective`
// asks whether one that has sent nothing yet would find a place once it
// asks, by the time the connections in their grace have had it.
enum class newcomer { silent, asking, prospective };

// When `source` may not have a free place, the connection that gives its
// place up instead: the most ready (above), then, for connections that have
// answered requests, of an address holding the most places, then the one
// silent longest. Many addresses that open connections and send nothing, or
// a few that send a request now and then, could otherwise hold every place
// for good. A connection its client plays on (a session named again since
// its SETUP) is never chosen, so no crowd cuts a player off; nor is a connection in its first half second,
// nor (when it has answered requests) one heard from at this very moment.
// -1 when none may give way.
long place_to_free(const std::vector<connection>& connections, in_addr_t source, time_point now,
                   const qel_rtsp_service& service, newcomer who)
{
    struct held {
        size_t places = 0;
    };
    std::map<in_addr_t, held> by_source;
    std::vector<bool> playing(connections.size(), false);
    for (size_t i = 0; i < connections.size(); ++i) {
        const connection& c = connections[i];
        if (!holds_place(c))
            continue;
        held& h = by_source[c.source];
        ++h.places;
        playing[i] = plays_on(c, service);
    }
    const size_t taker = by_source[source].places;
    if (taker >= qel_rtsp_responder::max_connections_per_source)
        return -1;
    auto readiness_of = [&](size_t i) {
        const connection& c = connections[i];
        if (!holds_place(c) || c.closing)
            return readiness::never;
        if (!c.answered) {  // any address below its own bound may take it
            if (now - c.opened >= qel_rtsp_responder::silence_grace)
                return readiness::silent;
            // In its grace it never gives way: a client whose request comes
            // a little late (a loaded machine, a slow link) is heard however
            // many clients ask meanwhile.
            if (who == newcomer::prospective)
                return readiness::fresh;
            return readiness::never;
        }
        const held& giver = by_source[c.source];
        if (who == newcomer::silent || c.last_activity >= now || !qel_rtsp_may_take(taker, giver.places))
            return readiness::never;
        if (playing[i])
            return readiness::never;
        // One answered within the last half second is still in its
        // exchange (a player setting up, a prober trying transports): it
        // ranks with those whose request is on its way.
        return c.request_pending || now - c.last_activity < qel_rtsp_responder::silence_grace
                   ? readiness::mid_request
                   : readiness::between;
    };
    long chosen = -1;
    readiness best = readiness::never;
    for (size_t i = 0; i < connections.size(); ++i) {
        const readiness r = readiness_of(i);
        if (r == readiness::never || r < best)
            continue;
        if (r == best) {
            const connection& c = connections[i];
            const connection& other = connections[static_cast<size_t>(chosen)];
            const bool unanswered = r == readiness::silent || r == readiness::fresh;
            const size_t mine = unanswered ? 0 : by_source[c.source].places;
            const size_t theirs = unanswered ? 0 : by_source[other.source].places;
            // Then the address holding the most sessions: a client on its
            // way to playing holds one at most, a crowd that sets sessions
            // up in passing holds many.
            const size_t my_sessions = unanswered ? 0 : service.session_count(c.source_text);
            const size_t their_sessions = unanswered ? 0 : service.session_count(other.source_text);
            const bool later = c.last_activity >= other.last_activity;
            if (mine < theirs || (mine == theirs && (my_sessions < their_sessions ||
                                                     (my_sessions == their_sessions && later))))
                continue;
        }
        chosen = static_cast<long>(i);
        best = r;
    }
    return chosen;
}

// Reads what the client sent, if anything. False when it closed (or the
// connection failed).
bool read_some(connection& c, time_point now)
{
    char buf[4096];
    const ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        return false;
    if (n > 0) {
        c.last_activity = now;
        c.input.append(buf, static_cast<size_t>(n));
        if (c.waiting) {
            qel_rtsp_request request;
            size_t used = 0;
            c.shows = qel_rtsp_parse_request(c.input.data(), c.input.size(), &request, &used) ==
                              qel_rtsp_parse_status::incomplete
                          ? shown::part
                          : shown::request;
        }
    }
    return true;
}

// Answers a turn of the whole requests a placed connection has sent, sends
// what it can and closes the connection past its deadlines.
void serve(connection& c, qel_rtsp_service& service, time_point now)
{
    if (!c.input.empty() && c.output.size() < max_pending_output) {
        // What is left after this turn, whole or not, is looked at in the
        // next, unless this one ends on part of a request.
        c.backlog = true;
        for (int answered = 0; answered < requests_per_turn && !c.closing; ++answered) {
            qel_rtsp_request request;
            size_t used = 0;
            const auto status = qel_rtsp_parse_request(c.input.data(), c.input.size(), &request, &used);
            if (status == qel_rtsp_parse_status::incomplete) {
                if (c.input.size() > max_input)  // cannot happen with the parser's bounds
                    c.closing = true;
                c.backlog = false;
                break;
            }
            qel_rtsp_service::answer a = status == qel_rtsp_parse_status::bad
                                             ? qel_rtsp_service::bad_request()
                                             : service.respond(request, c.source_text, now);
            c.output += a.text;
            remember_session(c, a.session, service);
            if (status == qel_rtsp_parse_status::bad || a.close) {
                c.closing = true;
                c.input.clear();
                break;
            }
            c.input.erase(0, used);
            c.request_since = now;  // answered: the next one has its own time
            c.answered = true;
            if (c.output.size() >= max_pending_output)
                break;  // the rest waits until the client reads
        }
    }
    if (c.input.empty() || c.closing)
        c.backlog = false;
    if (c.leaving && !c.backlog && !c.closing) {
        c.closing = true;  // what it had sent is answered (part of a request is not)
        c.input.clear();
    }
    if (!c.output.empty()) {
        const ssize_t n = send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL);
        if (n > 0)
            c.output.erase(0, static_cast<size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            c.closing = true;
            c.output.clear();
        }
    }
    if (!c.input.empty() || !c.output.empty()) {
        if (!c.request_pending) {
            c.request_pending = true;
            c.request_since = now;
        }
    } else if (c.answered) {
        c.request_pending = false;  // between requests
    }
    if (c.request_pending && now - c.request_since >= qel_rtsp_responder::request_deadline) {
        c.closing = true;  // also when its answers wait for a client that does not read
        c.output.clear();
    } else if (!c.closing && now - c.last_activity >= connection_timeout) {
        c.closing = true;
    }
}

}  // namespace

constexpr int qel_rtsp_responder::max_connections_per_source;
constexpr std::chrono::seconds qel_rtsp_responder::request_deadline;
constexpr std::chrono::milliseconds qel_rtsp_responder::silence_grace;

std::unique_ptr<qel_rtsp_responder> qel_rtsp_responder::start(const qel_rtsp_responder_settings& settings,
                                                             qel_rtsp_catalog& catalog, std::string* why,
                                                             clock_function clock)
{
    auto fail = [&](const std::string& text) {
        if (why)
            *why = text;
        return nullptr;
    };
    if (settings.port < 0 || settings.port > 65535)
        return fail("port " + std::to_string(settings.port) + " is out of range");
    if (settings.places < 2)
        return fail("a responder needs at least 2 places");
    if (settings.sessions < 1)
        return fail("a responder needs at least 1 session");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(settings.port));
    if (settings.address.empty())
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
    else if (inet_pton(AF_INET, settings.address.c_str(), &addr.sin_addr) != 1)
        return fail("\"" + settings.address + "\" is no IPv4 address");

    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(std::string("socket: ") + std::strerror(errno));
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        close(fd);
        return fail("cannot listen on " + (settings.address.empty() ? std::string("*") : settings.address) + ":" +
                    std::to_string(settings.port) + ": " + std::strerror(err));
    }
    // Connections in the kernel's queue cost no descriptor: a crowd that
    // overflows it would have newcomers wait a second for their handshake.
    if (listen(fd, SOMAXCONN) != 0) {
        const int err = errno;
        close(fd);
        return fail(std::string("listen: ") + std::strerror(err));
    }
    set_nonblocking(fd);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    const std::string base_url = "rtsp://" + settings.host_address + ":" + std::to_string(port) + "/";
    std::unique_ptr<qel_rtsp_responder> responder(
        new qel_rtsp_responder(fd, port, settings.places, settings.sessions, catalog, base_url, std::move(clock)));
    if (responder->wake_fds_[0] < 0)
        return fail(std::string("pipe: ") + std::strerror(errno));
    responder->thread_ = std::thread([r = responder.get()] { r->run(); });
    return responder;
}

qel_rtsp_responder::qel_rtsp_responder(int listen_fd, int port, int places, size_t sessions,
                                       qel_rtsp_catalog& catalog, std::string base_url, clock_function clock)
    : listen_fd_(listen_fd),
      port_(port),
      places_(places),
      service_(catalog, std::move(base_url), sessions),
      clock_(std::move(clock))
{
    if (!clock_)
        clock_ = [] { return std::chrono::steady_clock::now(); };
    if (pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_fds_[0] = wake_fds_[1] = -1;
}

qel_rtsp_responder::~qel_rtsp_responder()
{
    stop_ = true;
    if (wake_fds_[1] >= 0) {
        const char b = 0;
        ssize_t ignored = write(wake_fds_[1], &b, 1);
        (void)ignored;
    }
    if (thread_.joinable())
        thread_.join();
    close(listen_fd_);
    if (wake_fds_[0] >= 0)
        close(wake_fds_[0]);
    if (wake_fds_[1] >= 0)
        close(wake_fds_[1]);
}

void qel_rtsp_responder::run()
{
    std::vector<connection> connections;
    std::vector<pollfd> fds;
    // Lingering connections hold no place, but each holds a socket: past
    // this many, a closed connection goes at once.
    const size_t max_lingering = static_cast<size_t>(places_);
    // Places, waiting ones, lingering ones and newcomers given their moment
    // to send: while it holds that many sockets it accepts nobody, as a
    // newcomer is taken before anything it might replace has been closed.
    // Those still to come wait in the kernel's queue, where they cost us no
    // descriptor.
    const size_t max_sockets = 3 * max_lingering + unread_at_most;
    auto open_sockets = [&connections] {
        size_t n = 0;
        for (const auto& c : connections)
            n += c.fd >= 0 ? 1 : 0;
        return n;
    };
    auto note_sockets = [this](size_t sockets) {
        if (sockets > most_sockets_.load())
            most_sockets_ = sockets;
    };
    size_t accepted_in_all = 0;
    while (!stop_) {
        fds.clear();
        fds.push_back({listen_fd_, static_cast<short>(open_sockets() < max_sockets ? POLLIN : 0), 0});
        fds.push_back({wake_fds_[0], POLLIN, 0});
        bool turns_wait = false;
        for (const auto& c : connections) {
            short events = 0;
            const bool answers_wait = c.backlog && !c.closing && c.output.size() < max_pending_output;
            turns_wait = turns_wait || answers_wait;
            if (c.draining || c.waiting ||
                (!c.closing && !c.leaving && !c.backlog && c.output.size() < max_pending_output))
                events |= POLLIN;
            if (!c.output.empty())
                events |= POLLOUT;
            fds.push_back({c.fd, events, 0});
        }
        const int wait_ms = turns_wait ? 0 : poll_period_ms;
        if (wait_ms > 0 && std::any_of(connections.begin(), connections.end(), answer_stands))
            ++waits_with_requests_;
        if (wait_ms == 0 && std::none_of(connections.begin(), connections.end(), bytes_stand))
            ++spins_;
        if (poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR)
            break;
        if (stop_)
            break;
        const auto now = clock_();
        const auto real_now = std::chrono::steady_clock::now();

        // Every connection that was polled: read, answer, send.
        const size_t polled = connections.size();
        for (size_t i = 0; i < polled; ++i) {
            connection& c = connections[i];
            const short re = fds[i + 2].revents;
            if (re & (POLLERR | POLLNVAL)) {
                c.closing = true;
                c.output.clear();
                c.draining = true;
                c.drain_until = {};
                continue;
            }
            if (c.draining) {
                char buf[4096];
                const ssize_t n = (re & (POLLIN | POLLHUP)) ? recv(c.fd, buf, sizeof buf, 0) : -1;
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR && (re & (POLLIN | POLLHUP))))
                    c.drain_until = {};
                continue;
            }
            if ((re & (POLLIN | POLLHUP)) && !c.backlog && !c.leaving &&
                (!c.waiting || c.input.size() < max_input) && !read_some(c, now)) {
                c.closing = true;
                c.output.clear();
                continue;
            }
            if (!c.waiting)
                serve(c, service_, now);
        }

        size_t lingering = 0;
        for (const auto& c : connections)
            lingering += c.draining ? 1 : 0;
        // Its answers are sent: our side is shut and it lingers. Past the
        // bound its socket is closed at once: it would otherwise stay open
        // until the next pass drops it, and a pass in which a crowd gives
        // way many times would hold that many descriptors more meanwhile.
        auto linger = [&](connection& c) {
            c.closing = true;
            c.draining = true;
            if (lingering < max_lingering) {
                shutdown(c.fd, SHUT_WR);
                c.drain_until = now + drain_time;
                ++lingering;
            } else {
                close(c.fd);
                c.fd = -1;  // poll passes over it; the next pass drops it
                c.drain_until = now;
            }
        };
        // A connection that gives its place to a newcomer. Requests of it
        // already read are answered first, in its turns, though it holds no
        // place meanwhile: a request read on a place is never left
        // unanswered. Else what it has not taken of its answers goes with it.
        auto give_way = [&](long giver) {
            connection& g = connections[static_cast<size_t>(giver)];
            if (answer_stands(g)) {
                g.leaving = true;
                return;
            }
            g.output.clear();
            g.input.clear();
            linger(g);
        };
        auto drop = [&](size_t i) {
            if (connections[i].fd >= 0)
                close(connections[i].fd);
            connections.erase(connections.begin() + static_cast<long>(i));
        };
        for (size_t i = 0; i < connections.size();) {
            connection& c = connections[i];
            if (c.waiting && c.closing) {
                drop(i);  // it had no place and nothing to send
                continue;
            }
            if (c.closing && c.output.empty() && !c.draining)
                linger(c);
            if (c.draining && now >= c.drain_until)
                drop(i);
            else
                ++i;
        }

        // Clients that have closed since the poll give their places up
        // before anybody else has to: one pass may accept many newcomers,
        // each answered at once, and each may have closed since.
        std::vector<pollfd> recheck;
        std::vector<size_t> at;
        auto notice_closes = [&] {
            recheck.clear();
            at.clear();
            for (size_t i = 0; i < connections.size(); ++i) {
                const connection& c = connections[i];
                if (holds_place(c) && !c.closing && !c.backlog && c.output.size() < max_pending_output) {
                    recheck.push_back({connections[i].fd, POLLIN, 0});
                    at.push_back(i);
                }
            }
            if (recheck.empty() || poll(recheck.data(), recheck.size(), 0) <= 0)
                return;
            for (size_t k = 0; k < recheck.size(); ++k) {
                connection& c = connections[at[k]];
                const size_t had = c.input.size();
                if ((recheck[k].revents & POLLERR) ||
                    ((recheck[k].revents & (POLLIN | POLLHUP)) && !read_some(c, now))) {
                    c.output.clear();
                    linger(c);
                } else if (c.input.size() > had) {
                    // A request read here is answered in the next pass, which
                    // comes at once: its socket, read empty, would not wake
                    // the wait.
                    c.backlog = true;
                }
            }
        };
        // A place for the connection at `i`: a free one, or one a connection
        // gives up to it.
        auto seat = [&](size_t i, newcomer who) {
            const connection& c = connections[i];
            if (!may_connect(connections, c.source, places_)) {
                const long giver = place_to_free(connections, c.source, now, service_, who);
                if (giver < 0)
                    return false;
                give_way(giver);
            }
            connections[i].waiting = false;
            return true;
        };
        // Waiting connections that have sent a whole request take places
        // first, then those that have sent part of one, the one waiting
        // longest first; then those that have sent nothing take free places.
        // Each goes when its wait is over.
        for (const shown rank : {shown::request, shown::part}) {
            for (size_t i = 0; i < connections.size();) {
                connection& c = connections[i];
                if (!c.waiting || c.unread || c.shows != rank) {
                    ++i;
                } else if (seat(i, newcomer::asking)) {
                    serve(connections[i], service_, now);
                    ++i;
                } else if (real_now >= c.wait_until) {
                    drop(i);
                } else {
                    ++i;
                }
            }
        }
        for (size_t i = 0; i < connections.size();) {
            connection& c = connections[i];
            if (!c.waiting || c.unread || seat(i, newcomer::silent))
                ++i;
            else if (real_now >= c.wait_until)
                drop(i);
            else
                ++i;
        }

        // A spot among the waiting ones for the newcomer at `at` (which
        // moves when one before it goes): past as many as there are places,
        // a waiting one that has shown less goes, or as little when the
        // newcomer has not sent a whole request: first one that has sent
        // nothing, then one with part of a request, the one waiting longest
        // of either. One with a whole request keeps its spot, so no crowd of
        // clients that send nothing, or a few bytes, can shut out a request
        // sent whole.
        auto room_to_wait = [&](size_t& at) {
            const shown mine = connections[at].shows;
            long chosen = -1;
            int waiting = 0;
            for (size_t i = 0; i < connections.size(); ++i) {
                const connection& c = connections[i];
                if (i == at || !c.waiting || c.unread)
                    continue;
                ++waiting;
                const shown theirs = c.shows;
                if (theirs == shown::request || theirs > mine)
                    continue;
                const connection* best = chosen < 0 ? nullptr : &connections[static_cast<size_t>(chosen)];
                if (!best || theirs < best->shows || (theirs == best->shows && c.opened < best->opened))
                    chosen = static_cast<long>(i);
            }
            if (waiting < places_)
                return true;
            if (chosen < 0)
                return false;
            drop(static_cast<size_t>(chosen));
            if (static_cast<size_t>(chosen) < at)
                --at;
            return true;
        };
        bool answered_since_check = true;  // answers went out before the accepts too
        // A newcomer, on what it has sent: a place, a spot to wait in, or
        // its connection closed. False when it was closed.
        auto admit = [&](size_t& i) {
            connections[i].unread = false;
            const bool asking = !connections[i].input.empty();
            if (answered_since_check && !may_connect(connections, connections[i].source, places_)) {
                notice_closes();
                answered_since_check = false;
            }
            if (seat(i, asking ? newcomer::asking : newcomer::silent)) {
                serve(connections[i], service_, now);
                answered_since_check = answered_since_check || connections[i].answered;
                return true;
            }
            if ((asking || place_to_free(connections, connections[i].source, now, service_,
                                         newcomer::prospective) >= 0) &&
                room_to_wait(i)) {
                // It waits for a place to be given up, or (a place being
                // there once it asks) for its bytes.
                connections[i].wait_until = real_now + place_wait;
                return true;
            }
            drop(i);
            return false;
        };
        // Newcomers that had sent nothing, once they have or their moment
        // is over.
        for (size_t i = 0; i < connections.size();) {
            const connection& c = connections[i];
            if (!c.unread || (c.input.empty() && real_now < c.unread_until) || admit(i))
                ++i;
        }
        for (int accepted = 0; (fds[0].revents & POLLIN) && accepted < accepts_per_pass; ++accepted) {
            const size_t sockets = open_sockets();
            if (sockets >= max_sockets)
                break;
            sockaddr_in peer{};
            socklen_t peer_len = sizeof peer;
            const int fd =
                accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &peer_len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                break;
            ++accepted_in_all;
            note_sockets(sockets + 1);
            if (open_from(connections, peer.sin_addr.s_addr) >= max_connections_per_source) {
                close(fd);
                continue;
            }
            connection c;
            c.fd = fd;
            c.source = peer.sin_addr.s_addr;
            char text[INET_ADDRSTRLEN] = {0};
            inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
            c.source_text = text;
            c.opened = c.last_activity = c.request_since = now;
            c.waiting = true;  // no place until it is given one
            // What a client sends at once is often here already: read it
            // before anything is decided.
            if (!read_some(c, now)) {
                close(fd);
                continue;
            }
            c.unread = c.input.empty() && !may_connect(connections, c.source, places_);
            c.unread_until = real_now + first_bytes_wait;
            connections.push_back(std::move(c));
            size_t i = connections.size() - 1;
            if (!connections[i].unread) {
                admit(i);
                continue;
            }
            size_t unread = 0;
            size_t first = connections.size();
            for (size_t k = 0; k < connections.size(); ++k) {
                if (connections[k].unread) {
                    ++unread;
                    first = std::min(first, k);
                }
            }
            if (unread > unread_at_most)
                admit(first);
        }
        if (fds[1].revents & POLLIN) {
            char b[16];
            while (read(wake_fds_[0], b, sizeof b) > 0) {
            }
        }
        service_.reclaim(now);
        sessions_ = service_.session_count();
        size_t holding = 0, sockets = 0, lingering_open = 0;
        for (const auto& c : connections) {
            holding += holds_place(c) ? 1 : 0;
            sockets += c.fd >= 0 ? 1 : 0;
            lingering_open += c.draining && c.fd >= 0 ? 1 : 0;
        }
        connections_ = holding;
        note_sockets(sockets);
        if (lingering_open > most_lingering_.load())
            most_lingering_ = lingering_open;
        accepted_ = accepted_in_all;
    }
    for (auto& c : connections)
        if (c.fd >= 0)
            close(c.fd);
}
