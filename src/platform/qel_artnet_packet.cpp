/*
 * Translates between Art-Net byte layouts and plain structs. The builders take a zeroed packet
 * with id and OpCode in place and fill in the remaining fields; the parsers check id, OpCode and
 * size before they touch a field, and give nullopt instead of a partial result.
 * qel_artnet_accept_dmx puts a universe filter on top of the ArtDmx parser. No state is kept
 * between calls.
 */
#include "platform/qel_artnet_packet.h"

#include <algorithm>
#include <cstring>

namespace {
const uint8_t artnet_id[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};

// ArtPollReply field offsets.
constexpr size_t reply_ip = 10;
constexpr size_t reply_port = 14;
constexpr size_t reply_sub_switch = 19;
constexpr size_t reply_short_name = 26;
constexpr size_t short_name_size = 18;
constexpr size_t reply_long_name = 44;
constexpr size_t long_name_size = 64;
constexpr size_t reply_num_ports = 172;  // high byte, then low byte
constexpr size_t reply_port_types = 174;
constexpr size_t reply_sw_out = 190;
constexpr size_t reply_style = 200;
constexpr uint8_t port_type_dmx_output = 0x80;

constexpr size_t poll_size = 14;

// Needs a size of at least 10 for the id and OpCode. The zero fill is relied on later: it supplies
// the padding of odd DMX data and the NUL after each name. OpCode 0x5000 is stored as 0x00, 0x50.
std::vector<uint8_t> start_packet(uint16_t opcode, size_t size)
{
    std::vector<uint8_t> p(size, 0);
    std::memcpy(p.data(), artnet_id, sizeof artnet_id);
    p[8] = static_cast<uint8_t>(opcode & 0xFF);
    p[9] = static_cast<uint8_t>(opcode >> 8);
    return p;
}

// Copies at most size - 1 characters and leaves the NUL after them.
void put_name(std::vector<uint8_t>& p, size_t at, size_t size, const std::string& name)
{
    std::memcpy(p.data() + at, name.data(), std::min(name.size(), size - 1));
}

std::string get_name(const uint8_t* data, size_t size)
{
    // A name that fills its field without a NUL is taken at full field length, so the read does
    // not run into the next field.
    const auto* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    return std::string(reinterpret_cast<const char*>(data), end ? static_cast<size_t>(end - data) : size);
}
}

std::optional<uint16_t> qel_artnet_opcode(const uint8_t* data, size_t size)
{
    // Ten bytes are the id plus the OpCode; the size test must come before memcmp, which reads the
    // first eight.
    if (!data || size < 10 || std::memcmp(data, artnet_id, sizeof artnet_id) != 0)
        return std::nullopt;
    return static_cast<uint16_t>(data[8] | (data[9] << 8));
}

std::vector<uint8_t> qel_artnet_build_dmx(int subuni, const uint8_t* data, size_t length)
{
    const size_t kept = std::min(length, qel_universe_size);
    // Length 0 gives 2, 3 gives 4, 512 stays 512, and 600 has already been cut to 512.
    const size_t sent = std::max<size_t>(2, kept + (kept & 1));
    std::vector<uint8_t> p = start_packet(qel_artnet_op_dmx, qel_artnet_dmx_header + sent);
    p[10] = 0;  // ProtVer, high byte first
    p[11] = qel_artnet_protocol_version;
    p[12] = 0;  // Sequence: 0, the receiver does not reorder
    p[13] = 0;  // Physical
    p[14] = static_cast<uint8_t>(subuni);
    p[15] = 0;  // Net
    p[16] = static_cast<uint8_t>(sent >> 8);
    p[17] = static_cast<uint8_t>(sent & 0xFF);
    // With nothing to copy, data may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (kept)
        std::memcpy(p.data() + qel_artnet_dmx_header, data, kept);
    return p;
}

std::optional<qel_artnet_dmx> qel_artnet_parse_dmx(const uint8_t* data, size_t size)
{
    const auto op = qel_artnet_opcode(data, size);
    // The header has to be complete before bytes 14 to 17 are read below.
    if (!op || *op != qel_artnet_op_dmx || size < qel_artnet_dmx_header)
        return std::nullopt;
    qel_artnet_dmx d;
    d.subuni = data[14];
    d.net = data[15];
    d.length = (data[16] << 8) | data[17];
    // Art-Net allows only even lengths from 2 to 512; a packet of another
    // length is no universe (taken as one it would be zeros).
    if (d.length < 2 || d.length > static_cast<int>(qel_universe_size) || (d.length & 1))
        return std::nullopt;
    const size_t kept = static_cast<size_t>(d.length);
    // The subtraction cannot wrap because size was checked against the header above. Bytes beyond
    // the stated length are ignored.
    if (size - qel_artnet_dmx_header < kept)
        return std::nullopt;  // truncated on the way
    std::copy(data + qel_artnet_dmx_header, data + qel_artnet_dmx_header + kept, d.data.begin());
    return d;
}

std::optional<qel_universe> qel_artnet_accept_dmx(const uint8_t* data, size_t size, int subuni)
{
    const auto dmx = qel_artnet_parse_dmx(data, size);
    // subuni is compared as an int against a byte value, so an argument outside 0 to 255 matches
    // no packet.
    if (!dmx || dmx->net != 0 || dmx->subuni != subuni)
        return std::nullopt;
    return dmx->data;
}

bool qel_artnet_is_poll(const uint8_t* data, size_t size)
{
    const auto op = qel_artnet_opcode(data, size);
    return op && *op == qel_artnet_op_poll && size >= poll_size;
}

std::vector<uint8_t> qel_artnet_build_poll_reply(const qel_artnet_poll_reply& r)
{
    std::vector<uint8_t> p = start_packet(qel_artnet_op_poll_reply, qel_artnet_poll_reply_size);
    std::copy(r.ip.begin(), r.ip.end(), p.begin() + reply_ip);
    // Low byte first, unlike the other numbers: 6454 is 0x1936 and goes out as 0x36, 0x19.
    p[reply_port] = static_cast<uint8_t>(r.port & 0xFF);
    p[reply_port + 1] = static_cast<uint8_t>((r.port >> 8) & 0xFF);
    p[reply_sub_switch] = static_cast<uint8_t>(r.subnet);
    put_name(p, reply_short_name, short_name_size, r.short_name);
    put_name(p, reply_long_name, long_name_size, r.long_name);
    p[reply_num_ports] = 0;
    p[reply_num_ports + 1] = 1;
    p[reply_port_types] = port_type_dmx_output;
    p[reply_sw_out] = static_cast<uint8_t>(r.output_universe);
    p[reply_style] = 0;
    return p;
}

std::optional<qel_artnet_poll_reply> qel_artnet_parse_poll_reply(const uint8_t* data, size_t size)
{
    const auto op = qel_artnet_opcode(data, size);
    // Asks for 201 bytes, not the full 239, so a shorter reply is still read; the last byte used
    // below is at offset 190.
    if (!op || *op != qel_artnet_op_poll_reply || size < reply_style + 1)
        return std::nullopt;
    qel_artnet_poll_reply r;
    std::copy(data + reply_ip, data + reply_ip + 4, r.ip.begin());
    r.port = data[reply_port] | (data[reply_port + 1] << 8);
    r.subnet = data[reply_sub_switch];
    r.short_name = get_name(data + reply_short_name, short_name_size);
    r.long_name = get_name(data + reply_long_name, long_name_size);
    r.output_universe = data[reply_sw_out];
    return r;
}
