/*
 * Gives recent frames of a stream a texture each, keyed by frame number. The worker fills the base
 * class's buffer and then announces the frame in pending_frame_, where -33 means none. On the main
 * thread get_frame_texture first trims, then runs upload, and the base upload calls back into
 * get_texture_id to learn which texture the pending frame goes to. Clearing pending_frame_
 * afterwards lets the waiting worker write the next frame.
 */
#include "media/qel_ringstreamtexture.h"

#include "core/qel_globals.h"
#include "media/qel_mediamanager.h"
#include "media/qel_cached_media.h"
#include "media/qel_media_globals.h"
#include <algorithm>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <thread>

qel_ringstreamtexture::~qel_ringstreamtexture()
{
    // Textures dropped by trim but not yet returned are still owned through release_list_, so both
    // containers are given back.
    std::lock_guard<std::recursive_mutex> lock(ring_mutex_);
    if (g_mediamanager) {
        for (auto& [frame, e] : frames_)
            g_mediamanager->release_texture(e.texture);
        for (unsigned& t : release_list_)
            g_mediamanager->release_texture(t);
    }
    frames_.clear();
    release_list_.clear();
}

size_t qel_ringstreamtexture::kept_frames()
{
    std::lock_guard<std::recursive_mutex> lock(ring_mutex_);
    return frames_.size();
}

int qel_ringstreamtexture::write_frame(const void* data, int length, int frame)
{
    const auto copy = [](const void* source, void* dst, int n) {
        std::memcpy(dst, source, static_cast<size_t>(n));
        return true;
    };
    return write_frame_from(data, copy, length, frame);
}

int qel_ringstreamtexture::write_frame_from(const void* source, qel_frame_filler fill, int length, int frame)
{
    if (keep_ != 1) {
        // The previous frame has to be taken first: each frame gets its own
        // texture.
        int waited = 0;
        while (pending_frame_ != -33) {
            if (waited++ > 2000)
                return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Announced only once its bytes are in place, so the main thread never
    // uploads a buffer the worker is still filling.
    const int taken = qel_streamtexture::write_from(source, fill, length, frame);
    // A dropped frame is not announced, or the main thread would make a texture for a frame that
    // has no bytes.
    if (taken)
        pending_frame_ = frame;
    return taken;
}

// Textures dropped by trim go back to the pool first, before the base upload can ask for one for
// the pending frame.
unsigned qel_ringstreamtexture::upload()
{
    {
        std::lock_guard<std::recursive_mutex> lock(ring_mutex_);
        if (g_mediamanager) {
            for (unsigned& t : release_list_)
                g_mediamanager->release_texture(t);
        }
        release_list_.clear();
    }
    return qel_streamtexture::upload();
}

// The base upload calls this for its target and again for its result, so pending_frame_ must stay
// set until it returns. A frame number written twice finds its entry and reuses that texture; 0
// makes the base skip the copy.
unsigned qel_ringstreamtexture::get_texture_id()
{
    if (keep_ == 1)
        return qel_streamtexture::get_texture_id();
    std::lock_guard<std::recursive_mutex> lock(ring_mutex_);
    const int pending = pending_frame_;
    if (pending == -33)
        return 0;
    entry& e = frames_[pending];
    if (e.texture == 0) {
        e.stamp = qel_clock_ms;
        e.frame = pending;
        if (g_mediamanager)
            e.texture = g_mediamanager->get_texture(width(), height(), qel_usage::held, qel_texture_type::raw,
                                                    pixel_format());
    }
    return e.texture;
}

// Raises keep_ if needed, never lowers it, and drops at most one frame a call. It runs before the
// pending frame is added: with keep_ at 3 and 3 frames held nothing goes, the upload makes 4, and
// the next call drops one. Age goes by stamp, not frame number, so playing backwards works too.
void qel_ringstreamtexture::trim(int n)
{
    if (n > keep_)
        keep_ = n;
    std::lock_guard<std::recursive_mutex> lock(ring_mutex_);
    if (frames_.size() < 2 || frames_.size() <= static_cast<size_t>(keep_))
        return;
    auto oldest = frames_.begin();
    for (auto it = frames_.begin(); it != frames_.end(); ++it)
        if (it->second.stamp < oldest->second.stamp)
            oldest = it;
    // The fallback in get_frame_texture must not hand out a texture that is about to be released.
    if (static_cast<int>(oldest->second.texture) == last_texture_)
        last_texture_ = -33;
    release_list_.push_back(oldest->second.texture);
    frames_.erase(oldest);
}

unsigned qel_ringstreamtexture::get_frame_texture(int frame, int offset)
{
    // Clamped first: std::abs of INT_MIN is undefined, and every kept frame
    // holds a texture.
    trim(std::abs(std::clamp(offset, -qel_max_neighbour_offset, qel_max_neighbour_offset)) + 1);
    if (keep_ == 1) {
        // Cleared here as well, so that a writer does not wait for a frame already taken once
        // keep_ grows.
        pending_frame_ = -33;  // the single texture took it
        return qel_streamtexture::upload();
    }

    // upload and get_texture_id lock this mutex again on the same thread, which is why it is
    // recursive.
    std::lock_guard<std::recursive_mutex> lock(ring_mutex_);
    const int pending = pending_frame_;
    if (pending != -33) {
        const unsigned uploaded = upload();
        frames_[pending].texture = uploaded;
        pending_frame_ = -33;
    }
    auto it = frames_.find(frame);
    if (it != frames_.end() && it->second.texture) {
        last_texture_ = static_cast<int>(it->second.texture);
        return it->second.texture;
    }
    if (last_texture_ != -33)
        return static_cast<unsigned>(last_texture_);
    return qel_null_texture();
}
