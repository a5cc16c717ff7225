// The network grabber's frame (GL, main thread).
#include "keystone/qel_keystone2grabber_ipsink.h"

#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_render.h"

#include <GL/glew.h>

void qel_keystone2grabber_ipsink::before_draw_and_render()
{
    glEnable(GL_TEXTURE_2D);
    // The keystone output of the previous frame; without a render output
    // (a tool or test) the texture the caller bound is read.
    if (g_render)
        g_render->bind_output_texture(false);
    // One read, straight into the stream's buffer: the stream's thread waits
    // for it only when it wants to swap buffers in the meantime.
    if (!stream_step([this](unsigned char* to) { grab_region_into(to); }))
        grab_region();
    glDisable(GL_TEXTURE_2D);
}
