// A small RTSP responder of our own that announces the program's network
// streams. The streams themselves are sent elsewhere (RTP multicast); this
// only answers the questions of RTSP clients about them:
//   OPTIONS, DESCRIBE (the stream's SDP), SETUP (only the multicast
//   transport the stream already uses; 461 for any other), PLAY,
//   GET_PARAMETER, TEARDOWN (ends the client's session, never the stream).
// Names that are not live answer 404. Nothing a client sends changes the
// program: a session is a number and the time of its last request, and it
// is dropped 65 s after that request (or to make room, below).
//
// Capacity, however many clients come: 128 connection places and 4096
// sessions, at most 4 connections (placed or waiting) and 16 sessions per
// client address. A client that keeps its session alive (a request naming
// it within 65 s) is never cut off: an address's only session is never
// given to another address, and the connection it plays on (where it named
// the session again after setting it up: PLAY, a keep-alive) keeps its
// place, however many players its address has; a session only set up
// keeps no place. When the session table is
// full, an address holding at least two more sessions than the one asking
// gives one up: one only set up, else one not renewed for 40 s; a session
// renewed within that is a player's and is never given. When none may go, SETUP
// answers 453 Not Enough Bandwidth and nobody loses anything; the sessions
// are kept in that order, so telling it costs about what OPTIONS costs. When every
// place is held by a client nobody may take it from, a newcomer's
// connection is closed.
//
// Sharing the places: the last free one is kept for an address that has none.
// When every place is taken, a newcomer is read before anything is decided.
// One that has sent nothing yet is given a tenth of a second to, 16 at most at
// once: past that, the one accepted first is judged at once as one that sends
// nothing. A newcomer takes the place of a connection that has had no request
// answered and is past its first half second, the one silent longest first
// (until then such a connection never gives way); one that has sent nothing
// takes no other. One that has sent something may then take one between
// requests (idle half a second, then with a request on its way or answered
// within half a second), but while its own address holds a
// place, only from an address holding at least two places more
// (qel_rtsp_may_take): a second client of a player's address takes nothing
// from addresses holding one or two places each, however many sessions they
// hold. Among those equally ready, the
// address holding the most places goes first, then the one holding the most
// sessions, then the one silent longest: sessions only order equals. A
// newcomer that finds nobody to give way waits up to half a second, for a
// place or for its bytes, then its connection is closed; one that has sent
// nothing waits only while a connection would give way once it asks, so when
// every place is a player's it is closed at the end of its tenth of a second
// (a request a quarter second after the connect comes too late). A second
// client of an address that holds a place, with only the last place free,
// waits its half second for somebody to give way. At most 128 wait:
// when they are full, one that has sent nothing goes for a newcomer, then one
// with part of a request; one with a whole request keeps its spot and is
// seated first (when 128 such wait, a newcomer's connection is closed at
// once). The tenth of a second runs on real time from the accept, the
// half-second wait from the accept or, for one given its tenth, from its first
// bytes or the tenth's end; a connection's first half second runs on the
// responder's clock from its accept. A pass accepts at most 16 connections:
// while a crowd connects, a newcomer can wait in the kernel's queue for
// seconds before them. So a client that sends its request with its connection
// is heard while any place is held by a connection that has sent no whole
// request, however many addresses send nothing or a few bytes, if perhaps
// seconds late under a crowd; one whose request comes later is heard while
// fewer silent newcomers arrive before it than there are spots to wait, or,
// when it comes within its tenth of a second, while fewer than 16 arrive
// within that tenth. A request must arrive whole and be answered within 10 s
// of its first byte (of the connection, for the first request), or the
// connection closes; between requests a connection that sends nothing for 65 s
// is closed. A request's header block is at most 8 KiB and needs a CSeq (400
// and close). A client that does not read its answers is not read from until
// they have gone, so no client holds up another. Connections take turns: a
// pass answers one request of each, and what else a client has sent waits,
// unread, for its next turn, so one that pipelines many requests holds
// another's back by one of its own at most; one that gives its place up
// while requests of it wait so answers them before it closes, holding no
// place meanwhile. A closed connection lingers a
// moment to let its last answer arrive, outside these counts, 128 at most (past
// that its socket closes at once): the responder holds at most 3 x 128 + 16 + 3
// descriptors (places, waiting ones, lingering ones, newcomers given their
// tenth, the listening socket and the wake pipe's two ends). While it holds
// 3 x 128 + 16 client sockets it accepts nobody: a newcomer is taken before
// the connection it may replace is closed, so one more would pass the bound.
//
// Threads: start and the destructor on the owner's thread; one thread of
// the responder's own accepts, reads and answers every connection, and asks
// the catalog on that thread.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// What the responder announces of one live stream.
struct qel_rtsp_stream {
    std::string sdp;          // the whole session description
    std::string destination;  // where its RTP goes
    int rtp_port = 0;         // RTCP on the port above
    int ttl = 0;
};

