/*
 * Turns a frame number into a bound GL texture for one client. The frame's record is unpacked into
 * the decode buffer that the pooled media share, then uploaded into a pool texture whose kind and
 * format follow the record. Each client has a remembered texture in client_textures, drawn again
 * when a frame cannot be had. Because the buffer is shared, decode and upload must follow each
 * other on the main thread.
 */
#include "media/qel_pooledmedia.h"

#include "media/qel_media_globals.h"
#include "media/qel_mediaframe.h"
#include "media/qel_mediamanager.h"

#include <GL/glew.h>

namespace {

int pool_type(unsigned f)
{
    if (f == qel_frame_format::dxt1)
        return qel_texture_type::dxt1;
    if (f == qel_frame_format::dxt5)
        return qel_texture_type::dxt5;
    return qel_texture_type::raw;
}

// The format asked from the pool; 0 when the frame has nothing to upload.
unsigned texture_format(unsigned f)
{
    switch (f) {
    case GL_RGB:
    case GL_BGR:
        return GL_RGB;
    case GL_RGBA:
        return GL_RGBA;
    case GL_BGRA:
    case qel_frame_format::lossless:
        return GL_BGRA;
    case qel_frame_format::dxt1:
    case qel_frame_format::dxt5:
        return f;
    default:
        return 0;
    }
}

}

// The frame argument comes in as a frame number and goes out as a texture name, on the fallback
// paths too; that texture is left bound.
void qel_pooledmedia::getTexture(int& frame, qel_media_client* client, int)
{
    untouched = false;
    qel_mediaframe* record = getFrame(static_cast<unsigned>(frame));
    unsigned& held = client_textures[client];
    qel_mediamanager* manager = g_mediamanager;
    const unsigned null_texture = manager ? manager->null_texture() : 0;
    const unsigned f = record ? record->format() : 0;
    const unsigned asked = texture_format(f);

    // Nothing to upload (no data, or no room to decode it): the client's
    // remembered texture, else the null texture.
    auto keep_held = [&] {
        if (!held || !glIsTexture(held))
            held = null_texture;
        glBindTexture(GL_TEXTURE_2D, held);
        frame = static_cast<int>(held);
    };
    if (!manager || asked == 0 || !decode_buffer()) {
        keep_held();
        return;
    }

    // If the held texture matches the format, it stays as the fallback and this frame goes into a
    // per-frame texture; otherwise the texture taken below becomes the held one.
    int usage = qel_usage::per_frame;
    if (!manager->texture_matches_format(held, f)) {
        // keep_held may have stored the null texture here; clients share it, so it is not
        // released.
        if (held && held != null_texture)
            manager->release_texture(held);
        usage = qel_usage::held;
    }

    // Decode before taking a texture, so a damaged frame costs none.
    int bytes = 0;
    // Sizes are those after unpacking: 1920 x 1080 needs 6220800 bytes as RGB and 8294400 as BGRA
    // or lossless.
    if (f == GL_RGB || f == GL_BGR)
        bytes = static_cast<int>(width * height * 3);
    else if (qel_frame_format::is_compressed(f) && f != qel_frame_format::lossless)
        bytes = static_cast<int>(dxt_frame_bytes);
    else
        bytes = static_cast<int>(width * height * 4);
    if (bytes <= 0 || static_cast<size_t>(bytes) > decode_buffer_bytes()) {
        keep_held();
        return;
    }
    const qel_copy_result copied = record->copy_out(decode_buffer(), bytes);
    if (copied != qel_copy_result::copied) {
        // A record without a chunk start falls back to steps of 50 frames: index 137 gives 100.
        if (copied == qel_copy_result::damaged)
            drop_damaged_chunk(record->chunk_first_frame() >= 0 ? record->chunk_first_frame()
                                                                 : record->index / 50 * 50);
        keep_held();
        return;
    }

    const unsigned t = manager->get_texture(static_cast<int>(width), static_cast<int>(height), usage, pool_type(f), asked);
    if (usage == qel_usage::held)
        held = t;
    glBindTexture(GL_TEXTURE_2D, t);
    // Rows are packed: 5 RGB pixels take 15 bytes, where the default alignment of 4 would make GL
    // step 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (f == GL_RGB || f == GL_BGR) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_BGR,
                        GL_UNSIGNED_BYTE, decode_buffer());
    } else if (f == qel_frame_format::dxt1 || f == qel_frame_format::dxt5) {
        // DXT stores blocks of 4 x 4 pixels, so the size is cut to whole blocks: a width of 1022
        // uploads 1020.
        glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width & ~3u),
                                  static_cast<GLsizei>(height & ~3u), f, static_cast<GLsizei>(dxt_upload_bytes),
                                  decode_buffer());
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_BGRA,
                        GL_UNSIGNED_BYTE, decode_buffer());
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    frame = static_cast<int>(t);
}
