/*
 * Validates received bytes by walking them with bounds checks, without building a parsed result.
 * qel_osc_packet_is_sound starts a walk at depth 0; packet() hands a plain message to message()
 * and calls itself for each bundle element, while string() and message() move a cursor that must
 * land exactly on the end. The first failure stores its reason in why and returns false through
 * every level. qel_lzf_unpacked_size stands apart: it adds up the output length of a compressed
 * stream without writing any output.
 */
#include "control/qel_osc_packet_check.h"

#include <cstdint>
#include <cstring>

namespace {
constexpr char bundle_head[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
// "#bundle" and the time tag.
constexpr size_t bundle_header_bytes = 16;

int32_t read_int32(const char* p)
{
    // Plain char may be signed, and 0xff would then widen to 0xffffffff and spoil the higher
    // bytes. The bytes ff ff ff fc read as -4.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<int32_t>((uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | u[3]);
}

struct walk {
    const char* why = nullptr;
    size_t messages = 0;  // met so far, at any depth

    bool fail(const char* reason)
    {
        why = reason;
        return false;
    }

    // A string at [at, end): terminated before end and padded with zeros to
    // a multiple of four that still fits. Zero padding is what makes the
    // string's end the same for oscpack, which looks only at the last byte
    // of each word, as for us. Moves at past it.
    bool string(const char*& at, const char* end, const char* what)
    {
        const size_t left = static_cast<size_t>(end - at);
        const void* zero = std::memchr(at, '\0', left);
        if (!zero)
            return fail(what);
        const size_t length = static_cast<size_t>(static_cast<const char*>(zero) - at);
        // Adding 4 before rounding down leaves room for at least one zero: length 3 takes 4 bytes,
        // length 4 takes 8.
        const size_t padded = (length + 4) & ~size_t{3};
        if (padded > left)
            return fail(what);
        for (size_t i = length; i < padded; ++i)
            if (at[i] != '\0')
                return fail(what);
        at += padded;
        return true;
    }

    bool message(const char* at, const char* end)
    {
        if (!string(at, end, "address not terminated inside the message"))
            return false;
        if (at == end)
            return true;  // an address alone: no type tags, no arguments
        if (*at != ',')
            return fail("no type tags after the address");
        // tags stays on the first tag while string() moves at to the first argument, so the loop
        // below walks the two side by side.
        const char* tags = at + 1;
        if (!string(at, end, "type tags not terminated inside the message"))
            return false;
        // Each tag character counts towards the limit, brackets and tags without data included.
        // string() has already found the terminator, so strlen stops inside the message.
        if (std::strlen(tags) > qel_osc_max_message_arguments)
            return fail("more arguments than a message may carry");
        int arrays = 0;
        for (const char* tag = tags; *tag != '\0'; ++tag) {
            const size_t left = static_cast<size_t>(end - at);
            switch (*tag) {
            case 'T': case 'F': case 'N': case 'I':
                break;
            case '[':
                ++arrays;
                break;
            case ']':
                // Tested at each closing bracket, so "][" fails although its brackets balance in
                // number.
                if (--arrays < 0)
                    return fail("an array closes that was not opened");
                break;
            case 'i': case 'f': case 'c': case 'r': case 'm':
                if (left < 4)
                    return fail("arguments run past the message");
                at += 4;
                break;
            case 'h': case 't': case 'd':
                if (left < 8)
                    return fail("arguments run past the message");
                at += 8;
                break;
            case 's': case 'S':
                if (!string(at, end, "string argument not terminated inside the message"))
                    return false;
                break;
            case 'b': {
                if (left < 4)
                    return fail("arguments run past the message");
                const int32_t size = read_int32(at);
                if (size < 0)
                    return fail("negative blob size");
                // The size field leaves out the padding: a blob of 5 bytes takes 4 + 8. left is at
                // least 4 here, so left - 4 cannot wrap.
                const size_t padded = (static_cast<size_t>(size) + 3) & ~size_t{3};
                if (padded > left - 4)
                    return fail("blob runs past the message");
                at += 4 + padded;
                break;
            }
            default:
                return fail("unknown type tag");
            }
        }
        if (arrays != 0)
            return fail("an array is not closed");
        if (at != end)
            return fail("bytes left after the last argument");
        return true;
    }

    bool packet(const char* at, size_t size, int depth)
    {
        if (size == 0 || size % 4 != 0)
            return fail("size not a positive multiple of four");
        if (*at != '#') {
            ++messages;
            return message(at, at + size);
        }
        if (size < bundle_header_bytes || std::memcmp(at, bundle_head, sizeof bundle_head) != 0)
            return fail("'#' starts no bundle");
        // depth starts at 0, so 32 nested bundles pass at depths 0 to 31 and the 33rd fails. This
        // also bounds the recursion.
        if (depth >= qel_osc_max_bundle_depth)
            return fail("bundles nested too deep");
        const char* end = at + size;
        at += bundle_header_bytes;
        // A bundle of just the 16 header bytes has no elements and passes, adding no message.
        while (at != end) {
            const size_t left = static_cast<size_t>(end - at);
            if (left < 4)
                return fail("bundle element size cut off");
            const int32_t element = read_int32(at);
            at += 4;
            // A positive size makes each round move at forward, and one that fits in the rest of
            // the bundle keeps at from passing end, so the loop's != test is enough.
            if (element <= 0 || element % 4 != 0 || static_cast<size_t>(element) > left - 4)
                return fail("bundle element size not a positive multiple of four inside the bundle");
            if (!packet(at, static_cast<size_t>(element), depth + 1))
                return false;
            at += element;
        }
        return true;
    }
};
}

bool qel_osc_packet_is_sound(const char* bytes, size_t size, const char** why, size_t* messages)
{
    walk w;
    const bool sound = bytes != nullptr && w.packet(bytes, size, 0);
    // w.why is still null after a failure only when bytes was null, since packet() never ran.
    if (why)
        *why = sound ? nullptr : (w.why ? w.why : "no bytes");
    if (messages)
        *messages = sound ? w.messages : 0;
    return sound;
}

size_t qel_lzf_unpacked_size(const unsigned char* data, size_t size, size_t out_limit)
{
    // The stream is a series of literal runs (a control byte below 32, then
    // that many bytes plus one) and back references (the length in the top
    // three bits, 7 meaning one more length byte, then the low byte of the
    // distance).
    if (data == nullptr || size == 0)
        return 0;
    size_t at = 0, out = 0;
    while (at < size) {
        const unsigned ctrl = data[at++];
        if (ctrl < 32) {
            const size_t run = ctrl + 1u;
            // Both tests compare with what remains instead of adding first, so no sum can
            // overflow. out never passes out_limit, so the subtraction cannot wrap.
            if (run > size - at || run > out_limit - out)
                return 0;
            at += run;
            out += run;
            continue;
        }
        size_t length = ctrl >> 5;
        if (at >= size)
            return 0;
        if (length == 7)
            length += data[at++];
        if (at >= size)
            return 0;
        // The stored distance is one less than the real one: control byte 0x20 with low byte 0
        // means distance 1, the last byte produced. A distance beyond out would reach before the
        // start.
        const size_t distance = ((ctrl & 0x1fu) << 8) + data[at++] + 1;
        if (distance > out)
            return 0;
        // Stored lengths are two short: 0x20 gives 1 + 2 = 3 bytes, and 0xe0 with a length byte of
        // 255 gives 7 + 255 + 2 = 264.
        length += 2;
        if (length > out_limit - out)
            return 0;
        out += length;
    }
    return out;
}