// Asked on the responder's thread for every request that names a stream.
class qel_rtsp_catalog {
public:
    virtual ~qel_rtsp_catalog() = default;
    // The stream called `name` when it is live.
    virtual std::optional<qel_rtsp_stream> find_stream(const std::string& name) = 0;
};

// One parsed request.
struct qel_rtsp_request {
    std::string method;
    std::string uri;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    // The first header of that name (ASCII case ignored); empty when absent.
    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const;
};

constexpr size_t qel_rtsp_max_header_bytes = 8192;

// A session is a few hundred bytes: the table is large enough that filling
// it with one session an address takes far more addresses than a stage
// network has.
constexpr size_t qel_rtsp_default_sessions = 4096;

enum class qel_rtsp_parse_status { incomplete, complete, bad };

// Reads one request from the front of `data`. complete: *out holds it and
// *consumed counts its bytes (header block and any body its Content-Length
// names). incomplete: more bytes are needed (never once `size` passes the
// header limit without a blank line). bad: the bytes are no request (a
// header block above qel_rtsp_max_header_bytes, a bad request or header
// line, a Content-Length that is no number or above the limit).
qel_rtsp_parse_status qel_rtsp_parse_request(const char* data, size_t size, qel_rtsp_request* out,
                                             size_t* consumed);

// The stream name a request's URI names: the first path segment after the
// host ("rtsp://h:p/qelstream_1/track1" and "/qelstream_1" give
// "qelstream_1"); empty for "*" or a bare host.
std::string qel_rtsp_stream_name(const std::string& uri);

// Whether an address that holds `taker` connection places may have one of
// an address holding `giver` when all are taken: an address that has none
// may take from any, one that has some only from an address holding at
// least two more, so that two addresses never pass one back and forth.
bool qel_rtsp_may_take(size_t taker, size_t giver);

// The same for sessions, stricter: only from an address holding at least
// two more, so an address's only session is never taken, however many
// addresses ask.
bool qel_rtsp_may_take_session(size_t taker, size_t giver);

// The protocol without sockets: answers requests and keeps the sessions.
class qel_rtsp_service {
public:
    using time_point = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::seconds session_timeout{65};
    // ffmpeg and ffplay renew their session every 32 s: one not named for
    // this long has lost its player (or has one that renews rarely).
    static constexpr std::chrono::seconds renewal_lapse{40};
    // So that one client cannot take every session.
    static constexpr size_t max_sessions_per_source = 16;

    // base_url: "rtsp://<host>:<port>/", the start of every Content-Base.
    // table_size: the most sessions it holds (at least 1).
    qel_rtsp_service(qel_rtsp_catalog& catalog, std::string base_url,
                     size_t table_size = qel_rtsp_default_sessions);

    struct answer {
        std::string text;     // the whole response
        bool close = false;   // close the connection after sending it
        std::string session;  // the live session the request named or set up
    };
    // source: the client's address; its new sessions count against its own
    // limit.
    answer respond(const qel_rtsp_request& request, const std::string& source, time_point now);
    // The answer to bytes that are no request (400, then close).
    static answer bad_request();
    // Drops the sessions whose last request is session_timeout or more ago.
    void reclaim(time_point now);
    size_t session_count() const { return sessions_.size(); }
    size_t max_sessions() const { return max_sessions_; }
    // The sessions set up from `source` (not yet reclaimed).
    size_t session_count(const std::string& source) const;
    // Whether the session `id` is held (not yet reclaimed).
    bool has_session(const std::string& id) const { return sessions_.count(id) != 0; }
    // Whether the session `id` is held and its client has named it since
    // setting it up (PLAY, a keep-alive, the SETUP of another track): the
    // mark of a client that plays, not one that sets a session up in
    // passing.
    bool is_in_use(const std::string& id) const;

private:
    // Drops, for a new session of `source`, a session of any address
    // `source` may take from (qel_rtsp_may_take_session): one only set up,
    // else one not named for renewal_lapse; among equals, of the address
    // holding more, then the one named longest ago. False when no address
    // may give, or when every session of those that may is played on.
    bool make_room(const std::string& source, time_point now);

    struct session {
        std::string stream;
        std::string source;
        time_point last_request;
        bool named_again = false;  // by a request after the SETUP that made it
    };
    using entry = std::map<std::string, session>::iterator;
    // Named longest ago first, then by id: the order in which sessions run
    // out and in which an address gives them up. A session's time and mark
    // change only while it is out of every such set (renew).
    struct named_earlier {
        bool operator()(entry a, entry b) const;
    };
    using by_age = std::set<entry, named_earlier>;
    // Sessions by how many their address holds, each family in its own
    // sets, so that a full table finds the one to give, or knows there is
    // none, without looking at every session: a crowd's SETUPs refused at a
    // full table then cost about what OPTIONS costs.
    using by_holding = std::map<size_t, by_age>;  // no empty set listed

