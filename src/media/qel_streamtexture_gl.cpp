#include "media/qel_streamtexture.h"

#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "media/qel_mediamanager.h"
#include "media/qel_memorypool.h"
#include "media/qel_media_globals.h"
#include "core/qel_performance_settings.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

qel_streamtexture::qel_streamtexture()
{
    sync_objects_ = glewIsSupported("GL_ARB_sync");
    // Only the NV fence calls exist here; an APPLE-only driver stays on the
    // CPU path rather than call functions it does not have.
    nv_fences_ = !sync_objects_ && glewIsSupported("GL_NV_fence");
    map_range_ = glewIsSupported("GL_ARB_map_buffer_range") || glewIsSupported("GL_VERSION_3_0");
}

qel_streamtexture::~qel_streamtexture()
{
    release_all();
}

unsigned qel_streamtexture::pixel_format() const
{
    if (yuv420_)
        return GL_RED;
    return bytes_per_pixel_ == 4 ? GL_BGRA : GL_BGR;
}

bool qel_streamtexture::has_cpu_buffer()
{
    return cpu_path_.load(std::memory_order_acquire);
}

void qel_streamtexture::release_all()
{
    if (mapped_buffer_) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, mapped_buffer_);
        glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        mapped_buffer_ = 0;
    }
    if (buffers_.names[0]) {
        // The pair goes back with the fence of its last upload, so that its
        // next owner (or its deletion) waits for the driver only if need be.
        if (nv_fences_ && nv_fence_)
            glFinishFenceNV(nv_fence_);
        void* fence = std::exchange(sync_, nullptr);
        if (g_mediamanager)
            g_mediamanager->pixel_buffers().give_back(buffers_, fence);
        else
            qel_pixelbufferpool::delete_pair(buffers_, fence);
        buffers_ = qel_pixelbuffer_pair{};
    }
    if (sync_) {
        glDeleteSync(static_cast<GLsync>(sync_));
        sync_ = nullptr;
    }
    if (nv_fence_) {
        GLuint fence = nv_fence_;
        glDeleteFencesNV(1, &fence);
        nv_fence_ = 0;
    }
    {
        std::lock_guard<std::mutex> lock(cpu_mutex_);
        if (cpu_buffer_) {
            qel_poolref pool;
            pool->release(cpu_buffer_);
            cpu_buffer_ = nullptr;
            cpu_path_.store(false, std::memory_order_release);
        }
    }
    if (texture_ && g_mediamanager)
        g_mediamanager->release_texture(texture_);
    texture_ = 0;
    current_ = other_ = 0;
    mapped_ = nullptr;
    toggle_ = true;
    upload_done_ = true;
    buffers_orphaned_ = 0;
    yuv420_ = false;
    bytes_per_pixel_ = 0;
    width_ = height_ = picture_height_ = frame_size_ = buffer_size_ = 0;
    frames_written_ = 0;
    frames_dropped_ = 0;
}

void qel_streamtexture::init(int width, int height, bool alpha, bool yuv420)
{
    release_all();
    bytes_per_pixel_ = yuv420 ? 1 : alpha ? 4 : 3;
    yuv420_ = yuv420;
    width_ = std::max(0, width);
    picture_height_ = std::max(0, height);
    height_ = yuv420 ? qel_yuv420_rows(width_, picture_height_) : picture_height_;
    frame_size_ = bytes_per_pixel_ * width_ * height_;
    buffer_size_ = frame_size_;
    if (buffer_size_ == 0)
        return;

    if (nv_fences_) {
        GLuint fence = 0;
        glGenFencesNV(1, &fence);
        nv_fence_ = fence;
        glSetFenceNV(nv_fence_, GL_ALL_COMPLETED_NV);
    }
    if (g_mediamanager && width_ > 0 && height_ > 0)
        texture_ = g_mediamanager->get_texture(width_, height_, qel_usage::held, qel_texture_type::raw,
                                               pixel_format());
    // A size seen before finds its pair of pixel buffers ready, and frames go
    // through them from the first. Otherwise the first frames go through a
    // CPU buffer until the pair is ready; upload takes it then.
    if (!take_pixel_buffers()) {
        qel_poolref pool;
        std::lock_guard<std::mutex> lock(cpu_mutex_);
        cpu_buffer_ = pool->allocate(static_cast<size_t>(buffer_size_));
        cpu_path_.store(cpu_buffer_ != nullptr, std::memory_order_release);
    }
    frames_dropped_ = 0;
}

