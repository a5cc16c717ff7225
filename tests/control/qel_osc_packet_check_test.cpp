// The walk over received OSC datagrams that runs before oscpack sees them:
// the datagrams that froze or crashed the program, every other kind of
// malformed packet, sound packets of every argument type and nesting, and
// the walk over a patch blob's LZF stream. Every case is walked in a heap
// block of exactly its size, as a datagram arrives, so that a read one byte
// past its end is seen by the address sanitizer (a std::string's data is
// followed by its own terminator, which hides such a read).
#include "control/qel_osc_packet_check.h"
#include "support/qel_test_exact_block.h"
#include "support/qel_test_osc_wire.h"

#include <gtest/gtest.h>
#include <osc/OscOutboundPacketStream.h>
#include <osc/OscReceivedElements.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
bool sound(const std::string& packet, const char** why)
{
    const exact_block block(packet);
    return qel_osc_packet_is_sound(block.data(), block.size(), why);
}

std::string bytes_of(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

std::string text(const char* s, size_t n) { return std::string(s, n); }

// "#bundle", time tag 1, then each element with its size.
std::string bundle_of(const std::vector<std::string>& elements)
{
    std::string out = text("#bundle\0\0\0\0\0\0\0\0\1", 16);
    for (const std::string& e : elements) {
        const uint32_t n = static_cast<uint32_t>(e.size());
        out += std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                           static_cast<char>(n)};
        out += e;
    }
    return out;
}

// Bundles nested `depth` deep around one message.
std::string nested(int depth)
{
    std::string p = qel_osc_message("/qel/track/1", {qel_osc_float(0.5f)});
    for (int i = 0; i < depth; ++i)
        p = bundle_of({p});
    return p;
}

// Everything oscpack does with a packet the dispatch may take apart: every
// element, every argument read by its type.
void walk_with_oscpack(const char* data, size_t size)
{
    const osc::ReceivedPacket packet(data, static_cast<osc::osc_bundle_element_size_t>(size));
    struct walker {
        static void message(const osc::ReceivedMessage& m)
        {
            (void)m.AddressPattern();
            for (auto a = m.ArgumentsBegin(); a != m.ArgumentsEnd(); ++a) {
                if (a->IsBlob()) {
                    const void* blob = nullptr;
                    osc::osc_bundle_element_size_t n = 0;
                    a->AsBlob(blob, n);
                } else if (a->IsString()) {
                    (void)std::string(a->AsString());
                }
            }
        }
        static void bundle(const osc::ReceivedBundle& b)
        {
            for (auto e = b.ElementsBegin(); e != b.ElementsEnd(); ++e) {
                if (e->IsBundle())
                    bundle(osc::ReceivedBundle(*e));
                else
                    message(osc::ReceivedMessage(*e));
            }
        }
    };
    if (packet.IsBundle())
        walker::bundle(osc::ReceivedBundle(packet));
    else
        walker::message(osc::ReceivedMessage(packet));
}
}

TEST(OscPacketCheck, TheDatagramsThatFrozeOrCrashedAndEveryMalformedKindAreRefused)
{
    struct bad_case {
        const char* name;
        std::string bytes;
    };
    const std::string patch_head = text("/qel/trackmanager\0\0\0,b\0\0", 24);
    const std::vector<bad_case> cases = {
        // An element of size -4: oscpack's bundle walk never moves on.
        {"bundle element of -4", bytes_of("2362756e646c6500 0000000000000001 fffffffc")},
        // Two blob tags and no argument bytes: oscpack reads the sizes past
        // the datagram.
        {"tags without argument bytes", bytes_of("2f716300 2c626200")},
        // A blob that claims more than the datagram holds.
        {"blob past the datagram", patch_head + bytes_of("00000040 00 20 3c 51")},
        {"empty", ""},
        {"size not a multiple of four", "/ab"},
        {"address not terminated", "/abc"},
        {"address padding not zero", text("/a\0x", 4)},
        {"no comma before the tags", text("/a\0\0x\0\0\0", 8)},
        {"tags not terminated", text("/a\0\0,iii", 8)},
        {"int past the end", text("/a\0\0,i\0\0", 8)},
        {"double past the end", text("/a\0\0,d\0\0\0\0\0\0", 12)},
        {"string argument not terminated", text("/a\0\0,s\0\0abcd", 12)},
        {"negative blob size", text("/a\0\0,b\0\0\xff\xff\xff\xff", 12)},
        {"blob size cut off", text("/a\0\0,ib\0\0\0\0\0", 12)},
        {"unknown type tag", text("/a\0\0,x\0\0", 8)},
        {"array not closed", text("/a\0\0,[i\0\0\0\0\0", 12)},
        {"array closed before opened", text("/a\0\0,]\0\0", 8)},
        {"bytes after the last argument", text("/a\0\0,\0\0\0\0\0\0\0", 12)},
        {"'#' that is no bundle", text("#bundlx\0\0\0\0\0\0\0\0\0", 16)},
        {"bundle shorter than its header", text("#bundle\0\0\0\0\0", 12)},
        {"bundle element of size 0", bundle_of({""})},
        {"bundle element size not a multiple of four", bytes_of("2362756e646c6500 0000000000000001 00000005") +
                                                           text("/a\0\0\0\0\0\0", 8)},
        {"bundle element past the bundle", bytes_of("2362756e646c6500 0000000000000001 00000010") +
                                               text("/a\0\0", 4)},
        {"malformed message inside a bundle", bundle_of({qel_osc_message("/ok"), text("/qc\0,bb\0", 8)})},
        // The last element's address runs to the datagram's very end.
        {"address not terminated at the end of a bundle", bundle_of({qel_osc_message("/ok"), "/abcdefg"})},
        {"bundles nested 33 deep", nested(33)},
        {"a message of more arguments than a message may carry",
         qel_osc_message("/qel/track/1", std::vector<qel_osc_arg>(qel_osc_max_message_arguments + 1,
                                                                   qel_osc_float(0.5f)))},
        {"nils past the arguments' limit inside a bundle",
         bundle_of({qel_osc_message("/ok"),
                    "/n\0\0," + std::string(qel_osc_max_message_arguments + 1, 'N') +
                        std::string(4 - (qel_osc_max_message_arguments + 2) % 4, '\0')})},
    };
    for (const bad_case& c : cases) {
        const char* why = nullptr;
        EXPECT_FALSE(sound(c.bytes, &why)) << c.name;
        EXPECT_NE(why, nullptr) << c.name;
    }
}

