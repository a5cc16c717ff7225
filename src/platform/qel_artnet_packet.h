// Art-Net packets, built and read field by field: ArtDmx (channel data of one
// universe), ArtPoll (a controller asking who is there) and ArtPollReply
// (a node's answer). Pure functions over bytes; any thread.
//
// Every packet starts with the 8 bytes "Art-Net\0" and the OpCode, low byte
// first. Multi-byte numbers inside are high byte first, except the
// ArtPollReply's UDP port, which is low byte first.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr int qel_artnet_udp_port = 6454;
constexpr uint16_t qel_artnet_op_poll = 0x2000;
constexpr uint16_t qel_artnet_op_poll_reply = 0x2100;
constexpr uint16_t qel_artnet_op_dmx = 0x5000;
constexpr int qel_artnet_protocol_version = 14;
constexpr size_t qel_artnet_dmx_header = 18;
constexpr size_t qel_artnet_poll_reply_size = 239;
constexpr size_t qel_universe_size = 512;

using qel_universe = std::array<uint8_t, qel_universe_size>;

// The OpCode of a packet that starts with the Art-Net id; nullopt for a
// foreign or too short one.
std::optional<uint16_t> qel_artnet_opcode(const uint8_t* data, size_t size);

// An ArtDmx for universe `subuni` (net 0, sequence 0, physical 0) carrying
// `length` bytes of `data`. Art-Net allows only even lengths from 2 to 512:
// more than 512 bytes are cut, and an odd or empty length is padded with
// zeros to the next even length of at least 2.
std::vector<uint8_t> qel_artnet_build_dmx(int subuni, const uint8_t* data, size_t length);

// What an ArtDmx carries.
struct qel_artnet_dmx {
    int subuni = 0;
    int net = 0;
    int length = 0;  // as the Length field says
    qel_universe data{};  // length bytes, the rest zero
};
// Reads an ArtDmx; nullopt for another packet, one whose Length field is not
// even from 2 to 512, or one shorter than that field says.
std::optional<qel_artnet_dmx> qel_artnet_parse_dmx(const uint8_t* data, size_t size);

// The universe a node listening to `subuni` (net 0) takes from a packet:
// an ArtDmx for exactly that universe, read as above; nullopt otherwise.
std::optional<qel_universe> qel_artnet_accept_dmx(const uint8_t* data, size_t size, int subuni);

// Whether the packet is an ArtPoll (its 14 bytes all there).
bool qel_artnet_is_poll(const uint8_t* data, size_t size);

// What a node says of itself in an ArtPollReply.
struct qel_artnet_poll_reply {
    std::array<uint8_t, 4> ip{};  // the node's IPv4 address
    int port = qel_artnet_udp_port;
    std::string short_name;  // at most 17 characters are sent
    std::string long_name;   // at most 63 characters are sent
    int subnet = 0;          // SubSwitch
    int output_universe = 0; // SwOut[0]
};
// An ArtPollReply of 239 bytes: one port (PortTypes[0] 0x80: output from the
// network, DMX512), NumPorts 1, Style 0 (a node), the names NUL-terminated.
std::vector<uint8_t> qel_artnet_build_poll_reply(const qel_artnet_poll_reply& reply);
// Reads one back (the fields above); nullopt for another or a short packet.
std::optional<qel_artnet_poll_reply> qel_artnet_parse_poll_reply(const uint8_t* data, size_t size);
