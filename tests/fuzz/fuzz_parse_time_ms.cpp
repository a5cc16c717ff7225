// The "h:m:s" time parser: any text gives a time, never a negative one.
#include "core/qel_helpers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (qel_parse_time_ms(text) < 0)
        std::abort();
    return 0;
}
