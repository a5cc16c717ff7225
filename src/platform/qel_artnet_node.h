// An Art-Net node of our own: one output port that listens for ArtDmx of one
// universe and answers ArtPoll, and a sender of raw ArtDmx packets.
//
// The node binds UDP port 6454 on the one configured IPv4 interface address,
// never on every address (Art-Net has no authentication). Consoles send
// ArtPoll and ArtDmx as directed broadcasts, which a socket bound to a unicast
// address does not get, so a second socket listens on the interface's
// broadcast address when it has one. Packets go to a configured unicast
// destination, else to that broadcast address; with neither the node sends
// nothing (never to 255.255.255.255).
//
// Threads: open, send_dmx and the destructor on the owner's thread (main);
// the node's receiver thread reads both sockets, answers polls and calls the
// DMX handler. The sockets are shared under one lock, so the owner's sends
// and the receiver's reads and replies never meet.
#pragma once
#include "platform/qel_artnet_packet.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct qel_artnet_node_settings {
    std::string interface_address;  // IPv4 address of a local interface
    // Unicast "a.b.c.d" or "a.b.c.d:port" (port 6454 when left out); empty:
    // the interface's broadcast address.
    std::string destination;
    std::string short_name;
    std::string long_name;
    int subnet = 0;  // SubSwitch and the high nibble of the universe heard
    int port = 0;    // SwOut[0] and the low nibble of the universe heard
    // IPv4 addresses and CIDR ranges ("10.0.0.5, 10.1.0.0/16"), separated by
    // commas, semicolons or spaces; empty lets any sender on the interface
    // in. An entry that cannot be read is reported and admits nobody.
    std::string allowed_sources;
};

// How many ArtPollReply answers a node still gives: at most `per_second` in
// one second, counted from the first answer of that second. An ArtPoll is
// 14 bytes and its answer 239, so a node that answered every poll would let
// anyone who can write a source address aim a stream 17 times the size at
// a third machine. Consoles poll every few seconds.
class qel_artnet_reply_budget {
public:
    using clock = std::chrono::steady_clock;
    static constexpr int default_per_second = 4;
    explicit qel_artnet_reply_budget(int per_second = default_per_second) : per_second_(per_second) {}
    // Whether one more answer may go out now; if so, it is counted.
    bool take(clock::time_point now = clock::now());

private:
    int per_second_;
    int used_ = 0;
    clock::time_point window_start_{};
};

class qel_artnet_node {
public:
    // Called on the receiver thread with each ArtDmx for the node's
    // universe (net 0), its data zero-filled to 512 bytes.
    using dmx_handler = std::function<void(const qel_universe& data)>;

    enum class open_status { started, no_interface, cannot_start };
    struct open_result {
        std::unique_ptr<qel_artnet_node> node;  // set when started
        open_status status = open_status::no_interface;
        std::string why;  // what went wrong, for the report
    };
    // Finds the interface, binds, sends one ArtPollReply to the send target
    // and starts the receiver thread.
    static open_result open(const qel_artnet_node_settings& settings, dmx_handler on_dmx);

    // Stops the receiver thread (it waits at most about 100 ms in a read),
    // then closes the sockets.
    ~qel_artnet_node();
    qel_artnet_node(const qel_artnet_node&) = delete;
    qel_artnet_node& operator=(const qel_artnet_node&) = delete;

    // Whether packets have somewhere to go (a destination or a broadcast
    // address).
    bool has_send_target() const { return has_target_; }
    // One ArtDmx for universe `subuni` (net 0; padded as
    // qel_artnet_build_dmx says) to the send target. False when there is
    // none or the send failed.
    bool send_dmx(int subuni, const uint8_t* data, size_t length);
    // The universe this node hears: ("subnet" & 0x0F) << 4 | ("port" & 0x0F).
    int input_universe() const { return input_universe_; }

private:
    qel_artnet_node() = default;
    void receive_loop();
    void handle_packet(const uint8_t* data, size_t size, uint32_t from_ip, int from_port);
    bool allowed(uint32_t ip) const;
    bool send_to(const std::vector<uint8_t>& packet, uint32_t ip, int port);

    struct ipv4_range {
        uint32_t network = 0;  // host order
        uint32_t mask = 0;
    };

    // Fixed once open returns.
    qel_artnet_poll_reply reply_;
    uint32_t own_ip_ = 0;  // host order
    bool has_target_ = false;
    uint32_t target_ip_ = 0;
    int target_port_ = qel_artnet_udp_port;
    int input_universe_ = 0;
    bool filter_sources_ = false;
    std::vector<ipv4_range> allowed_;
    dmx_handler on_dmx_;
    qel_artnet_reply_budget poll_replies_;  // receiver thread

    // Guards the use of both sockets: sends from either thread, reads.
    std::mutex socket_mutex_;
    int unicast_fd_ = -1;
    int broadcast_fd_ = -1;  // -1 when the interface has no broadcast address

    std::atomic<bool> stop_{false};
    std::thread receiver_;
};
