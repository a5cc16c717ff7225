// Art-Net packets as a node receives them from anyone on the network: every
// reader takes any bytes; what it accepts obeys the protocol (an ArtDmx of an
// even length from 2 to 512, zeros after it) and survives being built again
// and read back.
#include "platform/qel_artnet_packet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
// Ends the process, which the fuzzer records as a crash with its input. It does not return, so
// code after a failed check may rely on what was checked, as check_poll_reply does when it
// dereferences its optional.
void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void check_dmx(const uint8_t* data, size_t size)
{
    const auto dmx = qel_artnet_parse_dmx(data, size);
    if (!dmx)
        return;
    // Comes first because the pointer arithmetic and the size_t casts below need a length in
    // range; a negative one would turn into a huge size.
    if (dmx->length < 2 || dmx->length > 512 || (dmx->length & 1))
        fail("an ArtDmx of a length Art-Net does not allow was taken");
    // Keeps the comparison below from reading past the end of the input.
    if (size < qel_artnet_dmx_header + static_cast<size_t>(dmx->length))
        fail("an ArtDmx shorter than its Length field was taken");
    const auto first = dmx->data.begin();
    if (!std::equal(first, first + dmx->length, data + qel_artnet_dmx_header))
        fail("the channels differ from the packet's");
    if (std::any_of(first + dmx->length, dmx->data.end(), [](uint8_t b) { return b != 0; }))
        fail("channels after the length are not zero");

    // The builder is given no net, so the packet reads back with net 0 whatever the input carried.
    const auto rebuilt = qel_artnet_build_dmx(dmx->subuni, dmx->data.data(), static_cast<size_t>(dmx->length));
    const auto again = qel_artnet_parse_dmx(rebuilt.data(), rebuilt.size());
    if (!again || again->subuni != dmx->subuni || again->net != 0 || again->length != dmx->length ||
        again->data != dmx->data)
        fail("a built ArtDmx does not read back");

    // Asking for the packet's own subuni leaves net to decide: 0 must give the same channels,
    // anything else nothing.
    const auto taken = qel_artnet_accept_dmx(data, size, dmx->subuni);
    if (taken.has_value() != (dmx->net == 0) || (taken && *taken != dmx->data))
        fail("the node's universe differs from the packet's");
}

void check_poll_reply(const uint8_t* data, size_t size)
{
    const auto reply = qel_artnet_parse_poll_reply(data, size);
    if (!reply)
        return;
    // A name may fill its field here: 18 characters pass, and come back as 17 after the rebuild.
    if (reply->short_name.size() > 18 || reply->long_name.size() > 64)
        fail("a name runs past its field");
    const auto rebuilt = qel_artnet_build_poll_reply(*reply);
    if (rebuilt.size() != qel_artnet_poll_reply_size)
        fail("a built ArtPollReply has the wrong size");
    const auto again = qel_artnet_parse_poll_reply(rebuilt.data(), rebuilt.size());
    if (!again)
        fail("a built ArtPollReply does not read back");
    // Names are cut to leave their NUL; the rest comes back as it was.
    if (again->ip != reply->ip || again->port != reply->port || again->subnet != reply->subnet ||
        again->output_universe != reply->output_universe ||
        again->short_name != reply->short_name.substr(0, 17) || again->long_name != reply->long_name.substr(0, 63))
        fail("a built ArtPollReply reads back different fields");
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto op = qel_artnet_opcode(data, size);
    // The opcode follows the eight-byte ID and takes two bytes itself, hence ten.
    if (op && size < 10)
        fail("an opcode from a packet without one");
    const bool poll = qel_artnet_is_poll(data, size);
    if (poll && (!op || *op != qel_artnet_op_poll || size < 14))
        fail("a poll that is none");
    check_dmx(data, size);
    check_poll_reply(data, size);
    // Fixed universes, not the packet's own: with 0x12 in byte 14, only the second may be taken.
    // That byte is read only once a packet was accepted, so short input never gets there.
    for (int subuni : {0, 0x12, 0xFF})
        if (const auto u = qel_artnet_accept_dmx(data, size, subuni); u && data[14] != subuni)
            fail("another universe was taken");
    return 0;
}
