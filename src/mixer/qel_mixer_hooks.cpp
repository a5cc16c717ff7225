#include "mixer/qel_mixer_hooks.h"

#include <algorithm>

qel_mixer_hooks& qel_mixer_room_hooks()
{
    static qel_mixer_hooks hooks;
    return hooks;
}

void qel_mixer_render_size(int& width, int& height)
{
    width = 320;
    height = 240;
    if (const auto& size = qel_mixer_room_hooks().render_size)
        size(width, height);
    width = std::max(width, 1);
    height = std::max(height, 1);
}
