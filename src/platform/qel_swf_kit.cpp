/*
 * Loads SWF files through a registered opener, checks their header and hands the tag data to a
 * movie definition. Both entry points share parse_header: get_movie_info gives it only the start
 * of the file, create_movie the bytes it loaded for the whole parse. A plain body is read straight
 * from those bytes and a compressed one is inflated as it is asked for, both behind the same
 * reader interface. The registrations sit in one shared state, so without an opener no movie
 * opens. Failures come back as version 0 with a problem text, or as null with a line to the log
 * handler.
 */
#include "platform/qel_swf_kit.h"

#include "platform/qel_swf_movie_definition.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

namespace {

struct kit_state {
    qel_swf_file_opener opener = nullptr;
    qel_swf_log_handler log = nullptr;
    qel_swf_render_handler* render = nullptr;
    bool verbose = false;
};

// A function-local static is built on first use, so registration does not depend on the order in
// which other globals are initialised.
kit_state& state()
{
    static kit_state s;
    return s;
}

// The 8 bytes before the body: signature, version, declared length.
constexpr size_t file_header_bytes = 8;
// Enough of the inflated body for the largest RECT (5 + 4 x 31 bits) and
// the rate and count.
constexpr size_t body_header_max = 17 + 4;
// Enough of the compressed stream for that; a file may be shorter.
constexpr size_t info_read_bytes = 4096;

uint32_t le32(const uint8_t* p)
{
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more shifted by 24 would not fit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Bits from the most significant bit of each byte on.
class bit_reader {
public:
    bit_reader(const uint8_t* data, size_t bytes) : data_(data), bits_(bytes * 8) {}
    bool has(size_t n) const { return pos_ + n <= bits_; }
    // Does no bounds check of its own: callers ask has(n) first. From the byte 0x78 (01111000),
    // the first 5 bits give 15.
    uint32_t unsigned_bits(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++pos_)
            v = v << 1 | ((data_[pos_ / 8] >> (7 - pos_ % 8)) & 1u);
        return v;
    }
    int32_t signed_bits(int n)
    {
        if (n == 0)
            return 0;
        const uint32_t v = unsigned_bits(n);
        // Sign extension: when the top bit of the field is set, the bits above it are filled with
        // ones. With n = 5, 11110 reads as 30 and becomes -2. The test n < 32 keeps the shift
        // below the width of the type.
        if (n < 32 && (v & (1u << (n - 1))))
            return static_cast<int32_t>(v | ~((1u << n) - 1));
        return static_cast<int32_t>(v);
    }
    // Rounds up to whole bytes, because the data after the bit fields starts on a byte boundary:
    // 65 bits used give 9 bytes.
    size_t bytes_used() const { return (pos_ + 7) / 8; }

private:
    const uint8_t* data_;
    size_t bits_;
    size_t pos_ = 0;
};

enum class inflate_result { ok, damaged, too_large };

// Inflates the zlib stream `in` into out, at most `limit` bytes. A stream
// cut short (a short file) keeps what it gave.
inflate_result inflate_body(const uint8_t* in, size_t in_bytes, size_t limit, std::vector<uint8_t>& out)
{
    out.clear();
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return inflate_result::damaged;
    z.next_in = const_cast<uint8_t*>(in);
    // zlib counts its input in uInt, which can be narrower than size_t, so the count is clamped
    // instead of wrapping.
    z.avail_in = static_cast<uInt>(std::min<size_t>(in_bytes, UINT_MAX));
    inflate_result result = inflate_result::ok;
    uint8_t chunk[16384];
    while (out.size() < limit) {
        z.next_out = chunk;
        z.avail_out = static_cast<uInt>(std::min(sizeof chunk, limit - out.size()));
        const int r = inflate(&z, Z_NO_FLUSH);
        // Output is kept before the result code is looked at, so bytes produced by the last call
        // are not lost when the stream ends or breaks there.
        out.insert(out.end(), chunk, chunk + (z.next_out - chunk));
        if (r == Z_STREAM_END)
            break;
        if (r == Z_BUF_ERROR && z.avail_in == 0)
            break;  // the file ends before the stream does
        if (r != Z_OK) {
            result = inflate_result::damaged;
            break;
        }
    }
    inflateEnd(&z);
    return result;
}

// A plain body: the file's bytes after the header, up to the declared length.
class memory_body : public qel_swf_body_reader {
public:
    memory_body(const uint8_t* data, size_t bytes) : data_(data), bytes_(bytes) {}
    size_t read(uint8_t* out, size_t n) override
    {
        // pos_ never passes bytes_, so the subtraction cannot wrap; at the end it gives 0, which
        // tells the caller there is no more.
        n = std::min(n, bytes_ - pos_);
        // A null out skips n bytes without copying them; the position still moves on.
        if (out && n)
            std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return n;
    }

private:
    const uint8_t* data_;
    size_t bytes_;
    size_t pos_ = 0;
};

// A compressed body, inflated a piece at a time as the parser reads it, at
// most `limit` bytes (the declared length).
class inflating_body : public qel_swf_body_reader {
public:
    inflating_body(const uint8_t* in, size_t in_bytes, size_t limit) : limit_(limit)
    {
        if (inflateInit(&z_) != Z_OK) {
            // With ended_ set, refill never touches the stream that failed to initialise, and read
            // returns 0.
            ended_ = damaged_ = true;
            return;
        }
        ready_ = true;
        z_.next_in = const_cast<uint8_t*>(in);
        z_.avail_in = static_cast<uInt>(std::min<size_t>(in_bytes, UINT_MAX));
    }
    ~inflating_body() override
    {
        if (ready_)
            inflateEnd(&z_);
    }
    // Copying is ruled out because two objects would each call inflateEnd on the same zlib state.
    inflating_body(const inflating_body&) = delete;
    inflating_body& operator=(const inflating_body&) = delete;

