/*
 * Keeps pairs of upload buffers moving between three places: being readied on a helper thread,
 * free, and handed out. A take first files finished background work as free pairs, then looks for
 * an exact size match, and failing that starts readying one or makes one at once. Returned pairs
 * keep their fence, and the wait for it is put off until the pair is reused or deleted. GL calls
 * stay on the calling thread; the helper thread only allocates memory.
 */
#include "media/qel_pixelbufferpool.h"

#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "media/qel_memorypool.h"

#include <GL/glew.h>

#include <chrono>
#include <system_error>

namespace {

// Waits until the driver is done with what the fence guards and deletes it.
// A second at most; a driver that takes longer has hung, and glFinish is all
// that is left.
void finish_fence(void* fence)
{
    if (!fence)
        return;
    // The flush bit sends pending commands to the driver; without it the fence itself might still
    // be queued and the wait could run out for nothing.
    const GLenum status = glClientWaitSync(static_cast<GLsync>(fence), GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000);
    if (status != GL_ALREADY_SIGNALED && status != GL_CONDITION_SATISFIED)
        glFinish();
    glDeleteSync(static_cast<GLsync>(fence));
}

void release_blocks(void* a, void* b)
{
    // Pairs with driver storage have no blocks and return here without touching the memory pool.
    if (!a && !b)
        return;
    qel_poolref pool;
    pool->release(a);
    pool->release(b);
}

}

qel_pixelbufferpool::qel_pixelbufferpool()
{
    // GLEW must have been initialised with a current context before the pool is made, or the
    // extension is not seen.
    pin_offered_ = glewIsSupported("GL_AMD_pinned_memory");
    pin_memory_ = pin_offered_;
}

qel_pixelbufferpool::~qel_pixelbufferpool()
{
    // Settling first turns blocks still held by futures into free pairs, so the loop below gives
    // them back too. Pairs still handed out are not deleted here; their holders use delete_pair.
    settle();
    while (!free_.empty())
        delete_free(free_.size() - 1);
}

void qel_pixelbufferpool::delete_pair(const qel_pixelbuffer_pair& pair, void* fence)
{
    const GLuint names[2] = {pair.names[0], pair.names[1]};
    if (names[0] || names[1])
        glDeleteBuffers(2, names);
    // Pinned memory is read in place: it goes back to the memory pool only
    // once the last upload from it is done.
    finish_fence(fence);
    release_blocks(pair.pinned[0], pair.pinned[1]);
}

void qel_pixelbufferpool::delete_free(size_t index)
{
    delete_pair(free_[index].pair, free_[index].fence);
    // Erasing shifts the later entries down, so callers that delete several work from the back.
    free_.erase(free_.begin() + static_cast<long>(index));
}

qel_pixelbuffer_pair qel_pixelbufferpool::make_pair(size_t bytes, const blocks& memory)
{
    qel_pixelbuffer_pair pair;
    pair.bytes = bytes;
    GLuint names[2] = {0, 0};
    glGenBuffers(2, names);
    pair.names[0] = names[0];
    pair.names[1] = names[1];

    // Pinning needs both blocks; two nulls, as take passes, ask for driver storage.
    bool pinned = memory.first && memory.second;
    if (pinned) {
        // Forget errors of earlier calls, so only the pinning's are seen.
        for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
        }
        const void* blocks[2] = {memory.first, memory.second};
        for (int i = 0; i < 2; ++i) {
            glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, names[i]);
            glBufferData(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, static_cast<GLsizeiptr>(bytes), blocks[i],
                         GL_STREAM_DRAW);
        }
        glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, 0);
        // One check covers both buffers, so a pair is pinned as a whole or not at all.
        pinned = glGetError() == GL_NO_ERROR;
        // A driver that refuses our memory gets no more of it.
        if (!pinned)
            pin_memory_ = false;
    }
    if (pinned) {
        pair.pinned[0] = memory.first;
        pair.pinned[1] = memory.second;
        return pair;
    }
    // The same two buffer names are used again here, with storage from the driver in place of the
    // blocks.
    release_blocks(memory.first, memory.second);
    for (GLuint name : names) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, name);
        glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_DRAW);
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    return pair;
}

