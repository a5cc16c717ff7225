// The OSC controller's sending sockets: one UDP socket per endpoint,
// connected to it on first use and kept until the object goes.
//
// Threads: any. The main thread mirrors and replies, the MIDI reader
// distributes events and the cache writer replies; one lock of its own
// serialises every socket lookup, creation and send (the controller's queue
// lock is not involved).
//
// Host names are looked up on threads of their own, never under that lock
// and never on the caller's thread: a send to a name not known yet starts
// the lookup and sends nothing (a changed setting is a new name, looked up
// afresh); later sends use the answer. A failed lookup
// is remembered (and tried again only after a while), so an unreachable
// name server costs the frame nothing. Dotted addresses need no lookup.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

class qel_osc_sockets {
public:
    // Looks a host name up; false when it does not resolve. Runs on a lookup
    // thread. The default asks the system resolver for an IPv4 address.
    using lookup_fn = std::function<bool(const std::string& host, uint32_t& address)>;
    static constexpr size_t max_known_hosts = 64;
    static constexpr size_t max_lookups_at_once = 4;
    static constexpr std::chrono::seconds failed_lookup_retry{30};

    qel_osc_sockets();
    ~qel_osc_sockets();
    qel_osc_sockets(const qel_osc_sockets&) = delete;
    qel_osc_sockets& operator=(const qel_osc_sockets&) = delete;

    // Sends the bytes as one datagram to the endpoint named by an address
    // text (host name or dotted address; anything from the first blank or
    // "(" on is a comment, as in the dialog's presets). A text that does not
    // resolve sends nothing and is reported once. Every socket may send to a
    // broadcast address (a subnet's broadcast preset must work for replies
    // and mirroring as well). False when nothing was sent.
    bool send(const std::string& bytes, const std::string& address_text, int port);
    // The same to a host-order IPv4 address.
    bool send_to(const std::string& bytes, uint32_t address, int port);

    // Replaces the host lookup (tests). Lookups already running finish with
    // the one they started with.
    void set_lookup(lookup_fn lookup);

    // The address part of an endpoint text: up to the first blank or "(".
    static std::string address_part(const std::string& text);

private:
    enum class lookup_result { known, waiting, failed };
    // The host's address when known; starts a lookup otherwise. Never waits.
    lookup_result address_of(const std::string& host, uint32_t& address);
    int socket_for(uint32_t address, int port);  // mutex_ held

    std::mutex mutex_;  // guards sockets_
    std::map<std::pair<uint32_t, int>, int> sockets_;  // endpoint -> connected fd

    // Shared with the lookup threads, which may outlive this object.
    struct host_table;
    std::shared_ptr<host_table> hosts_;
};
