// OSC on the wire for tests: a UDP socket on a loopback address that sends
// to the program and reads what it sends, OSC messages built from a list of
// arguments, received packets flattened to text, and LZF both ways (the
// patch blobs).
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace osc {
class OutboundPacketStream;
}

// A UDP socket bound to address:port (port 0: one the kernel picks).
class qel_udp_peer {
public:
    explicit qel_udp_peer(const std::string& address, int port = 0);
    ~qel_udp_peer();
    qel_udp_peer(const qel_udp_peer&) = delete;
    qel_udp_peer& operator=(const qel_udp_peer&) = delete;

    bool bound() const { return port_ > 0; }
    int port() const { return port_; }
    // One datagram; a failed test when it does not leave whole.
    void send_to(const std::string& bytes, const std::string& address, int port);
    // The next datagram, or nothing within the timeout.
    std::optional<std::string> receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

private:
    int fd_ = -1;
    int port_ = 0;
};

// A UDP port free on every one of the addresses at the time of the call
// (for programs that each bind one of them); 0 when none was found.
int qel_udp_port_free_on(const std::vector<std::string>& addresses);

// "a.b.c.d" as a host-order number, the form "/osc/receiving/" "address" takes.
uint32_t qel_ipv4_host_order(const std::string& dotted);

// One argument of a message a test builds: f float, i int32, s string,
// b blob (the bytes in s).
struct qel_osc_arg {
    char type = 'f';
    float f = 0;
    int32_t i = 0;
    std::string s;
};
inline qel_osc_arg qel_osc_float(float v) { return {'f', v, 0, {}}; }
inline qel_osc_arg qel_osc_int(int32_t v) { return {'i', 0, v, {}}; }
inline qel_osc_arg qel_osc_string(std::string v) { return {'s', 0, 0, std::move(v)}; }
inline qel_osc_arg qel_osc_blob(std::string v) { return {'b', 0, 0, std::move(v)}; }

// Appends one message to a packet being built.
void qel_osc_put(osc::OutboundPacketStream& p, const std::string& address, const std::vector<qel_osc_arg>& args);
// One message on its own (no bundle), up to 70,000 bytes.
std::string qel_osc_message(const std::string& address, const std::vector<qel_osc_arg>& args = {});
// The messages of a received packet, nested bundles walked in order, as
// "address arg arg ...": floats " f0.2500" (4 decimals), " i7", " h7",
// " t1", " sText", any other type as " " and its tag.
std::vector<std::string> qel_osc_flatten(const std::string& bytes);
// The first blob argument of the packet's first message with this address;
// nothing when there is none.
std::optional<std::string> qel_osc_blob_of(const std::string& bytes, const std::string& address);

std::string qel_lzf_compress(const std::string& text);
// Empty when the bytes do not decompress into 65,536 bytes.
std::string qel_lzf_decompress(const std::string& bytes);
