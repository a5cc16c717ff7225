/*
 * Turns chunk headers into bytes and back, walks the record chain of a chunk file held in memory,
 * and decides whether a file on disk still fits its media. Writing starts from a header built out
 * of the media and encoded at fixed offsets; reading decodes with the same offsets, then follows
 * the links from record to record and ends in a verdict. The naming functions map a frame to its
 * chunk's path, and that path is also what the two lock names are compared with.
 */
#include "media/qel_cache_file.h"

#include "media/qel_cached_media.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <unistd.h>

namespace {

// Goes through unsigned, so negative values shift cleanly: 1918 (0x077E) is stored as 7E 07 00 00,
// and -1 as four FF bytes.
void put_u32(std::vector<uint8_t>& out, size_t at, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    out[at] = static_cast<uint8_t>(u);
    out[at + 1] = static_cast<uint8_t>(u >> 8);
    out[at + 2] = static_cast<uint8_t>(u >> 16);
    out[at + 3] = static_cast<uint8_t>(u >> 24);
}

// Little-endian, with bytes beyond len reading as zero.
int32_t get_u32(const uint8_t* data, size_t len, size_t at)
{
    uint32_t u = 0;
    for (size_t k = 0; k < 4; ++k)
        if (at + k < len)
            u |= static_cast<uint32_t>(data[at + k]) << (8 * k);
    return static_cast<int32_t>(u);
}

void put_text(std::vector<uint8_t>& out, size_t at, size_t field, const std::string& text, bool nul)
{
    // With nul set, one byte of the field is held back and keeps the zero the buffer was filled
    // with: a 300-character name in a 256-byte field is cut to 255. The tag may fill its whole
    // field.
    const size_t n = std::min(text.size(), nul ? field - 1 : field);
    std::memcpy(out.data() + at, text.data(), n);
}

std::string get_text(const uint8_t* data, size_t len, size_t at, size_t field, bool nul)
{
    std::string text;
    for (size_t k = 0; k < field && at + k < len; ++k) {
        if (nul && data[at + k] == 0)
            break;
        text.push_back(static_cast<char>(data[at + k]));
    }
    return text;
}

namespace offs {
// Byte positions shared by encoder and decoder; changing one makes existing files unreadable. The
// name field ends at 324, and the remaining 8 header bytes stay zero.
constexpr size_t magic = 0, version = 32, build = 36, written = 40, count = 44, first_record = 48, tag = 52,
                 width = 56, height = 60, frame_time = 64, name = 68;
}

std::mutex lock_mutex;  // guards the two names
std::string write_lock_name;
std::string read_lock_name;

const char* const temp_suffix = ".part";

}

std::vector<uint8_t> qel_encode_cache_header(const qel_cache_header& h)
{
    std::vector<uint8_t> out(qel_cache_format::header_bytes, 0);
    put_text(out, offs::magic, 32, h.magic, true);
    put_u32(out, offs::version, h.version);
    put_u32(out, offs::build, h.build);
    put_u32(out, offs::written, h.written_local_s);
    put_u32(out, offs::count, h.frame_count);
    put_u32(out, offs::first_record, h.first_record);
    put_text(out, offs::tag, 4, h.tag, false);
    put_u32(out, offs::width, h.width);
    put_u32(out, offs::height, h.height);
    put_u32(out, offs::frame_time, h.frame_time_us);
    put_text(out, offs::name, qel_cache_format::name_bytes, h.media_name, true);
    return out;
}

qel_cache_header qel_decode_cache_header(const uint8_t* data, size_t len)
{
    qel_cache_header h;
    h.magic = get_text(data, len, offs::magic, 32, true);
    h.version = get_u32(data, len, offs::version);
    h.build = get_u32(data, len, offs::build);
    h.written_local_s = get_u32(data, len, offs::written);
    h.frame_count = get_u32(data, len, offs::count);
    h.first_record = get_u32(data, len, offs::first_record);
    h.tag = get_text(data, len, offs::tag, 4, false);
    h.width = get_u32(data, len, offs::width);
    h.height = get_u32(data, len, offs::height);
    h.frame_time_us = get_u32(data, len, offs::frame_time);
    h.media_name = get_text(data, len, offs::name, qel_cache_format::name_bytes, true);
    return h;
}

int qel_chunk_expected_frames(int first, int media_frames)
{
    // For a media of 120 frames, first 0 gives 50, first 100 gives 20, and first 150 gives 0
    // instead of -30.
    return std::clamp(media_frames - first, 0, qel_cache_format::frames_per_chunk);
}

