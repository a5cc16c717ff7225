#include "mixer/qel_previewable.h"

#include "mixer/qel_mixer_hooks.h"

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

void qel_previewable::send_preview(const std::vector<qel_osc_argument>&, const std::string& text, double u, double v,
                                   int quality)
{
    // The reply itself (a JPEG in an OSC message) is the OSC controller's:
    // without one there is nobody to answer.
    if (const auto& send = qel_mixer_room_hooks().send_preview)
        send(this, text, u, v, quality);
}