bool qel_streamtexture::take_pixel_buffers()
{
    if (buffers_.names[0])
        return true;
    if (!uses_fences() || !g_mediamanager ||
        !g_mediamanager->pixel_buffers().take(static_cast<size_t>(buffer_size_), buffers_))
        return false;
    // The pool hands out a pair the driver no longer reads. The first buffer
    // is mapped for the worker now; the next swap uploads from it.
    toggle_ = false;
    current_ = buffers_.names[1];
    other_ = buffers_.names[0];
    map_other(true);
    return true;
}

void qel_streamtexture::swap_buffers()
{
    // The toggle as it was before flipping picks the buffer to upload from;
    // that is always the one mapped for the worker since the last swap.
    const bool was = toggle_;
    toggle_ = !toggle_;
    current_ = was ? buffers_.names[1] : buffers_.names[0];
    other_ = was ? buffers_.names[0] : buffers_.names[1];
    if (mapped_buffer_ == current_) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, current_);
        glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        mapped_buffer_ = 0;
    }
    // The other buffer is the one the last upload read.
    map_other(upload_done_ && !assume_busy_);
}

void qel_streamtexture::map_other(bool driver_done)
{
    // Once the driver is done with the buffer, the worker refills the storage
    // it has (no wait). While the driver may still read it, orphaning gives
    // the worker fresh storage rather than a map that waits for the driver.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, other_);
    void* p = nullptr;
    if (driver_done) {
        p = map_range_ ? glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, buffer_size_,
                                          GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT)
                       : glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
    } else {
        glBufferData(GL_PIXEL_UNPACK_BUFFER, buffer_size_, nullptr, GL_STREAM_DRAW);
        ++buffers_orphaned_;
        p = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
    }
    mapped_buffer_ = p ? other_ : 0;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    {
        std::lock_guard<std::mutex> lock(mapped_mutex_);
        mapped_.store(p, std::memory_order_release);
    }
    mapped_cv_.notify_all();
}

namespace {

bool copy_bytes(const void* source, void* dst, int length)
{
    std::memcpy(dst, source, static_cast<size_t>(length));
    return true;
}

// A planar frame on its way into a YUV stream's layout.
struct planar_frame {
    const uint8_t* data;
    long long length;
    int width, height;
};

bool copy_planar_rows(const void* source, void* dst, int)
{
    const auto* f = static_cast<const planar_frame*>(source);
    qel_yuv420_planar_to_rows(f->data, f->length, static_cast<uint8_t*>(dst), f->width, f->height);
    return true;
}

}

void qel_yuv420_planar_to_rows(const uint8_t* planar, long long length, uint8_t* dst, int width, int height)
{
    if (!planar || !dst || width <= 0 || height <= 0 || length <= 0)
        return;
    const long long luma = static_cast<long long>(width) * height;
    const int cw = width / 2, ch = height / 2;
    const long long quarter = luma / 4;
    // The Y plane is the layout's first rows as it is.
    std::memcpy(dst, planar, static_cast<size_t>(std::min(length, luma)));
    // Each U row, and the V row of the same place beside it.
    auto copy_run = [&](long long from, uint8_t* to) {
        const long long n = std::min<long long>(cw, length - from);
        if (n > 0)
            std::memcpy(to, planar + from, static_cast<size_t>(n));
    };
    for (int r = 0; r < ch; ++r) {
        uint8_t* row = dst + luma + static_cast<long long>(r) * width;
        copy_run(luma + static_cast<long long>(r) * cw, row);
        copy_run(luma + quarter + static_cast<long long>(r) * cw, row + cw);
    }
}

int qel_streamtexture::write(const void* data, int length, int frame)
{
    if (yuv420_ && data) {
        // The planar frame's size, not the layout's, bounds what is read.
        const long long planar = qel_yuv420_planar_bytes(width_, picture_height_);
        const planar_frame f{static_cast<const uint8_t*>(data),
                             length <= 0 ? planar : std::min<long long>(length, planar), width_, picture_height_};
        return qel_streamtexture::write_from(&f, &copy_planar_rows, length, frame);
    }
    return qel_streamtexture::write_from(data, &copy_bytes, length, frame);
}