void qel_pixelbufferpool::pin_ready()
{
    for (auto it = readying_.begin(); it != readying_.end();) {
        // A zero wait only polls, so a pair still being readied never holds up the main thread.
        if (it->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++it;
            continue;
        }
        // get() empties the future, so the entry is erased right after. The fence is null because
        // nothing has been uploaded from the pair yet.
        free_.push_back({make_pair(it->first, it->second.get()), nullptr, qel_clock_ms});
        it = readying_.erase(it);
    }
}

void qel_pixelbufferpool::settle()
{
    qel_gl_scope gl;
    for (auto& [bytes, memory] : readying_)
        memory.wait();
    pin_ready();
}

bool qel_pixelbufferpool::take(size_t bytes, qel_pixelbuffer_pair& pair)
{
    qel_gl_scope gl;
    pin_ready();
    // The pair returned last: its pages are the likeliest still in the caches.
    for (size_t i = free_.size(); i-- > 0;) {
        if (free_[i].pair.bytes != bytes)
            continue;
        // The caller will write into these buffers, so uploads still reading them must end first.
        finish_fence(free_[i].fence);
        pair = free_[i].pair;
        free_.erase(free_.begin() + static_cast<long>(i));
        ++handed_out_;
        // Sizes are per buffer, hence the factor of two: a 1920 x 1080 BGRA frame is 8,294,400
        // bytes and its pair counts 16,588,800.
        handed_out_bytes_ += 2 * static_cast<int64_t>(bytes);
        return true;
    }
    if (pin_memory_) {
        // One pair per size is readied at a time; until it is filed, further takes of that size
        // return false and leave pair untouched.
        if (readying_.count(bytes))
            return false;
        try {
            // The size is captured by value because the helper thread can outlive this call.
            readying_.emplace(bytes, std::async(std::launch::async, [bytes] {
                                  qel_poolref pool;
                                  return blocks{pool->allocate(bytes), pool->allocate(bytes)};
                              }));
            return false;
        } catch (const std::system_error&) {
            // No thread to spare: ordinary storage, now.
        }
    }
    pair = make_pair(bytes, {nullptr, nullptr});
    ++handed_out_;
    handed_out_bytes_ += 2 * static_cast<int64_t>(bytes);
    return true;
}

void qel_pixelbufferpool::give_back(const qel_pixelbuffer_pair& pair, void* fence)
{
    // The guard keeps the unsigned count from wrapping below zero.
    if (handed_out_ > 0) {
        --handed_out_;
        handed_out_bytes_ -= 2 * static_cast<int64_t>(pair.bytes);
    }
    free_.push_back({pair, fence, qel_clock_ms});
}

void qel_pixelbufferpool::purge_free()
{
    qel_gl_scope gl;
    // Filing finished pairs first lets them be purged as well; those still being readied stay.
    pin_ready();
    while (!free_.empty())
        delete_free(free_.size() - 1);
}

void qel_pixelbufferpool::trim(int ms)
{
    qel_gl_scope gl;
    pin_ready();
    // With the clock at 10000 and ms at 3000 the threshold is 7000: a pair freed at 6999 goes, one
    // freed at 7000 stays.
    const int threshold = qel_clock_ms - ms;
    for (size_t i = free_.size(); i-- > 0;)
        if (free_[i].freed_ms < threshold)
            delete_free(i);
}

int64_t qel_pixelbufferpool::bytes() const
{
    // A pair is in exactly one of the three sums, so moving from readying to free to handed out
    // leaves the total unchanged.
    int64_t total = handed_out_bytes_;
    for (const free_pair& f : free_)
        total += 2 * static_cast<int64_t>(f.pair.bytes);
    for (const auto& [size, memory] : readying_)
        total += 2 * static_cast<int64_t>(size);
    return total;
}
