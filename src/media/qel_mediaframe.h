// One frame's picture data in main memory, and the RAM frame total.
//
// A frame holds either raw pixels it owns (a block of the frame memory pool,
// counted in the RAM frame total and listed in the raw-frame registry) or a
// pointer to LZF-compressed data inside a loaded cache chunk (counted with its
// chunk, qel_cache_chunk). Worker threads (cache writer and reader, loaders)
// and the main thread use frames at the same time: every operation takes the
// frame's own mutex. Lock order: a frame's mutex, then the raw-frame registry
// mutex, then the memory pool's mutex.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

class qel_cached_media;

// What a frame's data holds (GL enums, kept here so this header needs no GL).
namespace qel_frame_format {
constexpr unsigned none = 0;
constexpr unsigned rgb = 0x1907;        // GL_RGB: 3 bytes a pixel, B G R in memory
constexpr unsigned bgra = 0x80E1;       // GL_BGRA
constexpr unsigned dxt1 = 0x83F0;       // GL_COMPRESSED_RGB_S3TC_DXT1_EXT, LZF-compressed
constexpr unsigned dxt5 = 0x83F3;       // GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, LZF-compressed
constexpr unsigned lossless = 0xFFFF;   // raw B G R A, LZF-compressed
// DXT1, DXT5 and lossless data belong to a loaded chunk, not to the frame.
inline bool is_compressed(unsigned f) { return f == dxt1 || f == dxt5 || f == lossless; }
}

enum class qel_copy_result {
    copied,     // dst holds the frame
    no_data,    // the frame is empty (or dst null); dst untouched
    damaged,    // compressed data did not decompress to len bytes; show nothing
};

class qel_mediaframe {
public:
    qel_mediaframe(qel_cached_media* media, int index);
    // Raw data back to the pool, out of the registry.
    ~qel_mediaframe();
    qel_mediaframe(const qel_mediaframe&) = delete;
    qel_mediaframe& operator=(const qel_mediaframe&) = delete;

    // Stores a copy of len raw bytes; len 0 (src ignored) drops the data.
    // When the pool has no block the terminal bell rings and the frame ends
    // empty.
    void set_pixels(const void* src, int len, unsigned format);
    // Points the frame at compressed data without copying or counting it
    // (raw data it held is dropped first). `chunk_first_frame` names the
    // chunk the data lives in.
    void set_compressed(const void* data, int size, unsigned format, int chunk_first_frame = -1);
    // Gives the data up.
    void drop_pixels();
    // Gives the data up unless in_use is set, both under the frame's mutex;
    // false when the frame was in use and kept.
    bool drop_unless_in_use();
    // Drops the data only when it points into [begin, begin + bytes): a chunk
    // detaching its frames must not take data a frame got since.
    void drop_if_inside(const void* begin, int64_t bytes);
    // Writes the frame's pixels into dst (len bytes), decompressing when
    // needed.
    qel_copy_result copy_out(void* dst, int len);

    unsigned format();
    int size();
    // The first frame of the chunk compressed data lives in, -1 otherwise.
    int chunk_first_frame();

    qel_cached_media* const media;
    const int index;
    // Set by the cache writer on the frames it is compressing: such frames are
    // never dropped by free_raw_frames. Cleared whenever the frame is emptied.
    // A drop that was already under way when the mark was set may still
    // empty the frame, so the writer looks for the data after marking.
    std::atomic<bool> in_use{false};

private:
    bool holds_raw() const { return data_ && !qel_frame_format::is_compressed(format_); }
    // Expects mutex_ held: raw data back to the pool (without touching the
    // total), out of the registry, every field to empty.
    void clear_locked();

    std::mutex mutex_;  // guards the fields below
    uint8_t* data_ = nullptr;
    int size_ = 0;
    unsigned format_ = qel_frame_format::none;
    int chunk_first_ = -1;
};

// Bytes held by raw frames and installed cache chunks. Any thread; a value a
// moment old is good enough for its readers (memory budget, livesign).
int64_t qel_ram_frame_total();
// Drops raw frames (not those in use, not live input) until the total is
// below limit.
void free_raw_frames(int64_t limit);
// Frames holding raw data now.
size_t qel_raw_frame_count();
// For the chunk registry: installed chunks count in the same total.
void qel_ram_frame_total_add(int64_t delta);