qel_chunk_scan qel_scan_cache_chunk(const uint8_t* data, size_t len, int first, int media_frames)
{
    qel_chunk_scan scan;
    if (len == 0 || !data) {
        scan.verdict = qel_chunk_verdict::rejected_deleted;
        return scan;
    }
    scan.header = qel_decode_cache_header(data, len);
    const qel_cache_header& h = scan.header;
    if (h.magic != qel_cache_format::magic || h.version > qel_cache_format::version) {
        scan.verdict = qel_chunk_verdict::rejected;
        return scan;
    }
    // A file that fails this still has its records read; only its tag and frame time are not to be
    // believed.
    scan.header_applies = h.build >= qel_cache_format::first_build_with_tag && h.first_record >= qel_cache_format::header_bytes;
    scan.frame_time_applies = scan.header_applies && h.frame_time_us >= qel_cache_format::min_frame_time_us &&
                              h.frame_time_us <= qel_cache_format::max_frame_time_us;

    const int expected = qel_chunk_expected_frames(first, media_frames);
    // A count beyond one chunk would reach into the next chunk's frames.
    const int count = std::min(h.frame_count, qel_cache_format::frames_per_chunk);
    if (count < 1 || first < 0 || first >= media_frames) {
        scan.verdict = qel_chunk_verdict::rejected;
        return scan;
    }

    // 64-bit positions: a link near INT32_MAX must not wrap.
    int64_t p = h.first_record;
    // Each record starts with a 4-byte link, the absolute position of the next record, and its
    // data fills the space up to there. At p = 333 a link of 1337 means data at 337, 1000 bytes
    // long, and the next record at 1337.
    const int64_t end = static_cast<int64_t>(len);
    bool cut_off = false;
    int taken = 0;
    while (taken < count && first + taken < media_frames) {
        if (p == end)
            break;  // the file ends exactly at a record: a clean end
        // The link itself must lie wholly inside the file before it is read. This also catches a
        // negative or oversized first_record from the header.
        if (p < 0 || p > end || p + 4 > end) {
            cut_off = true;
            break;
        }
        // Widened as unsigned, so a link with the top bit set becomes a large position and fails
        // the check against end, not a negative one.
        const int64_t link = static_cast<uint32_t>(get_u32(data, len, static_cast<size_t>(p)));
        if (link == p)
            break;  // end mark
        // A link below p + 4 would give a negative length or lead backwards for ever; with it
        // refused, p grows on each pass. A link equal to end is valid: the last record runs to the
        // end of the file.
        if (link > end || link < p + 4) {
            cut_off = true;
            break;
        }
        scan.records.push_back({static_cast<int>(p + 4), static_cast<int>(link - p - 4), first + taken});
        ++taken;
        p = link;
    }

    // True when nothing more was to be taken, either by the header's count or because the media
    // has no further frames.
    const bool finished = taken >= count || first + taken >= media_frames;
    // A broken chain is measured against what the media expects: of 50 frames, 49 are kept, while
    // 48 condemn the file.
    if (cut_off && taken < expected - 1) {
        scan.verdict = qel_chunk_verdict::rejected_deleted;
        scan.records.clear();
        return scan;
    }
    if (!cut_off && !finished && count - taken >= 2) {
        // Cleanly ended but frames are missing: written again rather than
        // kept, or its frames would never show.
        scan.verdict = qel_chunk_verdict::rejected_deleted;
        scan.records.clear();
        return scan;
    }
    // Reached without records when, for example, a chunk of one frame is cut off at once: 0 is not
    // below 1 - 1, so the file is rejected but stays.
    scan.verdict = scan.records.empty() ? qel_chunk_verdict::rejected : qel_chunk_verdict::accepted;
    return scan;
}

std::string make_cache_chunk_name(const std::string& cache_folder, int frame)
{
    char name[32];
    // Any frame of a chunk leads to the same name: frames 50 to 99 all give "__50.qvc".
    std::snprintf(name, sizeof name, "__%i", qel_chunk_first(frame));
    std::string folder = cache_folder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + name + ".qvc";
}

std::string qel_cache_temp_name(const std::string& chunk_path)
{
    return chunk_path + temp_suffix;
}

