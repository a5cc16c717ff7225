// A patch's thumbnail ("PreviewPic" data) from a set file or a patch blob:
// any text is either refused or gives a picture no larger than the
// thumbnail, whose bytes are all there.
#include "mixer/qel_patch.h"

#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "patch thumbnail: %s\n", what);
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialised = [] {
        FreeImage_Initialise(FALSE);
        return true;
    }();
    (void)initialised;
    const std::optional<qel_rgb_picture> p =
        qel_patch::thumbnail_from_text(std::string(reinterpret_cast<const char*>(data), size));
    if (!p)
        return 0;
    check(p->width >= 1 && p->width <= qel_patch::preview_width, "width outside the thumbnail");
    check(p->height >= 1 && p->height <= qel_patch::preview_height, "height outside the thumbnail");
    check(p->rgb.size() == static_cast<size_t>(p->width) * static_cast<size_t>(p->height) * 3, "bytes missing");
    return 0;
}
