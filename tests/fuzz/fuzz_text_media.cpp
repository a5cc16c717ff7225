// Text media files (".qeltext") as the media manager opens them: any bytes
// either open as a one-frame picture of at least 1 x 1 pixels or are refused
// (with a reason for a document of the wrong shape).
#include "media/qel_cachedtext.h"

#include "fuzz_scratch.h"

#include <cstdio>

namespace {
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "text media: %s\n", what);
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qel_fuzz::quiet_settings();
    const std::string path = qel_fuzz::write_input("fuzz.qeltext", data, size);
    qel_cachedtext media;
    if (!media.open(path))
        return 0;
    check(media.width >= 1 && media.height >= 1, "an empty picture");
    check(media.frame_count == 1, "a text of more than one frame");
    return 0;
}
