/*
 * Keeps the installed chunks in one map, by media and then by first frame, and moves them in and
 * out of it. Installing clears the key, points the frames into the chunk's buffer, then registers
 * the chunk and counts its bytes. Removal takes the chunk out of the map and the total under the
 * lock, then has the frames let go, and last the destructor returns the buffer to the pool.
 */
#include "media/qel_cache_chunk.h"

#include "media/qel_cached_media.h"
#include "media/qel_mediaframe.h"
#include "media/qel_memorypool.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

std::mutex registry_mutex;  // guards chunks
std::map<qel_cached_media*, std::map<int, std::unique_ptr<qel_cache_chunk>>> chunks;

// Detaches a chunk already taken out of the registry and frees it.
void detach_and_free(std::unique_ptr<qel_cache_chunk> chunk)
{
    // The buffer outlives this loop and is freed when the parameter is destroyed, so the frames
    // let go before the pool gets the memory back.
    for (int i : chunk->frame_indices)
        if (qel_mediaframe* f = chunk->media->getFrame(static_cast<unsigned>(i)))
            f->drop_if_inside(chunk->buffer, chunk->bytes);
}

}

qel_cache_chunk::qel_cache_chunk(qel_cached_media* m, int b)
    : media(m), bytes(b)
{
    qel_poolref pool;
    // A negative size asks for 0 bytes; cast directly, -1 would become a huge request.
    buffer = static_cast<uint8_t*>(pool->allocate(static_cast<size_t>(b > 0 ? b : 0)));
}

qel_cache_chunk::~qel_cache_chunk()
{
    if (buffer) {
        qel_poolref pool;
        pool->release(buffer);
    }
}

void qel_cache_chunk::install(std::unique_ptr<qel_cache_chunk> chunk)
{
    if (!chunk || !chunk->buffer || chunk->frame_indices.empty())
        return;
    qel_cached_media* m = chunk->media;
    const int first = chunk->frame_indices.front();
    // Needs the registry unlocked, since it takes the same non-recursive mutex.
    remove_cache_chunk(m, first);

    const unsigned format = m->isLossless() ? qel_frame_format::lossless
                            : m->hasAlpha() ? qel_frame_format::dxt5
                                            : qel_frame_format::dxt1;
    // The shortest list decides: 50 indices with 49 sizes hand out 49 frames.
    const size_t n = std::min({chunk->frame_indices.size(), chunk->frame_offsets.size(), chunk->frame_sizes.size()});
    for (size_t k = 0; k < n; ++k) {
        if (qel_mediaframe* f = m->getFrame(static_cast<unsigned>(chunk->frame_indices[k])))
            f->set_compressed(chunk->buffer + chunk->frame_offsets[k], chunk->frame_sizes[k], format, first);
    }

    // Read now, as the move below leaves chunk null.
    const int b = chunk->bytes;
    std::lock_guard<std::mutex> lock(registry_mutex);
    chunks[m][first] = std::move(chunk);
    qel_ram_frame_total_add(b);
}

void remove_cache_chunk(qel_cached_media* media, int first_frame)
{
    // Declared outside the locked block so that detaching and freeing happen after the mutex is
    // released.
    std::unique_ptr<qel_cache_chunk> chunk;
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        auto m = chunks.find(media);
        if (m == chunks.end())
            return;
        auto c = m->second.find(first_frame);
        if (c == m->second.end())
            return;
        chunk = std::move(c->second);
        m->second.erase(c);
        qel_ram_frame_total_add(-chunk->bytes);
    }
    detach_and_free(std::move(chunk));
}

void remove_all_cache_chunks()
{
    std::vector<std::unique_ptr<qel_cache_chunk>> all;
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        for (auto& [media, by_first] : chunks)
            for (auto& [first, chunk] : by_first) {
                qel_ram_frame_total_add(-chunk->bytes);
                all.push_back(std::move(chunk));
            }
        chunks.clear();
    }
    for (auto& chunk : all)
        detach_and_free(std::move(chunk));
}

size_t qel_installed_chunk_count(qel_cached_media* media)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    size_t n = 0;
    for (const auto& [m, by_first] : chunks)
        if (!media || m == media)
            n += by_first.size();
    return n;
}
