// Art-Net packets against byte strings written out by hand from the Art-Net
// layouts, and what a node listening to one universe takes from them.
#include "platform/qel_artnet_node.h"
#include "platform/qel_artnet_packet.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {
using bytes = std::vector<uint8_t>;

// The opcode goes low byte first, so header(0x00, 0x50) is opcode 0x5000. With the eight-byte id,
// its closing zero included, this makes ten bytes; whatever is appended starts at offset 10.
bytes header(uint8_t op_low, uint8_t op_high)
{
    return {'A', 'r', 't', '-', 'N', 'e', 't', 0, op_low, op_high};
}

// The left side is taken by value, so a chain of + grows a copy and named operands such as data
// stay unchanged.
bytes operator+(bytes a, const bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An ArtDmx as a console sends it: ProtVer 14, sequence 0, physical 0.
bytes art_dmx(uint8_t subuni, uint8_t net, uint16_t length_field, const bytes& data)
{
    // The length goes high byte first, 600 becoming 0x02 0x58. It is independent of data.size(),
    // so a case can announce 512 bytes and carry 300.
    return header(0x00, 0x50) +
           bytes{0x00, 0x0E, 0x00, 0x00, subuni, net, static_cast<uint8_t>(length_field >> 8),
                 static_cast<uint8_t>(length_field & 0xFF)} +
           data;
}

// Cuts a packet to its first n bytes. An n above the size would pad with zeros instead of cutting.
bytes first(bytes b, size_t n)
{
    b.resize(n);
    return b;
}

// Values wrap at 256: starting from 1, index 255 holds 0, and so does index 511. 512 bytes
// therefore hold 510 that are not zero.
bytes counting(size_t n, uint8_t first = 1)
{
    bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(first + i);
    return b;
}
}

TEST(ArtNetPacket, ArtDmxIsBuiltFieldByField)
{
    const bytes data = {0x10, 0x20, 0x30, 0x40};
    // The universe number lands in the SubUni byte with net 0 after it, and the length 4 is
    // written as 0x00 0x04.
    EXPECT_EQ(qel_artnet_build_dmx(0x23, data.data(), data.size()),
              (header(0x00, 0x50) + bytes{0x00, 0x0E, 0x00, 0x00, 0x23, 0x00, 0x00, 0x04} + data));
}

TEST(ArtNetPacket, ArtDmxLengthIsEvenFromTwoTo512)
{
    struct length_case {
        size_t given;
        size_t sent;
    };
    // Odd sizes round up, nothing at all still sends two bytes, and sizes above 512 are cut to
    // 512.
    const length_case cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 4}, {76, 76}, {511, 512}, {512, 512}, {513, 512}, {1100, 512}};
    // As long as the largest case, so no given size reads past the source.
    const bytes data = counting(1100);
    for (const length_case& c : cases) {
        const bytes p = qel_artnet_build_dmx(5, data.data(), c.given);
        // The data starts at 18: ten header bytes and eight fields. This must be an ASSERT,
        // because the checks below index into the packet by that size.
        ASSERT_EQ(p.size(), 18 + c.sent) << c.given;
        EXPECT_EQ((p[16] << 8) | p[17], static_cast<int>(c.sent)) << c.given;
        // Only this many bytes can match the source. Given 3, three are compared and the loop
        // below expects offset 21 to be zero; given 513, 512 are compared and no padding is left.
        const size_t kept = std::min(c.given, size_t{512});
        EXPECT_EQ(bytes(p.begin() + 18, p.begin() + 18 + static_cast<long>(kept)), bytes(data.begin(), data.begin() + static_cast<long>(kept)))
            << c.given;
        for (size_t i = 18 + kept; i < p.size(); ++i)
            EXPECT_EQ(p[i], 0) << "padding after " << c.given << " bytes";
    }
}

TEST(ArtNetPacket, ArtPollReplyCarriesTheNodesFields)
{
    qel_artnet_poll_reply r;
    r.ip = {127, 0, 0, 1};
    r.short_name = "Qelvaroth1";
    // At 78 characters this is longer than the 63 that fit beside a NUL in the field at offsets 44
    // to 107, so the cut is exercised.
    r.long_name = "Qelvaroth Mediaserver Number One ( The one behind the stage at the left side )";
    r.subnet = 2;
    r.output_universe = 7;
    const bytes p = qel_artnet_build_poll_reply(r);
    ASSERT_EQ(p.size(), 239u);
    EXPECT_EQ(bytes(p.begin(), p.begin() + 10), header(0x00, 0x21));
    // 0x36 0x19 read low byte first is 0x1936, port 6454.
    EXPECT_EQ(bytes(p.begin() + 10, p.begin() + 16), (bytes{127, 0, 0, 1, 0x36, 0x19})) << "port low byte first";
    EXPECT_EQ(p[19], 2) << "SubSwitch";
    // Reading up to the first NUL also checks that the short name is terminated right after its
    // text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[26])), "Qelvaroth1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[44])), r.long_name.substr(0, 63));
    EXPECT_EQ(p[107], 0) << "the long name ends in a NUL";
    EXPECT_EQ(bytes(p.begin() + 172, p.begin() + 175), (bytes{0, 1, 0x80})) << "NumPorts 1, PortTypes[0]";
    EXPECT_EQ(p[190], 7) << "SwOut[0]";
    EXPECT_EQ(p[200], 0) << "Style: a node";

    // The way back through the parser. The port was never set on r here, so the 6454 below comes
    // from the packet as built.
    const auto back = qel_artnet_parse_poll_reply(p.data(), p.size());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->long_name, r.long_name.substr(0, 63));
    EXPECT_EQ(back->port, 6454);
    EXPECT_FALSE(qel_artnet_parse_poll_reply(p.data(), 150).has_value()) << "a short reply";
}