    size_t read(uint8_t* out, size_t n) override
    {
        size_t done = 0;
        while (done < n) {
            // The buffer is refilled only once it is used up, since refill overwrites it from the
            // start. A request larger than the buffer is served over several rounds, and a short
            // count means the body has ended.
            if (pos_ == filled_ && !refill())
                break;
            const size_t take = std::min(n - done, filled_ - pos_);
            if (out)
                std::memcpy(out + done, buffer_ + pos_, take);
            pos_ += take;
            done += take;
        }
        return done;
    }
    // Whether the stream broke before its end (rather than stopping at it,
    // at the declared length or at the end of the file).
    bool damaged() const { return damaged_; }
    // Counts bytes inflated so far, including those still waiting in the buffer, so it can be
    // ahead of what the caller has read.
    size_t inflated() const { return total_; }

private:
    bool refill()
    {
        pos_ = filled_ = 0;
        // A call to inflate may consume input, such as the stream's header, without giving output,
        // so this repeats until there are bytes, the stream ends or the limit is reached.
        while (filled_ == 0 && !ended_ && total_ < limit_) {
            z_.next_out = buffer_;
            z_.avail_out = static_cast<uInt>(std::min(sizeof buffer_, limit_ - total_));
            const int r = inflate(&z_, Z_NO_FLUSH);
            // Set before the result code is judged: bytes that came out ahead of damage are still
            // delivered, and only the following refill reports the end.
            filled_ = static_cast<size_t>(z_.next_out - buffer_);
            total_ += filled_;
            if (r == Z_STREAM_END || (r == Z_BUF_ERROR && z_.avail_in == 0))
                ended_ = true;  // the end, or the file ends before the stream does
            else if (r != Z_OK)
                ended_ = damaged_ = true;
        }
        return filled_ > 0;
    }

