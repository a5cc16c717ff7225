// The KUMA grabber's frame (GL, main thread).
#include "keystone/qel_keystone2grabber_kuma.h"

#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_render.h"

#include <GL/glew.h>

void qel_keystone2grabber_kuma::before_draw_and_render()
{
    glEnable(GL_TEXTURE_2D);
    // The keystone output of the previous frame; without a render output
    // (a tool or test) the texture the caller bound is read.
    if (g_render)
        g_render->bind_output_texture(false);
    grab_region();
    glDisable(GL_TEXTURE_2D);
    link_.poll();
}
