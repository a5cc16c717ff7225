// The OSC controller's sending sockets: one UDP socket per endpoint,
// connected to it on first use and kept until the object goes.
//
// Threads: any. The main thread mirrors and replies, the MIDI reader
// distributes events and the cache writer replies; one lock of its own
// serialises every lookup, creation and send (the controller's queue lock is
// not involved).
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

class qel_osc_sockets {
public:
    qel_osc_sockets() = default;
    ~qel_osc_sockets();
    qel_osc_sockets(const qel_osc_sockets&) = delete;
    qel_osc_sockets& operator=(const qel_osc_sockets&) = delete;

    // Sends the bytes as one datagram to the endpoint named by an address
    // text (host name or dotted address; anything from the first blank or
    // "(" on is a comment, as in the dialog's presets). A text that does not
    // resolve sends nothing and is reported once. broadcast: the socket may
    // send to a broadcast address. False when nothing was sent.
    bool send(const std::string& bytes, const std::string& address_text, int port, bool broadcast = false);
    // The same to a host-order IPv4 address.
    bool send_to(const std::string& bytes, uint32_t address, int port, bool broadcast = false);

    // The address part of an endpoint text: up to the first blank or "(".
    static std::string address_part(const std::string& text);

private:
    int socket_for(uint32_t address, int port, bool broadcast);  // lock held

    std::mutex mutex_;  // guards everything below
    std::map<std::pair<uint32_t, int>, int> sockets_;  // endpoint -> connected fd
    std::map<std::string, uint32_t> resolved_;          // address text -> address
    std::set<std::string> unresolved_;                  // reported once each
};
