// A texture a worker thread writes frames into and the main thread draws.
//
// The worker never calls GL: it copies each frame into the mapped memory of
// a pixel buffer object, or (for good on drivers without fences) into a CPU
// buffer from the memory pool. The main thread, asked for the texture
// (upload), unmaps the filled buffer, uploads from it and fences the upload;
// the next frame goes into the other buffer.
//
// The two pixel buffers come from the media manager's pixel buffer pool and
// go back to it with the stream, so a stream of a size seen before starts on
// buffers that exist, with pages already in memory. For a size the pool has
// no pair ready, frames go through a CPU buffer until the pool has readied
// one (making buffer storage at once stalled the main thread for a tenth of
// a second per 1080p buffer); the upload after that takes the pair.
//
// The buffers are reused: the other buffer is mapped again as it is once the
// fence of the upload that read it has passed. Only while the driver may
// still read it is it orphaned (given fresh storage), because fresh storage
// costs the driver an allocation and a clear, and the worker page faults on
// every first write into it.
//
// Threads: init, upload, get_texture_id, wait_fence and destruction on the
// main thread with GL current; write on one worker thread at a time. The
// owner stops its worker before it calls init again or destroys the texture.
// The hand-over of a pixel buffer is the mapped pointer alone: the worker
// nulls it after copying, the main thread sets it after mapping.
#pragma once
#include "media/qel_pixelbufferpool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>

// Bytes of a planar YUV 4:2:0 frame of width x height: the Y plane, then U,
// then V, each packed (the quarter planes rounded down).
inline long long qel_yuv420_planar_bytes(int width, int height)
{
    const long long luma = static_cast<long long>(std::max(0, width)) * std::max(0, height);
    return luma + 2 * (luma / 4);
}

// A planar YUV 4:2:0 frame lies in a stream texture of one byte a texel, the
// picture's width to a row: the h rows of the Y plane, then h / 2 rows that
// each hold a row of U (w / 2 bytes) and beside it the same row of V. So the
// display packs find a pixel's three samples by halving its place, with no
// byte to pick out of a texel ("sys_yuv420bgra" and "sys_yuv420bgra_slomo"
// read this layout; change them together with it). The rows of that layout:
inline int qel_yuv420_rows(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    return height + height / 2;
}

// Copies a planar frame (Y, then U, then V, each packed) of `length` bytes
// into the stream texture's layout at dst, which holds the layout's rows; a
// shorter frame fills what its bytes reach.
void qel_yuv420_planar_to_rows(const uint8_t* planar, long long length, uint8_t* dst, int width, int height);

// Writes length bytes of a frame from source into dst; false when it could
// not (nothing is then handed over).
using qel_frame_filler = bool (*)(const void* source, void* dst, int length);

class qel_streamtexture {
public:
    qel_streamtexture();
    virtual ~qel_streamtexture();
    qel_streamtexture(const qel_streamtexture&) = delete;
    qel_streamtexture& operator=(const qel_streamtexture&) = delete;

    // Sizes the stream; releases what an earlier init held. With yuv420 the
    // texture holds a byte a texel in the layout told above, and write takes
    // planar frames.
    virtual void init(int width, int height, bool alpha, bool yuv420);
    // Copies one frame (length 0: the frame size; never more than the buffer
    // holds); a YUV stream's frame is planar and is laid out on the way. 1
    // when it was taken, 0 when it was dropped. Worker thread.
    virtual int write(const void* data, int length, int frame);
    // The same, with the frame's bytes written by fill straight into the
    // buffer the frame goes to (a picture kept elsewhere is copied once); for
    // a YUV stream, fill writes the texture's layout.
    virtual int write_from(const void* source, qel_frame_filler fill, int length, int frame);
    // Uploads the newest written frame; the texture to draw: 0 before init,
    // the null texture until a frame was written.
    virtual unsigned upload();
    virtual unsigned get_texture_id();
    // Settles the fence of the last upload; true when the driver is done with
    // the buffer it read (NV fences are waited for, sync objects only asked).
    virtual bool wait_fence();

    // Keeps every frame on the CPU path, as on a driver without fences.
    void disable_fences() { nv_fences_ = false; sync_objects_ = false; }
    // Treats every fence as not yet passed, so that each next buffer is
    // orphaned, as while the driver still reads it (tests and figures).
    void assume_busy_fences(bool busy) { assume_busy_ = busy; }
    bool uses_fences() const { return nv_fences_ || sync_objects_; }
    bool has_cpu_buffer();
    // The pixel buffers the stream holds; none while frames take the CPU path.
    const qel_pixelbuffer_pair& pixel_buffers() const { return buffers_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int frame_size() const { return frame_size_; }
    // What each buffer holds: the frame size.
    int buffer_size() const { return buffer_size_; }
    int frames_written() const { return frames_written_; }
    // Waits until count frames have been written and are ready to upload, at
    // most timeout_ms; true when they are. For a client that waits for the
    // next picture instead of asking again and again. Main thread.
    bool wait_written(int count, int timeout_ms);
    int frames_dropped() const { return frames_dropped_; }
    // Times a pixel buffer was given fresh storage since init because the
    // driver could still be reading it.
    int buffers_orphaned() const { return buffers_orphaned_; }

protected:
    // Gives every GL object and the CPU buffer back; fields to their start.
    void release_all();
    unsigned pixel_format() const;

private:
    void swap_buffers();
    void tell_written();
    // Maps other_ for the worker: refilled as it is when the driver is done
    // with it, else orphaned first.
    void map_other(bool driver_done);
    // Takes a pair of pixel buffers from the manager's pool when there is one
    // ready for this size and fences to guard it; true once the stream has
    // its pair.
    bool take_pixel_buffers();

    unsigned texture_ = 0;  // from the texture pool, held
    qel_pixelbuffer_pair buffers_;  // from the pixel buffer pool, held; none on the CPU path
    unsigned current_ = 0, other_ = 0;
    unsigned mapped_buffer_ = 0;  // the buffer behind mapped_, 0 for none
    std::atomic<void*> mapped_{nullptr};
    // Wakes a writer waiting for a mapped buffer as soon as there is one.
    std::mutex mapped_mutex_;
    std::condition_variable mapped_cv_;
    std::mutex cpu_mutex_;  // guards cpu_buffer_
    void* cpu_buffer_ = nullptr;
    // Whether cpu_buffer_ is there, changed with it under cpu_mutex_: the
    // worker and the main thread's every upload ask this without taking the
    // mutex, which they would otherwise take from each other on every frame.
    std::atomic<bool> cpu_path_{false};
    bool toggle_ = true;
    bool nv_fences_ = false;
    bool sync_objects_ = false;
    bool map_range_ = false;  // glMapBufferRange is there
    void* sync_ = nullptr;  // GLsync of the last upload from a buffer
    bool upload_done_ = true;  // the driver no longer reads the last uploaded buffer
    bool assume_busy_ = false;
    unsigned nv_fence_ = 0;
    bool yuv420_ = false;
    int bytes_per_pixel_ = 0;
    int width_ = 0, height_ = 0;  // the texture's
    int picture_height_ = 0;     // the picture's rows (a YUV stream's texture has more)
    int frame_size_ = 0;
    int buffer_size_ = 0;
    std::atomic<int> frames_written_{0};
    // Told after each frame the worker hands over.
    std::mutex written_mutex_;
    std::condition_variable written_cv_;
    std::atomic<int> frames_dropped_{0};
    int buffers_orphaned_ = 0;
};
