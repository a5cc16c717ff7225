/*
 * Adds to cached media one decode buffer shared by all objects of this class, a texture per
 * client, and cache completion that runs on the main thread. Setting dimensions grows the shared
 * buffer to the largest picture so far. A completion reported from another thread is only noted,
 * and the next tick carries it out; completing lets the frames of some media kinds drop their
 * pixels. A damaged chunk reverses this: the cache becomes incomplete and the chunk is queued for
 * writing again.
 */
#include "media/qel_pooledmedia.h"

#include "core/qel_error.h"
#include "core/qel_main_thread.h"
#include "media/qel_cache_chunk.h"
#include "media/qel_cache_file.h"
#include "media/qel_compressthread.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediaframe.h"
#include "media/qel_mediamanager.h"

#include <GL/glew.h>

#include <cstdlib>

namespace pooled_decode {
// The shared decode buffer: main thread only.
uint8_t* buffer = nullptr;
// Bytes allocated at buffer; 0 whenever buffer is null.
size_t capacity = 0;
// Never reset, so running out of memory is reported once per run.
bool failure_reported = false;
}

uint8_t* qel_pooledmedia::decode_buffer()
{
    return pooled_decode::buffer;
}

qel_pooledmedia::~qel_pooledmedia()
{
    // The textures go back with the pool at shutdown.
    client_textures.clear();
}

// Pointers obtained from decode_buffer() are dead after this; the next successful setDimensions
// allocates afresh because the capacity is 0.
void qel_pooledmedia::free_decode_buffer()
{
    std::free(pooled_decode::buffer);
    pooled_decode::buffer = nullptr;
    pooled_decode::capacity = 0;
}

size_t qel_pooledmedia::decode_buffer_bytes()
{
    return pooled_decode::capacity;
}

unsigned qel_pooledmedia::client_texture(qel_media_client* client) const
{
    // Looked up with find, so asking about an unknown client adds no entry; 0 means no texture.
    auto it = client_textures.find(client);
    return it == client_textures.end() ? 0 : it->second;
}

void qel_pooledmedia::setClient(bool add, qel_media_client* client)
{
    if (!add) {
        // Adds a zero entry for an unknown client, which then skips the release. The entry stays
        // in the map with 0 after removal.
        unsigned& texture = client_textures[client];
        if (texture && g_mediamanager && glIsTexture(texture))
            g_mediamanager->release_texture(texture);
        texture = 0;
    }
    qel_cached_media::setClient(add, client);
}

qel_mediaframe* qel_pooledmedia::getFrame(unsigned i)
{
    return qel_cached_media::getFrame(i);
}

bool qel_pooledmedia::setDimensions(unsigned w, unsigned h, unsigned count, float ms, bool alpha, bool lossless_)
{
    if (!qel_cached_media::setDimensions(w, h, count, ms, alpha, lossless_))
        return false;
    // S3TC stores blocks of 4 x 4 pixels, so both edges are rounded down to multiples of 4: 1023 x
    // 770 counts as 1020 x 768.
    dxt_upload_bytes = qel_dxt_size(w & ~3u, h & ~3u, 1,
                                    alpha ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    // Widened before multiplying, so large pictures do not overflow 32 bits.
    const size_t need = static_cast<size_t>(w) * h * 4;
    if (pooled_decode::capacity < need) {
        // Freed before allocating, since the old contents are not needed and both blocks need not
        // exist at once. If malloc fails the result is still true, and decode_buffer() returns
        // null.
        std::free(pooled_decode::buffer);
        pooled_decode::buffer = static_cast<uint8_t*>(std::malloc(need));
        pooled_decode::capacity = pooled_decode::buffer ? need : 0;
        if (!pooled_decode::buffer && !pooled_decode::failure_reported) {
            pooled_decode::failure_reported = true;
            qel_report_error("Not enough memory for the picture decode buffer");
        }
    }
    return true;
}

bool qel_pooledmedia::setCacheComplete(bool complete)
{
    if (!complete) {
        // Also cancels a completion still waiting for tick, which would otherwise mark the cache
        // complete again.
        completion_pending = false;
        cache_complete = false;
        return false;
    }
    if (cache_complete)
        return true;
    if (!qel_is_main_thread()) {
        // True here means the request was accepted; cache_complete itself changes at the next
        // tick.
        completion_pending = true;
        return true;
    }
    complete_cache_now();
    return cache_complete;
}

void qel_pooledmedia::complete_cache_now()
{
    completion_pending = false;
    // The comparison relies on the order of the qel_media_kind values: kinds after picture_folder
    // keep their pixels.
    if (getKind() <= qel_media_kind::picture_folder && !cache_complete) {
        for (unsigned i = 0; i < frame_count; ++i)
            if (qel_mediaframe* f = getFrame(i))
                f->drop_pixels();
        reset_users();
    }
    cache_complete = true;
}

void qel_pooledmedia::tick()
{
    // The exchange reads and clears the request in one step, so one request is not carried out
    // twice.
    if (completion_pending.exchange(false))
        complete_cache_now();
}

void qel_pooledmedia::drop_damaged_chunk(int first_frame)
{
    // The chunk leaves memory and disk before the flag falls, and the flag falls before the job is
    // queued; the reverse could wipe out a completion set in between. Without a compress thread
    // the cache simply stays incomplete.
    remove_cache_chunk(this, first_frame);
    qel_delete_cache_chunk(make_cache_chunk_name(cache_folder, first_frame));
    // Until the chunk is written again its frames come from the files.
    setCacheComplete(false);
    if (g_mediamanager && g_mediamanager->compress_thread())
        g_mediamanager->compress_thread()->add_job(this, first_frame);
}
