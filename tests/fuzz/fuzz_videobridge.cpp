// Video bridge description files ("*.qelbridge") as a person or a show hands
// them over, and the header another process leaves in a shared area: any
// bytes either give a description whose area this side may make (a name the
// shared memory takes, 3 or 4 channels, 1 to 16384 pixels a side) or are
// refused with a reason; the header written for a description is one a peer
// accepts for an area of its total; a header that is accepted names a frame
// that fits its area exactly.
#include "fuzz_scratch.h"

#include "media/qel_shm_area.h"
#include "media/qel_videobridge.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "video bridge: %s\n", what);
        std::abort();
    }
}

constexpr int edge = 16384;

// The header's four-byte fields.
int32_t field(const uint8_t* header, size_t offset)
{
    return qel_shm_int(header, offset);
}

void check_found_header(const uint8_t* data, size_t size)
{
    uint8_t header[qel_videobridge::header_bytes] = {};
    std::memcpy(header, data, std::min(size, sizeof header));
    // The area's size as the other process made it: the header's own total
    // (the usual case) or one byte off.
    const int32_t total = field(header, 112);
    for (long long area : {static_cast<long long>(total), static_cast<long long>(total) + 1,
                           static_cast<long long>(size)}) {
        if (area < 0)
            continue;
        const std::string fault = qel_bridge_header_fault(header, static_cast<size_t>(area));
        if (!fault.empty())
            continue;
        const int32_t channels = field(header, 100), w = field(header, 104), h = field(header, 108);
        check(channels == 3 || channels == 4, "a header with other channels accepted");
        check(w >= 1 && w <= edge && h >= 1 && h <= edge, "a header with a size out of range accepted");
        check(static_cast<long long>(channels) * w * h + qel_videobridge::header_bytes == area,
              "an accepted frame does not fill its area");
        check(field(header, 116) == qel_videobridge::header_bytes, "an accepted header of another size");
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qel_fuzz::quiet_settings();
    check_found_header(data, size);

    const std::string path = qel_fuzz::write_input("input.qelbridge", data, size);
    qel_bridge_description d;
    d.name = "left over";
    std::string error;
    if (!qel_read_bridge_description(path, d, error)) {
        check(d.name.empty() && d.channels == 0 && d.width == 0 && d.height == 0, "a refused file gave a bridge");
        return 0;
    }
    check(error.empty(), "an accepted file with a reason");
    check(!d.name.empty() && d.name.size() <= 31, "a name of the wrong length");
    check(qel_shm_area::valid_name(d.name), "a name the shared memory does not take");
    check(d.channels == 3 || d.channels == 4, "other channels");
    check(d.width >= 1 && d.width <= edge && d.height >= 1 && d.height <= edge, "a size out of range");

    const auto header = qel_bridge_header(d);
    const long long total = static_cast<long long>(d.channels) * d.width * d.height + qel_videobridge::header_bytes;
    check(field(header.data(), 112) == total, "the header's total is not the area's size");
    check(qel_bridge_header_fault(header.data(), static_cast<size_t>(total)).empty(),
          "a peer refuses the header this side writes");
    check(!qel_bridge_header_fault(header.data(), static_cast<size_t>(total) + 1).empty(),
          "a header accepted for an area of another size");
    check(std::strncmp(reinterpret_cast<const char*>(header.data()) + 32, d.name.c_str(), 32) == 0,
          "the header names another area");
    return 0;
}
