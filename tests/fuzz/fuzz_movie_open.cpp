// The movie decoder over any file: it opens or refuses, and an opened movie
// is read the way the packet and decoder threads read it (forwards,
// backwards, seeks, audio) without the copies overrunning their buffers,
// without a loop that does not end, and with the end of a stream staying
// the end until a seek.
#include "platform/qel_moviedecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {
std::string movie_file;

void remove_movie_file()
{
    std::error_code ec;
    fs::remove(movie_file, ec);
}

// One file for the whole run, rewritten for each input, removed at exit.
const std::string& write_input(const uint8_t* data, size_t size)
{
    if (movie_file.empty()) {
        // TMPDIR=/dev/shm spares the disk.
        std::string pattern = (fs::temp_directory_path() / "qel_fuzz_movie_XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        if (fd < 0)
            std::abort();
        close(fd);
        movie_file = pattern;
        std::atexit(remove_movie_file);
    }
    std::ofstream(movie_file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return movie_file;
}

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "movie decoder: %s\n", what);
        std::abort();
    }
}

bool is_result(int r)
{
    return r == qel_moviedecoder::ok || r == qel_moviedecoder::end_of_stream ||
           r == qel_moviedecoder::decode_failed || r == qel_moviedecoder::refused_seek;
}

// Copies the current picture into buffers of exactly the announced size,
// with a guard byte after each that must survive.
void copy_out(qel_moviedecoder& dec)
{
    constexpr uint8_t guard = 0xa5;
    std::vector<uint8_t> bgra(dec.bgra_frame_bytes() + 1, guard);
    dec.copy_bgra(bgra.data());
    check(bgra.back() == guard, "the BGRA copy wrote past its size");
    const size_t luma = static_cast<size_t>(dec.width()) * static_cast<size_t>(dec.height());
    std::vector<uint8_t> y(luma + 1, guard), u(luma / 4 + 1, guard), v(luma / 4 + 1, guard);
    dec.copy_yuv420(y.data(), u.data(), v.data());
    check(y.back() == guard && u.back() == guard && v.back() == guard, "the YUV copy wrote past its size");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A small limit keeps the fuzzer's memory down; the checks are the same.
    qel_moviedecoder dec(write_input(data, size), 256, 1);
    if (dec.open() != qel_moviedecoder::ok)
        return 0;
    check(dec.width() >= 1 && dec.width() <= 256 && dec.height() >= 1 && dec.height() <= 256, "size outside the limit");
    check(dec.frame_rate() > 0, "no frame rate");
    check(dec.frame_count() >= 0, "negative frame count");

    bool ended = false;
    for (int i = 0; i < 40; ++i) {
        const int r = dec.next_frame();
        check(is_result(r) && r != qel_moviedecoder::refused_seek, "unknown result of next_frame");
        check(!ended || r == qel_moviedecoder::end_of_stream, "the video went on after its end");
        ended = r == qel_moviedecoder::end_of_stream;
        copy_out(dec);
    }
    check(is_result(dec.previous_frame()), "unknown result of previous_frame");
    copy_out(dec);
    check(is_result(dec.seek_ms(static_cast<int64_t>(dec.duration_s() * 500))), "unknown result of seek_ms");
    check(is_result(dec.next_frame()), "unknown result after a seek");
    copy_out(dec);

    if (dec.has_audio()) {
        check(dec.audio_channels() >= 1 && dec.audio_channels() <= 8 && dec.audio_sample_rate() > 0,
              "audio format outside the limits");
        for (int i = 0; i < 40; ++i) {
            const int r = dec.next_audio_frame();
            check(is_result(r), "unknown result of next_audio_frame");
            check(dec.audio_buffer_bytes() % (2 * dec.audio_channels()) == 0, "a partial audio sample");
        }
        check(is_result(dec.skip_audio_to_ms(500)), "unknown result of skip_audio_to_ms");
        check(is_result(dec.reposition_audio_ms(100)), "unknown result of reposition_audio_ms");
    }
    return 0;
}
