#include "mixer/qel_render.h"

#include "core/qel_log.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"

bool qel_render::bind_output_texture(bool)
{
    // No output picture exists until the mixer is built.
    return false;
}

void qel_render::request_screenshot(const std::string&)
{
    qel_log_not_built("screenshots");
}

unsigned qel_render::get_history_texture(int)
{
    // No output picture exists until the mixer is built.
    return g_mediamanager ? g_mediamanager->null_texture() : 0;
}
