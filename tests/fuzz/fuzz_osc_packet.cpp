// One datagram as it arrives on the OSC receive port, from another machine:
// messages, bundles to any depth, blobs and patch blobs, TUIO, MIDI time
// code, sync, simulated IO events and text lines. Whatever it holds, the
// controller neither crashes nor hangs; and a datagram the packet check
// calls sound is one oscpack reads whole without an error, handing out no
// element, string or blob that reaches outside it (oscpack is not built
// with the sanitizers, so they would not see that read).
#include "fuzz_osc_harness.h"

#include "control/qel_osc_packet_check.h"

#include <osc/OscReceivedElements.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// The datagram being walked: everything oscpack hands out must lie in it.
const char* datagram_begin = nullptr;
const char* datagram_end = nullptr;

void inside(const void* p, size_t n, const char* what)
{
    const char* c = static_cast<const char*>(p);
    if (c < datagram_begin || c > datagram_end || n > static_cast<size_t>(datagram_end - c)) {
        std::fprintf(stderr, "oscpack hands out a %s outside the datagram\n", what);
        std::abort();
    }
}

void walk_message(const osc::ReceivedMessage& m)
{
    const char* address = m.AddressPattern();
    inside(address, std::strlen(address) + 1, "address");
    for (auto a = m.ArgumentsBegin(); a != m.ArgumentsEnd(); ++a) {
        if (a->IsBlob()) {
            const void* data = nullptr;
            osc::osc_bundle_element_size_t size = 0;
            a->AsBlob(data, size);
            inside(data, static_cast<size_t>(size), "blob");
        } else if (a->IsString()) {
            const char* s = a->AsString();
            inside(s, std::strlen(s) + 1, "string");
        }
    }
}

void walk_bundle(const osc::ReceivedBundle& b)
{
    for (auto e = b.ElementsBegin(); e != b.ElementsEnd(); ++e) {
        inside(e->Contents(), static_cast<size_t>(e->Size()), "bundle element");
        if (e->IsBundle())
            walk_bundle(osc::ReceivedBundle(*e));
        else
            walk_message(osc::ReceivedMessage(*e));
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qel_fuzz_osc::world& world = qel_fuzz_osc::the_world();
    const char* bytes = reinterpret_cast<const char*>(data);
    if (qel_osc_packet_is_sound(bytes, size)) {
        datagram_begin = bytes;
        datagram_end = bytes + size;
        try {
            const osc::ReceivedPacket p(bytes, static_cast<osc::osc_bundle_element_size_t>(size));
            if (p.IsBundle())
                walk_bundle(osc::ReceivedBundle(p));
            else
                walk_message(osc::ReceivedMessage(p));
        } catch (const osc::Exception& e) {
            std::fprintf(stderr, "a sound packet that oscpack refuses: %s\n", e.what());
            std::abort();
        }
    }
    world.receive(bytes, size);
    return 0;
}
