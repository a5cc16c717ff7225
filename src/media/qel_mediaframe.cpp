/*
 * Keeps one frame in one of three states, empty, raw or compressed, which holds_raw tells apart
 * from data_ and format_. Methods that give up raw data first take size_ off the RAM total, then
 * call clear_locked, which returns the block to the pool and takes the frame out of the registry.
 * free_raw_frames walks that registry to bring the total down, one frame at a time.
 */
#include "media/qel_mediaframe.h"

#include "media/qel_cached_media.h"
#include "media/qel_memorypool.h"

#include <lzf.h>

#include <cstring>
#include <set>
#include <wx/utils.h>

namespace {

std::atomic<int64_t> ram_frame_total{0};

// Frames that hold raw data, ordered by address; housekeeping drops from it.
std::mutex registry_mutex;
// The address order lets free_raw_frames resume after the last frame it looked at, even if that
// frame has left the set.
std::set<qel_mediaframe*> raw_frames;

void register_raw(qel_mediaframe* f)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    raw_frames.insert(f);
}

void unregister_raw(qel_mediaframe* f)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    raw_frames.erase(f);
}

}

int64_t qel_ram_frame_total()
{
    return ram_frame_total.load();
}

void qel_ram_frame_total_add(int64_t delta)
{
    ram_frame_total += delta;
}

size_t qel_raw_frame_count()
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    return raw_frames.size();
}

qel_mediaframe::qel_mediaframe(qel_cached_media* m, int i)
    : media(m), index(i)
{
}

qel_mediaframe::~qel_mediaframe()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (holds_raw())
        ram_frame_total -= size_;
    clear_locked();
}

// Callers must subtract size_ from the total beforehand, because it is zeroed here. The raw test
// has to come before the fields are reset, since it reads data_ and format_; compressed data is
// merely forgotten, as its chunk owns it.
void qel_mediaframe::clear_locked()
{
    if (holds_raw()) {
        qel_poolref pool;
        pool->release(data_);
        unregister_raw(this);
    }
    data_ = nullptr;
    size_ = 0;
    format_ = qel_frame_format::none;
    chunk_first_ = -1;
    in_use = false;
}

void qel_mediaframe::set_pixels(const void* src, int len, unsigned format)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (len <= 0) {
        if (holds_raw())
            ram_frame_total -= size_;
        clear_locked();
        return;
    }
    // Compressed data belongs to its chunk: forget it, never pool it.
    if (data_ && !holds_raw()) {
        data_ = nullptr;
        size_ = 0;
        chunk_first_ = -1;
    }
    // Zero for a frame that was empty or compressed, as neither counts in the total as raw data.
    const int old_size = data_ ? size_ : 0;
    // A block of the same length is reused. Otherwise the old one goes back before the new one is
    // requested, and the total moves by the difference: from 1000 to 1500 bytes adds 500.
    if (!data_ || len != size_) {
        qel_poolref pool;
        if (data_)
            pool->release(data_);
        data_ = static_cast<uint8_t*>(pool->allocate(static_cast<size_t>(len)));
        // data_ is null by now, so holds_raw is false and clear_locked would skip the registry;
        // the total and the registry entry are therefore settled by hand.
        if (!data_) {
            wxBell();
            ram_frame_total -= old_size;
            unregister_raw(this);
            size_ = 0;
            format_ = qel_frame_format::none;
            in_use = false;
            return;
        }
        ram_frame_total += len - old_size;
        size_ = len;
    }
    format_ = format;
    if (qel_frame_format::is_compressed(format_)) {
        // Raw bytes filed under a compressed tag would be handed to the pool
        // as chunk data later; keep them raw.
        format_ = qel_frame_format::bgra;
    }
    // With a null src the block is still allocated, counted and registered, but its bytes are not
    // written.
    if (src)
        std::memcpy(data_, src, static_cast<size_t>(len));
    // Inserting a frame that is already listed changes nothing, so a reused block needs no special
    // case.
    register_raw(this);
}

void qel_mediaframe::set_compressed(const void* data, int size, unsigned format, int chunk_first_frame)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (holds_raw())
        ram_frame_total -= size_;
    clear_locked();
    // The const is cast away only to share the field with raw data; compressed bytes are read
    // here, never written or released to the pool.
    data_ = static_cast<uint8_t*>(const_cast<void*>(data));
    size_ = size;
    format_ = format;
    chunk_first_ = chunk_first_frame;
}

void qel_mediaframe::drop_pixels()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (holds_raw())
        ram_frame_total -= size_;
    clear_locked();
}

bool qel_mediaframe::drop_unless_in_use()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (in_use)
        return false;
    if (holds_raw())
        ram_frame_total -= size_;
    clear_locked();
    return true;
}

void qel_mediaframe::drop_if_inside(const void* begin, int64_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto* b = static_cast<const uint8_t*>(begin);
    // The range is half open: with begin at 1000 and 500 bytes, data at 1499 is dropped and data
    // at 1500 stays. Raw data is left alone wherever it lies.
    if (!data_ || holds_raw() || data_ < b || data_ >= b + bytes)
        return;
    clear_locked();
}

qel_copy_result qel_mediaframe::copy_out(void* dst, int len)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!dst || !data_ || len <= 0)
        return qel_copy_result::no_data;
    if (format_ == qel_frame_format::rgb || format_ == qel_frame_format::bgra) {
        std::memcpy(dst, data_, static_cast<size_t>(std::min(len, size_)));
        return qel_copy_result::copied;
    }
    if (qel_frame_format::is_compressed(format_)) {
        const unsigned got = lzf_decompress(data_, static_cast<unsigned>(size_), dst, static_cast<unsigned>(len));
        // lzf_decompress returns the number of bytes written, or 0 on failure, including when dst
        // is too small. As len is positive here, only an exact fill counts as copied.
        return got == static_cast<unsigned>(len) ? qel_copy_result::copied : qel_copy_result::damaged;
    }
    return qel_copy_result::no_data;
}

unsigned qel_mediaframe::format()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return format_;
}

int qel_mediaframe::size()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return size_;
}

int qel_mediaframe::chunk_first_frame()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return chunk_first_;
}

// Makes a single pass in address order, so it can end with the total still at or above limit, when
// the rest is in use, live input or chunk data.
void free_raw_frames(int64_t limit)
{
    qel_mediaframe* last = nullptr;
    while (ram_frame_total.load() >= limit) {
        qel_mediaframe* next = nullptr;
        {
            // Pick under the registry lock, drop outside it: a frame's own
            // mutex always comes before the registry's.
            std::lock_guard<std::mutex> lock(registry_mutex);
            // upper_bound compares the address without following it, and finds the next frame
            // whether or not last is still registered.
            auto it = last ? raw_frames.upper_bound(last) : raw_frames.begin();
            if (it == raw_frames.end())
                return;
            next = *it;
        }
        // Set before the skip below; otherwise a frame that must be kept would be picked again
        // forever.
        last = next;
        if (next->in_use || (next->media && next->media->getKind() == qel_media_kind::live_input))
            continue;
        // The cache writer may have marked the frame since the look above;
        // the frame's mutex settles it.
        next->drop_unless_in_use();
    }
}