TEST(OscPacketCheck, SoundPacketsOfEveryTypeAndNestingPassAndOscpackReadsThemWhole)
{
    char buffer[4096];
    osc::OutboundPacketStream every(buffer, sizeof buffer);
    every << osc::BeginMessage("/qel/every") << true << false << osc::OscNil << osc::Infinitum << osc::int32(7)
          << 0.5f << 'c' << osc::RgbaColor(0x10203040) << osc::MidiMessage(0x90407f) << osc::int64(1) << osc::TimeTag(9)
          << 2.5 << "text" << osc::Symbol("sym") << osc::Blob("abcde", 5) << osc::Blob("", 0)
          << osc::BeginArray << osc::int32(1) << osc::BeginArray << osc::EndArray << osc::EndArray
          << osc::EndMessage;
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"every argument type", std::string(every.Data(), every.Size())},
        {"an address alone", text("/a\0\0", 4)},
        {"empty type tags", text("/a\0\0,\0\0\0", 8)},
        {"an address of four characters", text("/abc\0\0\0\0,\0\0\0", 12)},
        {"an empty bundle", bundle_of({})},
        {"a patch blob", qel_osc_message("/qel/trackmanager", {qel_osc_blob(qel_lzf_compress("<Track/>"))})},
        {"bundles nested 32 deep", nested(32)},
        {"a message of as many arguments as a message may carry",
         qel_osc_message("/qel/track/1", std::vector<qel_osc_arg>(qel_osc_max_message_arguments, qel_osc_float(0.5f)))},
        {"a bundle of messages and bundles",
         bundle_of({qel_osc_message("/a", {qel_osc_string("MSGID1"), qel_osc_int(3)}),
                    bundle_of({qel_osc_message("/tuio/2Dcur", {qel_osc_string("alive")})}),
                    qel_osc_message("/b")})},
    };
    for (const auto& [name, bytes] : cases) {
        const char* why = nullptr;
        EXPECT_TRUE(sound(bytes, &why)) << name << ": " << why;
        const exact_block block(bytes);
        EXPECT_NO_THROW(walk_with_oscpack(block.data(), block.size())) << name;
    }
}

TEST(OscPacketCheck, TheLzfWalkFindsTheUnpackedSizeOrRefusesARunOrReferenceOutOfBounds)
{
    const std::string patch = "<QelvarothPatch_V2_0><Track Value=\"0.5\"/></QelvarothPatch_V2_0> aaaaaaaaaaaaaaaa";
    const std::string packed = qel_lzf_compress(patch);
    ASSERT_FALSE(packed.empty());
    const auto size_of = [](const std::string& s, size_t limit = 32768) {
        const exact_block block(s);
        return qel_lzf_unpacked_size(block.bytes(), block.size(), limit);
    };
    EXPECT_EQ(size_of(packed), patch.size());
    EXPECT_EQ(size_of(packed, patch.size()), patch.size()) << "exactly at the limit";
    EXPECT_EQ(size_of(packed, patch.size() - 1), 0u) << "one past the limit";

    struct bad_case {
        const char* name;
        std::string bytes;
    };
    const std::vector<bad_case> cases = {
        {"empty (liblzf reads one byte of it anyway)", ""},
        {"cut inside the stream", packed.substr(0, packed.size() - 1)},
        {"literal run past the stream", bytes_of("05 61 62")},
        {"reference before the text's start", bytes_of("00 61 20 05")},
        {"reference without its distance byte", bytes_of("00 61 20")},
        {"long reference without its length byte", bytes_of("00 61 e0")},
        {"long reference without its distance byte", bytes_of("00 61 e0 05")},
    };
    for (const bad_case& c : cases)
        EXPECT_EQ(size_of(c.bytes), 0u) << c.name;
    // A reference one back repeats the last byte: "a" then three more.
    EXPECT_EQ(size_of(bytes_of("00 61 20 00")), 4u);
}