    entry add(const std::string& id, const std::string& stream, const std::string& source, time_point now);
    entry drop(entry it);
    // The session is named again now.
    void renew(entry it, time_point now);
    by_holding& family(const session& s) { return s.named_again ? named_again_ : set_up_only_; }
    void list(entry it, size_t held);
    void unlist(entry it, size_t held);
    // The sessions of an address move with its count from one holding to
    // another.
    void move_holding(const std::vector<entry>& of_address, size_t from, size_t to);

    qel_rtsp_catalog& catalog_;
    std::string base_url_;
    size_t max_sessions_;
    std::map<std::string, session> sessions_;
    std::map<std::string, std::vector<entry>> by_source_;  // no address listed without one
    by_age by_age_;                                         // every session
    by_holding set_up_only_;                                // never named after their SETUP
    by_holding named_again_;                                // named again since
};

// Places are cheap (the responder polls), and the more there are, the more
// addresses it takes to hold them all.
constexpr int qel_rtsp_default_places = 128;

struct qel_rtsp_responder_settings {
    std::string address;  // IPv4 to listen on; empty: every address
    int port = 9000;
    std::string host_address;  // the host in Content-Base URLs
    int places = qel_rtsp_default_places;  // open connections in all (at least 2)
    size_t sessions = qel_rtsp_default_sessions;  // the session table
};

class qel_rtsp_responder {
public:
    using clock_function = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr int max_connections_per_source = 4;
    // From a request's first byte (or the connection's start) to its answer.
    static constexpr std::chrono::seconds request_deadline{10};
    // A new connection counts as silent only after this: the first request
    // of a client that asks at once has been read by then.
    static constexpr std::chrono::milliseconds silence_grace{500};

    // Binds and listens, then starts the thread. nullptr when the port cannot
    // be had, with the reason in *why. `clock` (steady_clock::now when empty)
    // times the sessions, the request deadlines, idle connections and the
    // lingering of closed ones; the thread looks at them at least every
    // 100 ms.
    static std::unique_ptr<qel_rtsp_responder> start(const qel_rtsp_responder_settings& settings,
                                                     qel_rtsp_catalog& catalog, std::string* why,
                                                     clock_function clock = nullptr);
    // Wakes and stops the thread and closes every connection.
    ~qel_rtsp_responder();

    int port() const { return port_; }
    // Open sessions; any thread.
    size_t session_count() const { return sessions_.load(); }
    // Connections that hold a place (not those closed and lingering); any
    // thread.
    size_t connection_count() const { return connections_.load(); }
    // Connections taken from the kernel's queue since the start, those closed
    // at once included; any thread. It is set at the end of the pass that
    // accepted them, so each counted has its start on that pass's clock: a
    // crowd still in the queue (16 accepts a pass) shows as the difference
    // from the connections its clients made.
    size_t accepted_count() const { return accepted_.load(); }
    // The most client sockets it held open at once since the start (placed,
    // waiting, lingering, newcomers), counted at each accept and at the end
    // of each pass, and the most of them closed and lingering, counted at the
    // end of each pass, before it waits for the next; any thread. At most
    // 3 x places + 16, and places.
    size_t most_sockets_held() const { return most_sockets_.load(); }
    size_t most_lingering() const { return most_lingering_.load(); }
    // Passes that waited for the thread's period (or a socket) while a placed
    // connection held a request it could have answered at once: each such
    // wait holds a pipelining client's next answer, or a crowd's, back by up
    // to 100 ms. Always 0 unless something is amiss; any thread.
    size_t waits_with_requests_unanswered() const { return waits_with_requests_.load(); }
    // Passes that did not wait although no placed connection held bytes to
    // look at: the thread spinning. Always 0 unless something is amiss; any
    // thread.
    size_t passes_without_wait_or_work() const { return spins_.load(); }
    qel_rtsp_responder(const qel_rtsp_responder&) = delete;
    qel_rtsp_responder& operator=(const qel_rtsp_responder&) = delete;

private:
    qel_rtsp_responder(int listen_fd, int port, int places, size_t sessions, qel_rtsp_catalog& catalog,
                       std::string base_url, clock_function clock);
    void run();

    int listen_fd_;
    int wake_fds_[2] = {-1, -1};
    int port_;
    int places_;
    qel_rtsp_service service_;
    clock_function clock_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> sessions_{0};
    std::atomic<size_t> connections_{0};
    std::atomic<size_t> accepted_{0};
    std::atomic<size_t> most_sockets_{0};
    std::atomic<size_t> most_lingering_{0};
    std::atomic<size_t> waits_with_requests_{0};
    std::atomic<size_t> spins_{0};
    std::thread thread_;
};
