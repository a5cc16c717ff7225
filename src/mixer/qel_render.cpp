#include "mixer/qel_render.h"

#include "core/qel_log.h"

bool qel_render::bind_output_texture(bool)
{
    // No output picture exists until the mixer is built.
    return false;
}

void qel_render::request_screenshot(const std::string&)
{
    qel_log_not_built("screenshots");
}
