// The DMX grabber's frame (GL, main thread).
#include "keystone/qel_keystone2grabber_dmx.h"

#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_render.h"

#include <GL/glew.h>

// Runs one frame as a fixed chain over the buffer work_: the region is read into it, the bytes are
// corrected in place, copied to a preview texture and then delivered. The preview step leaves its
// texture in softedge_texture, which bind_preview_texture later hands to the editor's drawing.
// When a side of the grab is 0 the chain ends after the read, so nothing is delivered.
void qel_keystone2grabber_dmx::before_draw_and_render()
{
    glEnable(GL_TEXTURE_2D);
    // The keystone output of the previous frame; without a render output
    // (a tool or test) the texture the caller bound is read.
    if (g_render)
        g_render->bind_output_texture(false);
    int w = 0, h = 0;
    grab_size(w, h);
    const size_t length = static_cast<size_t>(w) * static_cast<size_t>(h) * 4u;
    work_.resize(length);
    if (length > 0)
        grab_region_into(work_.data());
    glDisable(GL_TEXTURE_2D);
    if (length == 0)
        return;
    colormatrix_.apply(work_.data());
    colormatrix_.write_output(work_.data(), length);
    upload_preview();
    deliver(work_.data(), length);
}

void qel_keystone2grabber_dmx::upload_preview()
{
    int w = 0, h = 0;
    grab_size(w, h);
    if (!g_mediamanager || w == 0 || h == 0) {
        softedge_texture = 0;
        return;
    }
    softedge_texture = g_mediamanager->get_texture(w, h, 1, 2, GL_BGRA);
    if (!softedge_texture)
        return;
    glBindTexture(GL_TEXTURE_2D, softedge_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The rows in work_ follow each other without padding. The GL default of 4 is put back below,
    // since the setting is global to the context and would affect later uploads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, work_.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
}

bool qel_keystone2grabber_dmx::bind_preview_texture()
{
    if (!softedge_texture)
        return false;
    glBindTexture(GL_TEXTURE_2D, softedge_texture);
    return true;
}