void qel_remove_cache_temp_files(const std::string& cache_folder)
{
    // An empty folder name fails to open, so back() below is not called on an empty string.
    DIR* dir = ::opendir(cache_folder.c_str());
    if (!dir)
        return;
    std::string folder = cache_folder;
    if (folder.back() != '/')
        folder += '/';
    // Collected first and unlinked after the directory is closed, because deleting entries during
    // readdir leaves open what it returns next.
    std::vector<std::string> leftovers;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        const std::string suffix = std::string(".qvc") + temp_suffix;
        // At least one character must stand between "__" and the suffix. "__0.qvc.part" matches;
        // the finished "__0.qvc" does not.
        if (name.size() > suffix.size() + 2 && name.compare(0, 2, "__") == 0 &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            leftovers.push_back(folder + name);
    }
    ::closedir(dir);
    for (const std::string& path : leftovers)
        ::unlink(path.c_str());
}

void qel_delete_cache_chunk(const std::string& chunk_path)
{
    ::unlink(chunk_path.c_str());
}

namespace qel_cache_locks {

void set_write(const std::string& path)
{
    std::lock_guard<std::mutex> lock(lock_mutex);
    write_lock_name = path;
}

void set_read(const std::string& path)
{
    std::lock_guard<std::mutex> lock(lock_mutex);
    read_lock_name = path;
}

std::string write_lock()
{
    std::lock_guard<std::mutex> lock(lock_mutex);
    return write_lock_name;
}

std::string read_lock()
{
    std::lock_guard<std::mutex> lock(lock_mutex);
    return read_lock_name;
}

bool is_locked(const std::string& path)
{
    std::lock_guard<std::mutex> lock(lock_mutex);
    // Compares whole strings, so both sides must spell the path alike: "cache//__0.qvc" does not
    // match "cache/__0.qvc".
    return path == write_lock_name || path == read_lock_name;
}

}

int32_t qel_cache_local_time(std::time_t t)
{
    std::tm local{};
    ::localtime_r(&t, &local);
    // Adds the zone's offset from UTC, daylight saving included: two hours east of UTC, the result
    // is t + 7200.
    return static_cast<int32_t>(t + local.tm_gmtoff);
}

qel_cache_header qel_chunk_header_for(qel_cached_media& media, int first)
{
    qel_cache_header h;
    h.magic = qel_cache_format::magic;
    h.version = qel_cache_format::version;
    h.build = qel_cache_format::build;
    h.written_local_s = qel_cache_local_time(std::time(nullptr));
    h.frame_count = qel_chunk_expected_frames(first, static_cast<int>(media.frame_count));
    h.first_record = qel_cache_format::first_record_offset;
    h.tag = media.isLossless() ? qel_cache_format::tag_lossless
            : media.hasAlpha() ? qel_cache_format::tag_dxt5
                               : qel_cache_format::tag_dxt1;
    h.width = static_cast<int32_t>(media.width);
    h.height = static_cast<int32_t>(media.height);
    // The fraction is dropped: 60 frames per second gives 16666, just the lowest frame time the
    // scanner believes.
    h.frame_time_us = static_cast<int32_t>(media.ms_per_frame * 1000.0f);
    const auto slash = media.media_file.rfind('/');
    h.media_name = slash == std::string::npos ? media.media_file : media.media_file.substr(slash + 1);
    return h;
}

bool qel_chunk_is_current(qel_cached_media& media, const std::string& chunk_path, int first)
{
    std::FILE* f = std::fopen(chunk_path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t bytes[qel_cache_format::header_bytes] = {};
    // The number of bytes read goes to the decoder, so fields a short file lacks come out as zero.
    const size_t got = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    const qel_cache_header h = qel_decode_cache_header(bytes, got);
    if (h.magic != qel_cache_format::magic || h.version > qel_cache_format::version)
        return true;  // foreign files are the reader's to judge, not rewritten
    if (h.width != static_cast<int32_t>(media.width) || h.height != static_cast<int32_t>(media.height))
        return false;
    if (h.frame_count != qel_chunk_expected_frames(first, static_cast<int>(media.frame_count)))
        return false;
    // Both times are in local seconds, so they compare directly; a chunk written in the same
    // second as the media file counts as current. A file time of 0 skips the test.
    if (media.file_time != 0 && h.written_local_s < qel_cache_local_time(media.file_time))
        return false;
    // The DXT variant follows the media's alpha when read; a tag that says
    // otherwise was written for a different picture.
    if (h.build >= qel_cache_format::first_build_with_tag) {
        if (h.tag == qel_cache_format::tag_dxt1 && media.hasAlpha())
            return false;
        if (h.tag == qel_cache_format::tag_dxt5 && !media.hasAlpha())
            return false;
    }
    return true;
}
