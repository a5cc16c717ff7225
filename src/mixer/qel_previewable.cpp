#include "mixer/qel_previewable.h"

namespace {
// Main thread only, like every previewable.
size_t alive = 0;
}

qel_previewable::qel_previewable()
{
    ++alive;
}

qel_previewable::~qel_previewable()
{
    release_preview_texture();
    if (--alive == 0)
        delete_shared_framebuffer();
}

size_t qel_previewable::count()
{
    return alive;
}
