// The media-cache chunk file: its name, its 332-byte header and the chain of
// frame records behind it, and the two lock names that keep the cache writer
// and the cache readers apart.
//
// A chunk file holds up to 50 consecutive frames of one cache-backed media.
// Every integer is 32-bit little-endian, written and read byte by byte (never
// by copying a struct), so the file reads the same on any host. Chunk files
// are untrusted input: the scanner checks every offset and length against the
// buffer before it is used.
//
// Everything here is free of GL and of the media objects except the helpers
// at the end, so the format can be tested on its own. Any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class qel_cached_media;

namespace qel_cache_format {
constexpr int frames_per_chunk = 50;
constexpr int header_bytes = 332;
// Byte 332 is never written; the first record starts behind it.
constexpr int first_record_offset = 333;
constexpr int version = 4;
constexpr int build = 1918;
// Older builds stored neither tag nor frame time reliably.
constexpr int first_build_with_tag = 1544;
constexpr const char* magic = "qelvaroth";
constexpr const char* tag_dxt1 = "qel2";
constexpr const char* tag_dxt5 = "qel3";
constexpr const char* tag_lossless = "qel4";
constexpr int name_bytes = 256;
// Cache-backed media play at 25, 30 or 60 frames per second: a stored frame
// time outside 1/60 s .. 1/25 s (0 would stop the clip for good) is not
// believed.
constexpr int min_frame_time_us = 16666;
constexpr int max_frame_time_us = 40000;
}

struct qel_cache_header {
    std::string magic;  // NUL-terminated text at offset 0 (32 bytes)
    int32_t version = 0;
    int32_t build = 0;
    int32_t written_local_s = 0;  // local time of writing, seconds since 1970
    int32_t frame_count = 0;      // records in this file
    int32_t first_record = 0;     // offset of the first record
    std::string tag;              // four characters, no NUL
    int32_t width = 0;
    int32_t height = 0;
    int32_t frame_time_us = 0;
    std::string media_name;  // name and extension, at most 255 characters
};

// The 332 header bytes, zero wherever no field is written.
std::vector<uint8_t> qel_encode_cache_header(const qel_cache_header& header);
// Reads a header from the first len bytes; bytes beyond len read as zero.
qel_cache_header qel_decode_cache_header(const uint8_t* data, size_t len);

// What the reader makes of a chunk file.
enum class qel_chunk_verdict {
    accepted,          // records were taken
    skipped,           // not read: missing, or locked by the writer or a reader
    rejected,          // the file stays (foreign magic, newer version, no record)
    rejected_deleted,  // the file is damaged beyond use and is deleted
};

struct qel_chunk_record {
    int offset = 0;  // of the LZF data inside the file
    int length = 0;
    int frame = 0;
};

struct qel_chunk_scan {
    qel_chunk_verdict verdict = qel_chunk_verdict::rejected;
    qel_cache_header header;
    // Whether tag and frame time may be believed (build and record offset).
    bool header_applies = false;
    // Whether the frame time may, besides, be taken (it is in range).
    bool frame_time_applies = false;
    std::vector<qel_chunk_record> records;
};

// Checks a whole chunk file held in memory and walks its record chain.
// first_frame is the chunk's first frame, media_frames the media's frame
// count. A chain that ends, cleanly or cut off, with two or more of its
// frames missing is judged damaged (rejected_deleted) so that it is written
// again; one frame short is accepted.
qel_chunk_scan qel_scan_cache_chunk(const uint8_t* data, size_t len, int first_frame, int media_frames);

// The first frame of the chunk that holds frame.
inline int qel_chunk_first(int frame) { return frame / qel_cache_format::frames_per_chunk * qel_cache_format::frames_per_chunk; }
// Frames the chunk starting at first holds for a media of media_frames.
int qel_chunk_expected_frames(int first, int media_frames);
// cache_folder (with its trailing separator) + "__<first>.qvc".
std::string make_cache_chunk_name(const std::string& cache_folder, int frame);
// Where the writer builds a chunk before renaming it into place.
std::string qel_cache_temp_name(const std::string& chunk_path);
// Removes temporary files a writer left behind (a killed program) in a
// cache folder.
void qel_remove_cache_temp_files(const std::string& cache_folder);
// Deletes a chunk file; only names made by make_cache_chunk_name are ever
// passed here.
void qel_delete_cache_chunk(const std::string& chunk_path);

// The chunk file the writer is writing and the one a reader is reading,
// each a full path, "nowritelockedfile" / "noreadlockedfile" when free.
// Under one mutex of their own.
namespace qel_cache_locks {
constexpr const char* no_write = "nowritelockedfile";
constexpr const char* no_read = "noreadlockedfile";
void set_write(const std::string& path);
void set_read(const std::string& path);
std::string write_lock();
std::string read_lock();
// Whether a reader must leave the path alone.
bool is_locked(const std::string& path);
}

// The header the writer puts in front of the chunk starting at first.
qel_cache_header qel_chunk_header_for(qel_cached_media& media, int first);
// Whether a chunk file on disk still belongs to the media as it is now: its
// header's size, frame count, compression tag and time of writing agree with
// the media and its file time. A chunk that does not is stale and counts as
// missing. False also for a file that cannot be read.
bool qel_chunk_is_current(qel_cached_media& media, const std::string& chunk_path, int first);
// Local time now, seconds since 1970 as the header stores them.
int32_t qel_cache_local_time(std::time_t t);