    z_stream z_{};
    // Whether inflateInit succeeded, and so whether the destructor has a stream to end.
    bool ready_ = false;
    bool ended_ = false;
    bool damaged_ = false;
    size_t limit_;
    size_t total_ = 0;
    uint8_t buffer_[16384];
    size_t filled_ = 0;
    size_t pos_ = 0;
};

std::vector<uint8_t> read_all(std::FILE* f, size_t limit)
{
    std::vector<uint8_t> bytes;
    uint8_t chunk[16384];
    while (bytes.size() < limit) {
        const size_t n = std::fread(chunk, 1, std::min(sizeof chunk, limit - bytes.size()), f);
        // End of file and a read error both give 0 here; the caller gets what was read up to then.
        if (n == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

std::string base_name(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a/b.swf" gives "a", "b.swf" gives "." and "/b.swf" gives "/", so the result can be used as a
// directory path.
std::string folder_name(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string real_path(const std::string& path)
{
    // Given a null buffer, realpath allocates the result, which has to be released with free. An
    // empty string stands for a path that does not resolve.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::string();
    std::string out = resolved;
    std::free(resolved);
    return out;
}

// The signature, version and declared length; false with the problem set.
bool check_file_header(const std::vector<uint8_t>& bytes, qel_swf_movie_info& info)
{
    if (bytes.size() < file_header_bytes) {
        info.problem = "the file is shorter than an SWF header";
        return false;
    }
    if (bytes[1] != 'W' || bytes[2] != 'S' || (bytes[0] != 'F' && bytes[0] != 'C' && bytes[0] != 'Z')) {
        info.problem = "not an SWF file";
        return false;
    }
    if (bytes[0] == 'Z') {
        info.problem = "LZMA-compressed SWF files (ZWS) are not read";
        return false;
    }
    // Version 0 is refused because callers take it as the sign of an unreadable file.
    if (bytes[3] == 0) {
        info.problem = "the header gives version 0";
        return false;
    }
    info.version = bytes[3];
    info.compressed = bytes[0] == 'C';
    info.file_bytes = le32(&bytes[4]);
    // Guarantees that file_bytes minus the 8 header bytes cannot wrap, both just below and in
    // create_movie.
    if (info.file_bytes < file_header_bytes) {
        info.problem = "the header's file length is shorter than the header";
        return false;
    }
    // Only compressed bodies are refused by declared length; for a plain one, create_movie limits
    // how much it loads.
    if (info.compressed && info.file_bytes - file_header_bytes > qel_swf::max_body_bytes) {
        info.problem = "the header's file length is too large";
        return false;
    }
    return true;
}

// The frame RECT, rate and count from the start of the (inflated) body.
bool parse_body_header(const uint8_t* body, size_t bytes, qel_swf_movie_info& info)
{
    bit_reader bits(body, bytes);
    if (!bits.has(5)) {
        info.problem = "the header ends before the frame size";
        return false;
    }
    const int n = static_cast<int>(bits.unsigned_bits(5));
    // The 5-bit count n is at most 31, so the four fields take at most 124 bits. n = 0 passes here
    // and is refused below as an empty frame.
    if (!bits.has(static_cast<size_t>(4 * n))) {
        info.problem = "the header ends inside the frame size";
        return false;
    }
    // Each call moves the reader on, so the order of these reads is the order of the fields in the
    // file: x_min, x_max, y_min, y_max.
    const int64_t x_min = bits.signed_bits(n), x_max = bits.signed_bits(n);
    const int64_t y_min = bits.signed_bits(n), y_max = bits.signed_bits(n);
    const size_t offset = bits.bytes_used();
    if (offset + 4 > bytes) {
        info.problem = "the header ends before the frame rate and count";
        return false;
    }
    // Twips to whole pixels, rounding down: a width of 11000 twips gives 550, and one of 19 gives
    // 0 and is refused.
    const int64_t w = (x_max - x_min) / 20, h = (y_max - y_min) / 20;
    if (w <= 0 || h <= 0) {
        info.problem = "the frame size is empty";
        return false;
    }
    info.width = static_cast<int>(w);
    info.height = static_cast<int>(h);
    // The low byte is the fraction: bytes 00 18 read as 0x1800 = 6144, and 6144 / 256 is 24 frames
    // per second.
    info.frames_per_second = le16(body + offset) / 256.0f;
    info.frame_count = le16(body + offset + 2);
    // The tags follow the 2 bytes of rate and 2 of count. With n = 15 the RECT takes 65 bits, or 9
    // bytes, so the tags start at 13.
    info.tags_offset = offset + 4;
    return true;
}

}  // namespace

namespace qel_swf {

void register_file_opener(qel_swf_file_opener opener) { state().opener = opener; }
void register_log_handler(qel_swf_log_handler handler) { state().log = handler; }
void set_render_handler(qel_swf_render_handler* handler) { state().render = handler; }
qel_swf_render_handler* get_render_handler() { return state().render; }
void set_verbose_parse(bool on) { state().verbose = on; }
// Assigning a fresh state also turns the verbose parse log off.
void clear_shared_state() { state() = kit_state{}; }

bool log_wanted(bool error)
{
    return state().log && (error || state().verbose);
}

void log(bool error, const std::string& message)
{
    // The handler gets a pointer into message, valid only during the call; one that keeps the text
    // must copy it.
    if (log_wanted(error))
        state().log(error, message.c_str());
}

qel_swf_movie_info parse_header(const std::vector<uint8_t>& file_start)
{
    qel_swf_movie_info info;
    bool ok = check_file_header(file_start, info);
    if (ok) {
        const uint8_t* rest = file_start.data() + file_header_bytes;
        const size_t rest_bytes = file_start.size() - file_header_bytes;
        if (info.compressed) {
            std::vector<uint8_t> body;
            // Reaching the limit counts as ok, so only the few bytes the frame header can need are
            // inflated, whatever the size of the movie.
            if (inflate_body(rest, rest_bytes, body_header_max, body) != inflate_result::ok) {
                info.problem = "its compressed data is damaged";
                ok = false;
            } else {
                ok = parse_body_header(body.data(), body.size(), info);
            }
        } else {
            ok = parse_body_header(rest, rest_bytes, info);
        }
    }
    if (!ok) {
        const std::string problem = info.problem;
        // The checks may have filled in the version before a later one failed. Starting over with
        // only the problem kept ensures that version 0 marks each failure.
        info = qel_swf_movie_info{};
        info.problem = problem;
    }
    return info;
}

std::FILE* open_beside_movie(const std::string& movie_path, const std::string& name)
{
    if (!state().opener || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return nullptr;
    const std::string path = folder_name(movie_path) + "/" + name;
    // The movie itself may be a link to another folder, so it skips the check. Other names are
    // compared with the folder the movie really lies in, after its links are resolved.
    if (name != base_name(movie_path)) {
        // Anything but the movie itself must stay in the movie's folder,
        // also through links.
        const std::string folder = real_path(folder_name(real_path(movie_path)));
        const std::string target = real_path(path);
        if (folder.empty() || target.empty() || folder_name(target) != folder)
            return nullptr;
    }
    return state().opener(path.c_str());
}

qel_swf_movie_info get_movie_info(const std::string& path)
{
    std::FILE* f = open_beside_movie(path, base_name(path));
    if (!f) {
        qel_swf_movie_info info;
        info.problem = state().opener ? "the file cannot be opened" : "the SWF kit has no file opener";
        return info;
    }
    const std::vector<uint8_t> start = read_all(f, info_read_bytes);
    std::fclose(f);
    return parse_header(start);
}

std::shared_ptr<qel_swf_movie_definition> create_movie(const std::string& path)
{
    std::FILE* f = open_beside_movie(path, base_name(path));
    if (!f) {
        log(true, path + ": the file cannot be opened");
        return nullptr;
    }
    // The readers below point into this buffer without copying it, so it has to stay alive and
    // unchanged while the definition is built from them.
    std::vector<uint8_t> bytes = read_all(f, max_body_bytes + file_header_bytes);
    std::fclose(f);
    const qel_swf_movie_info info = parse_header(bytes);
    if (info.version == 0) {
        // Bytes beyond the limit are not loaded, and a failure here is logged with the reason
        // parse_header gave.
        log(true, path + ": " + info.problem);
        return nullptr;
    }
    const size_t declared = info.file_bytes - file_header_bytes;
    const uint8_t* rest = bytes.data() + file_header_bytes;
    const size_t rest_bytes = bytes.size() - file_header_bytes;
    std::shared_ptr<qel_swf_movie_definition> definition;
    if (info.compressed) {
        inflating_body body(rest, rest_bytes, declared);
        definition = std::make_shared<qel_swf_movie_definition>(info, body);
        // The definition may stop reading before the body ends, so a low count alone does not
        // prove a short file. One more byte is asked for first; only if none comes is the total
        // compared with the declared length. The read must precede inflated(), as it can raise the
        // total.
        if (definition->problem().empty() && body.damaged())
            log(true, path + ": its compressed data is damaged; the movie ends where it breaks");
        else if (definition->problem().empty() && body.read(nullptr, 1) == 0 && body.inflated() < declared)
            log(true, path + ": the file is shorter than its header says");
    } else {
        if (rest_bytes < declared)
            log(true, path + ": the file is shorter than its header says");
        // Bytes after the declared length are ignored, and a file that ends early is parsed as far
        // as it goes, with the message above.
        memory_body body(rest, std::min(rest_bytes, declared));
        definition = std::make_shared<qel_swf_movie_definition>(info, body);
    }
    // A movie that could not be parsed is dropped here, while damage or a short file alone is only
    // logged.
    if (!definition->problem().empty()) {
        log(true, path + ": " + definition->problem());
        return nullptr;
    }
    return definition;
}

}  // namespace qel_swf
