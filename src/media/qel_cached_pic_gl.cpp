#include "media/qel_cached_pic.h"

#include "core/qel_gl.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"

#include <GL/glew.h>

void qel_cached_pic::measure_max_texture_size()
{
    if (!qel_is_main_thread())
        return;
    qel_gl_scope gl;
    GLint size = 0;
    if (gl.current())
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    if (size > 0)
        set_max_texture_size(size);
}

void qel_cached_pic::getTexture(int& frame, qel_media_client*, int)
{
    adopt_result();
    const unsigned null_texture = qel_null_texture();
    // A texture made below is handed out from the next request on.
    frame = static_cast<int>(texture && glIsTexture(texture) ? texture : null_texture);
    if (pixels_.empty() || !g_mediamanager)
        return;
    if (pending_dxt5_) {
        upload_dxt5();
        // The texture of the last request went back to the pool with its
        // frame and may belong to another media by now: hand out this one.
        if (texture != null_texture)
            frame = static_cast<int>(texture);
    } else {
        upload_raw();
    }
}

void qel_cached_pic::upload_raw()
{
    const unsigned name =
        g_mediamanager->get_texture(static_cast<int>(width), static_cast<int>(height), qel_usage::held,
                                    qel_texture_type::raw, GL_RGBA);
    if (name == g_mediamanager->null_texture())
        return;  // no texture to be had (reported by the pool); try again next time
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_BGRA,
                    GL_UNSIGNED_BYTE, pixels_.data());
    texture = name;
    pixels_.clear();
    pixels_.shrink_to_fit();
}

void qel_cached_pic::upload_dxt5()
{
    const unsigned name =
        g_mediamanager->get_texture(static_cast<int>(width), static_cast<int>(height), qel_usage::per_frame,
                                    qel_texture_type::dxt5, GL_RGBA);
    if (name == g_mediamanager->null_texture()) {
        texture = name;
        return;
    }
    glBindTexture(GL_TEXTURE_2D, name);
    glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, dxt_width_, dxt_height_, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
                              compressed_bytes, pixels_.data());
    texture = name;
}
