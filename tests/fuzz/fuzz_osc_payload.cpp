// What a well-formed message carries, from another machine: the first byte
// picks the message, the rest is its one argument. 0: a patch blob for the
// active track ("/qel/trackmanager", an LZF stream of a patch document);
// 1: a "/qel/io/simulate" text (IO events, or a text line that becomes a
// message of its own); 2: a "/qel/log" line; 3: a "/tuio/2Dcur" command.
// Whatever it carries, the controller neither crashes nor hangs.
#include "fuzz_osc_harness.h"

#include <osc/OscOutboundPacketStream.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    qel_fuzz_osc::world& world = qel_fuzz_osc::the_world();
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Room for the longest message the rest can make (a word of one letter
    // and its blank become five bytes).
    std::vector<char> buffer(rest.size() * 4 + 256);
    osc::OutboundPacketStream p(buffer.data(), buffer.size());
    switch (data[0] % 4) {
    case 0:
        p << osc::BeginMessage("/qel/trackmanager")
          << osc::Blob(rest.data(), static_cast<osc::osc_bundle_element_size_t>(rest.size()));
        break;
    case 1:
        // A string ends at its first zero byte.
        p << osc::BeginMessage("/qel/io/simulate") << rest.c_str();
        break;
    case 2:
        p << osc::BeginMessage("/qel/log") << rest.c_str();
        break;
    default: {
        // Words: "alive", "set" and numbers become arguments of their type.
        p << osc::BeginMessage("/tuio/2Dcur");
        size_t start = 0;
        while (start < rest.size()) {
            size_t end = rest.find(' ', start);
            if (end == std::string::npos)
                end = rest.size();
            const std::string word = rest.substr(start, end - start);
            start = end + 1;
            if (word.empty())
                continue;
            char* after = nullptr;
            const long i = std::strtol(word.c_str(), &after, 10);
            if (*after == '\0')
                p << static_cast<osc::int32>(i);
            else if (std::strtof(word.c_str(), &after), *after == '\0')
                p << std::strtof(word.c_str(), nullptr);
            else
                p << word.c_str();
        }
    }
    }
    p << osc::EndMessage;
    // Handed over in a block of exactly its size, as a datagram arrives, so
    // a read past its end is seen.
    const std::vector<char> datagram(p.Data(), p.Data() + p.Size());
    world.receive(datagram.data(), datagram.size());
    return 0;
}
