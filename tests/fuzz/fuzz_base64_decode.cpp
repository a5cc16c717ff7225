// The Base64 decoder: any text decodes or is refused, and what decodes
// encodes and decodes again to the same bytes.
#include "core/qel_base64.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> bytes = base64Decode(text);
    if (!bytes)
        return 0;
    const std::string again = base64Encode(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
    const std::optional<std::string> back = base64Decode(again);
    if (!back || *back != *bytes)
        std::abort();
    return 0;
}