int qel_streamtexture::write_from(const void* data, qel_frame_filler fill, int length, int)
{
    if (buffer_size_ == 0 || !data || !fill)
        return 0;
    if (length <= 0)
        length = frame_size_;
    length = std::min(length, buffer_size_);

    if (!mapped_.load(std::memory_order_acquire) && !has_cpu_buffer()) {
        // Woken the moment the main thread maps the next buffer: a writer
        // that polled would lose up to a tick per frame.
        const int fps = qel_setting_framerate();
        const auto wait = std::chrono::milliseconds(static_cast<int>(1000.0 / fps * 2));
        std::unique_lock<std::mutex> lock(mapped_mutex_);
        mapped_cv_.wait_for(lock, wait, [this] { return mapped_.load(std::memory_order_acquire) != nullptr; });
    }
    if (has_cpu_buffer()) {
        std::lock_guard<std::mutex> lock(cpu_mutex_);
        if (cpu_buffer_) {
            if (!fill(data, cpu_buffer_, length)) {
                ++frames_dropped_;
                return 0;
            }
            ++frames_written_;
            tell_written();
            return 1;
        }
    }
    if (void* target = mapped_.load(std::memory_order_acquire)) {
        if (!fill(data, target, length)) {
            ++frames_dropped_;
            return 0;
        }
        ++frames_written_;
        mapped_.store(nullptr, std::memory_order_release);
        tell_written();
        return 1;
    }
    ++frames_dropped_;
    return 0;
}

void qel_streamtexture::tell_written()
{
    // The empty hold orders this after a waiter's check of the counter.
    { std::lock_guard<std::mutex> lock(written_mutex_); }
    written_cv_.notify_all();
}

bool qel_streamtexture::wait_written(int count, int timeout_ms)
{
    // A frame counts once the mapped buffer is handed back too; the caller is
    // the one thread that maps again, so that state holds until it uploads.
    const auto ready = [this, count] {
        return frames_written_.load() >= count &&
               (has_cpu_buffer() || !mapped_.load(std::memory_order_acquire));
    };
    std::unique_lock<std::mutex> lock(written_mutex_);
    return written_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
}

bool qel_streamtexture::wait_fence()
{
    if (nv_fences_ && nv_fence_) {
        glFinishFenceNV(nv_fence_);
        upload_done_ = true;
    } else if (sync_) {
        // Only asked, never waited for: a sync object that has not passed is
        // kept and asked again at the next upload.
        const GLenum status = glClientWaitSync(static_cast<GLsync>(sync_), 0, 0);
        upload_done_ = status == GL_ALREADY_SIGNALED || status == GL_CONDITION_SATISFIED;
        if (upload_done_) {
            glDeleteSync(static_cast<GLsync>(sync_));
            sync_ = nullptr;
        }
    }
    return upload_done_;
}

unsigned qel_streamtexture::upload()
{
    if (width_ == 0 || height_ == 0)
        return 0;

    wait_fence();
    if (has_cpu_buffer())
        take_pixel_buffers();  // the CPU buffer goes below once they are there
    if (!mapped_.load(std::memory_order_acquire) && buffers_.names[0]) {
        // The worker filled the mapped buffer: the swap makes it current
        // (unmapped) and maps the other one for the next frame.
        swap_buffers();
        const unsigned target = get_texture_id();
        if (target) {
            glBindTexture(GL_TEXTURE_2D, target);
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, current_);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            // Frames are bytes in B, G, R(, A) order: GL_UNSIGNED_BYTE says
            // so on any byte order, and Mesa copies it straight, where the
            // packed GL_UNSIGNED_INT_8_8_8_8_REV took a slower path (about
            // a tenth longer per upload).
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, pixel_format(), GL_UNSIGNED_BYTE,
                            nullptr);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            if (nv_fences_) {
                glSetFenceNV(nv_fence_, GL_ALL_COMPLETED_NV);
            } else if (sync_objects_) {
                // An older fence that had not passed guarded storage that
                // was orphaned since; only this upload's buffer matters now.
                if (sync_)
                    glDeleteSync(static_cast<GLsync>(sync_));
                sync_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            }
            upload_done_ = false;
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        }
    }

    if (frames_written_ == 0)
        return qel_null_texture();

    if (has_cpu_buffer()) {
        std::lock_guard<std::mutex> lock(cpu_mutex_);
        if (cpu_buffer_) {
            const unsigned target = get_texture_id();
            if (target) {
                glBindTexture(GL_TEXTURE_2D, target);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, pixel_format(), GL_UNSIGNED_BYTE,
                                cpu_buffer_);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            }
            if (buffers_.names[0]) {
                qel_poolref pool;
                pool->release(cpu_buffer_);
                cpu_buffer_ = nullptr;
                cpu_path_.store(false, std::memory_order_release);
            }
        }
    }
    return get_texture_id();
}

unsigned qel_streamtexture::get_texture_id()
{
    return texture_;
}