TEST(ArtNetPacket, PollIsKnownByOpcodeAndSize)
{
    // Fourteen bytes in all, so the 12 passed below cuts into the last fields while id and opcode
    // stay whole.
    const bytes poll = header(0x00, 0x20) + bytes{0x00, 0x0E, 0x02, 0x00};
    EXPECT_TRUE(qel_artnet_is_poll(poll.data(), poll.size()));
    EXPECT_FALSE(qel_artnet_is_poll(poll.data(), 12)) << "truncated";
    // Only one letter of the id changes; opcode and size still fit a poll.
    bytes other = poll;
    other[0] = 'B';
    EXPECT_FALSE(qel_artnet_is_poll(other.data(), other.size())) << "foreign";
}

TEST(ArtNetPacket, ANodeTakesOnlyItsOwnUniverse)
{
    // The node listens to SubUni 0x25 (subnet 2, port 5), net 0.
    const int listening = 0x25;
    // For a refused packet the last two fields are not looked at.
    struct filter_case {
        const char* what;
        bytes packet;
        bool taken;
        bytes first_channels;  // of the universe taken
        size_t nonzero;        // channels that are not zero in it
    };
    const bytes full = counting(512);
    // Refused packets mostly differ from an acceptable one in a single respect. The ArtPoll has
    // the bytes of a two-channel packet for 0x25 after its header, so the opcode alone tells it
    // apart; the header cut to 16 bytes ends just before the length field.
    const filter_case cases[] = {
        {"its universe", art_dmx(0x25, 0, 4, {9, 8, 7, 6}), true, {9, 8, 7, 6, 0}, 4},
        {"net not 0", art_dmx(0x25, 1, 4, {9, 8, 7, 6}), false, {}, 0},
        {"another universe", art_dmx(0x24, 0, 4, {9, 8, 7, 6}), false, {}, 0},
        {"a short universe is zero-filled", art_dmx(0x25, 0, 24, counting(24)), true, {1, 2, 3}, 24},
        // Art-Net allows only even lengths from 2 to 512; any other would
        // black out every DMX-mapped control as a universe of zeros.
        {"length 0", art_dmx(0x25, 0, 0, {}), false, {}, 0},
        {"length 1", art_dmx(0x25, 0, 1, {9}), false, {}, 0},
        {"an odd length", art_dmx(0x25, 0, 3, {9, 8, 7}), false, {}, 0},
        {"length 514", art_dmx(0x25, 0, 514, counting(514)), false, {}, 0},
        {"a length above 512", art_dmx(0x25, 0, 600, counting(600)), false, {}, 0},
        {"length 2", art_dmx(0x25, 0, 2, {9, 8}), true, {9, 8, 0}, 2},
        {"a full universe", art_dmx(0x25, 0, 512, full), true, {1, 2, 3}, 510},
        {"truncated data", art_dmx(0x25, 0, 512, counting(300)), false, {}, 0},
        {"truncated header", first(art_dmx(0x25, 0, 2, {1, 2}), 16), false, {}, 0},
        {"foreign id", bytes{'A', 'r', 't', '-', 'X'} + art_dmx(0x25, 0, 2, {1, 2}), false, {}, 0},
        {"an ArtPoll", header(0x00, 0x20) + bytes{0, 14, 0, 0, 0x25, 0, 0, 2, 1, 2}, false, {}, 0},
    };
    for (const filter_case& c : cases) {
        const auto u = qel_artnet_accept_dmx(c.packet.data(), c.packet.size(), listening);
        ASSERT_EQ(u.has_value(), c.taken) << c.what;
        // A refusal that was expected is finished here; there is no universe to look into.
        if (!u)
            continue;
        // Compares only the listed channels. The fifth one in the first case, a 0 after four sent
        // values, shows the zero fill.
        EXPECT_EQ(bytes(u->begin(), u->begin() + static_cast<long>(c.first_channels.size())), c.first_channels) << c.what;
        // counting() wraps to 0 at channels 256 and 512.
        EXPECT_EQ(static_cast<size_t>(std::count_if(u->begin(), u->end(), [](uint8_t b) { return b != 0; })), c.nonzero)
            << c.what;
    }
}

TEST(ArtNetReplyBudget, AFewAnswersASecondThenNoneUntilTheSecondIsOver)
{
    using clock = qel_artnet_reply_budget::clock;
    using std::chrono::milliseconds;
    // One budget of four serves the whole table, so each step depends on those before it and their
    // order matters.
    qel_artnet_reply_budget budget(4);
    const clock::time_point t0 = clock::now();
    struct step {
        int at_ms;
        bool taken;
    };
    // The first four are taken by 20 ms. The refusal at 999 ms shows that allowance does not
    // trickle back within the second; at 1000 ms answers are given again, and the fourth from
    // there, at 1999 ms, is the last.
    const step steps[] = {{0, true},    {0, true},    {10, true},   {20, true},  {30, false}, {999, false},
                          {1000, true}, {1000, true}, {1500, true}, {1999, true}, {1999, false}, {5000, true}};
    // The time is passed in as an offset from t0, so the test covers five seconds without
    // sleeping.
    for (const step& s : steps)
        EXPECT_EQ(budget.take(t0 + milliseconds(s.at_ms)), s.taken) << s.at_ms << " ms";
}
