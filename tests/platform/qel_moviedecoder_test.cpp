// The movie decoder against movies made by the ffmpeg tool, with FFmpeg's
// own reading of each movie as the reference: sizes, rates and frame counts,
// the BGRA and YUV copies of frame k, seeking, stepping back, the end of the
// stream, audio, and files that must fail cleanly.
#include "platform/qel_moviedecoder.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_movies.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using md = qel_moviedecoder;

namespace {

int max_abs_diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size())
        return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
    return worst;
}

std::vector<uint8_t> bgra_of(md& dec)
{
    std::vector<uint8_t> out(dec.bgra_frame_bytes());
    if (!dec.copy_bgra(out.data()))
        out.clear();
    return out;
}

std::vector<uint8_t> yuv_of(md& dec)
{
    const size_t luma = static_cast<size_t>(dec.width()) * static_cast<size_t>(dec.height());
    std::vector<uint8_t> out(dec.yuv420_frame_bytes());
    if (!dec.copy_yuv420(out.data(), out.data() + luma, out.data() + luma + luma / 4))
        out.clear();
    return out;
}

// Decodes forwards until frame k is current.
::testing::AssertionResult decode_to(md& dec, int k)
{
    for (int guard = 0; guard < 1000; ++guard) {
        const int r = dec.next_frame();
        if (r != md::ok)
            return ::testing::AssertionFailure() << "next_frame gave " << r << " before frame " << k;
        if (dec.frame_index() == k)
            return ::testing::AssertionSuccess();
        if (dec.frame_index() > k)
            return ::testing::AssertionFailure() << "passed frame " << k << " at " << dec.frame_index();
    }
    return ::testing::AssertionFailure() << "never reached frame " << k;
}

std::vector<uint8_t> file_bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const fs::path& p, const std::vector<uint8_t>& bytes, size_t count)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(std::min(count, bytes.size())));
}

// An AVI movie of n Sun raster pictures (a codec without a parser) whose bytes are all garbage: the
// container reads, every picture fails to decode.
bool write_broken_png_movie(const fs::path& path, int n)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "avi", path.c_str()) < 0)
        return false;
    AVStream* st = avformat_new_stream(out, nullptr);
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->codec_id = AV_CODEC_ID_SUNRAST;
    st->codecpar->width = 64;
    st->codecpar->height = 48;
    st->time_base = AVRational{1, 25};
    bool ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    std::vector<uint8_t> garbage(100, 0x5a);
    for (int i = 0; ok && i < n; ++i) {
        AVPacket* pkt = av_packet_alloc();
        ok = av_new_packet(pkt, static_cast<int>(garbage.size())) >= 0;
        if (ok) {
            std::memcpy(pkt->data, garbage.data(), garbage.size());
            pkt->pts = pkt->dts = av_rescale_q(i, AVRational{1, 25}, st->time_base);
            pkt->duration = av_rescale_q(1, AVRational{1, 25}, st->time_base);
            pkt->flags |= AV_PKT_FLAG_KEY;
            ok = av_interleaved_write_frame(out, pkt) >= 0;
        }
        av_packet_free(&pkt);
    }
    ok = ok && av_write_trailer(out) >= 0;
    avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

// ----------------------------------------------------------------------
// The three picture codecs, each read against FFmpeg.

struct movie_case {
    const char* name;
    int layout;     // what pixel_format() must answer
    int tolerance;  // per channel against FFmpeg's BGRA conversion
};

void PrintTo(const movie_case& c, std::ostream* os) { *os << c.name; }

class MovieDecoderMovies : public ::testing::TestWithParam<movie_case> {
protected:
    void SetUp() override
    {
        path = qel_test_movie(GetParam().name);
        ASSERT_FALSE(path.empty());
        ASSERT_EQ(dec.open(), md::ok) << dec.error_text();
    }
    fs::path path;
    md dec{qel_test_movie(GetParam().name).string()};
};

TEST_P(MovieDecoderMovies, OpensWithFfprobesSizeRateAndFrameCount)
{
    const auto probe = qel_ffprobe_video(path);
    EXPECT_EQ(std::to_string(dec.width()), probe.at("width"));
    EXPECT_EQ(std::to_string(dec.height()), probe.at("height"));
    EXPECT_EQ(probe.at("r_frame_rate"), "25/1");
    EXPECT_DOUBLE_EQ(dec.frame_rate(), 25.0);
    EXPECT_EQ(std::to_string(dec.frame_count()), probe.at("nb_read_frames"));
    EXPECT_EQ(dec.pixel_format(), GetParam().layout);
    EXPECT_FALSE(dec.has_audio());

    // Every counted frame decodes, numbered in order, and then the end.
    int decoded = 0;
    while (dec.next_frame() == md::ok) {
        EXPECT_EQ(dec.frame_index(), decoded);
        EXPECT_NEAR(dec.video_time_s(), decoded / 25.0, 1e-6);
        ++decoded;
    }
    EXPECT_EQ(decoded, dec.frame_count());
}

TEST_P(MovieDecoderMovies, BgraCopyOfFrameKIsFfmpegsConversion)
{
    for (int k : {0, 1, 5, 37, 99}) {
        ASSERT_TRUE(decode_to(dec, k));
        const std::vector<uint8_t> ours = bgra_of(dec);
        ASSERT_EQ(ours.size(), 64u * 48u * 4u);
        EXPECT_LE(max_abs_diff(ours, qel_ffmpeg_frame(path, k, "bgra")), GetParam().tolerance) << "frame " << k;
        // The frame before differs by more than the tolerance (where both
        // lie above video black), so an off-by-one frame cannot pass.
        if (k % 32 >= 3) {
            EXPECT_GT(max_abs_diff(ours, qel_ffmpeg_frame(path, k - 1, "bgra")), GetParam().tolerance);
        }
        for (size_t i = 3; i < ours.size(); i += 4)
            ASSERT_EQ(ours[i], 255) << "alpha of pixel " << i / 4;
    }
}

TEST_P(MovieDecoderMovies, YuvCopyHoldsThePlanesFfmpegGives)
{
    // The decoded planes themselves for YUV movies; a conversion, as
    // FFmpeg's own, for the BGRA one.
    const bool native = GetParam().layout == md::pixel_format_yuv420;
    for (int k : {0, 7, 30, 64}) {
        ASSERT_TRUE(decode_to(dec, k));
        const std::vector<uint8_t> ours = yuv_of(dec);
        ASSERT_EQ(ours.size(), 64u * 48u * 3u / 2u);
        EXPECT_LE(max_abs_diff(ours, qel_ffmpeg_frame(path, k, "yuv420p")), native ? 0 : 1) << "frame " << k;
        if (native) {
            // Y, then U, then V: the flat level and neutral chroma.
            EXPECT_NEAR(ours[0], qel_test_movie_level(k), 2);
            EXPECT_NEAR(ours[64 * 48 - 1], qel_test_movie_level(k), 2);
            EXPECT_NEAR(ours[64 * 48], 128, 2);
            EXPECT_NEAR(ours.back(), 128, 2);
        }
    }
}

// A picture shared by reference holds the planes of its frame while the
// decoder goes on decoding, seeks and reuses its buffers; copied out it is
// the YUV copy of that frame. A buffer too small for it gets nothing.
TEST_P(MovieDecoderMovies, ASharedPictureKeepsItsFrameWhileTheDecoderMovesOn)
{
    const bool native = GetParam().layout == md::pixel_format_yuv420;
    ASSERT_TRUE(decode_to(dec, 7));
    const std::vector<uint8_t> want = yuv_of(dec);
    std::unique_ptr<qel_moviepicture> shared = dec.share_yuv420();
    if (native) {
        ASSERT_NE(shared, nullptr);
    }
    if (!shared)
        return;  // converted pictures are copied, not shared
    ASSERT_EQ(shared->yuv420_bytes(), want.size());
    std::vector<uint8_t> too_small(want.size() - 1, 0xee);
    EXPECT_FALSE(shared->copy_yuv420(too_small.data(), too_small.size()));
    EXPECT_EQ(too_small.front(), 0xee);
    ASSERT_TRUE(decode_to(dec, 40));
    ASSERT_EQ(dec.seek_ms(0), md::ok);
    ASSERT_TRUE(decode_to(dec, 3));
    std::vector<uint8_t> got(want.size() + 16, 0xee);
    ASSERT_TRUE(shared->copy_yuv420(got.data(), got.size()));
    EXPECT_EQ(got[want.size()], 0xee) << "written past the planar layout";
    got.resize(want.size());
    EXPECT_TRUE(got == want);
    EXPECT_EQ(shared->luma()[0], want[0]);
    EXPECT_LE(max_abs_diff(got, qel_ffmpeg_frame(path, 7, "yuv420p")), 0);
}

// A picture read on another thread and dropped there, while the decoder that
// shared it closes: the decoder's own reference is the last, and freeing the
// planes comes after the reads. Only the reference count orders the two
// threads (the flag between them is relaxed), as between a playing movie's
// packet and decoder threads; the thread checker's build sees that order
// only through the hand-off the decoder tells it of.
TEST_P(MovieDecoderMovies, APictureDroppedOnAnotherThreadIsFreedAfterItsReads)
{
    ASSERT_TRUE(decode_to(dec, 7));
    std::unique_ptr<qel_moviepicture> shared = dec.share_yuv420();
    if (!shared)
        return;  // converted pictures are copied, not shared
    const std::vector<uint8_t> want = yuv_of(dec);
    std::vector<uint8_t> got(want.size());
    std::atomic<bool> dropped{false};
    std::thread reader([&] {
        shared->copy_yuv420(got.data(), got.size());
        shared.reset();
        dropped.store(true, std::memory_order_relaxed);
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool seen = false;
    while (!(seen = dropped.load(std::memory_order_relaxed)) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    if (seen)
        dec.close();
    reader.join();
    ASSERT_TRUE(seen) << "the reader never dropped its picture";
    EXPECT_TRUE(got == want);
}

TEST_P(MovieDecoderMovies, SeekThenNextFrameGivesTheTarget)
{
    // Forwards, backwards, to both ends; the H.264 movie has a single key
    // frame, so each seek decodes up from frame 0.
    for (int target : {37, 5, 99, 0, 63}) {
        ASSERT_EQ(dec.seek_ms(target * 40), md::ok) << target;
        EXPECT_EQ(dec.frame_index(), target);
        ASSERT_EQ(dec.next_frame(), md::ok);
        EXPECT_EQ(dec.frame_index(), target);
        EXPECT_LE(max_abs_diff(bgra_of(dec), qel_ffmpeg_frame(path, target, "bgra")), GetParam().tolerance)
            << "frame " << target;
        if (target < 99) {
            ASSERT_EQ(dec.next_frame(), md::ok);
            EXPECT_EQ(dec.frame_index(), target + 1);
        }
    }
}

TEST_P(MovieDecoderMovies, PreviousFrameStepsBackToTheFirst)
{
    ASSERT_TRUE(decode_to(dec, 40));
    for (int k : {39, 38}) {
        ASSERT_EQ(dec.previous_frame(), md::ok);
        EXPECT_EQ(dec.frame_index(), k);
        EXPECT_LE(max_abs_diff(bgra_of(dec), qel_ffmpeg_frame(path, k, "bgra")), GetParam().tolerance);
    }
    // Forwards again from where it stepped back to.
    ASSERT_EQ(dec.next_frame(), md::ok);
    EXPECT_EQ(dec.frame_index(), 39);

    ASSERT_EQ(dec.seek_ms(40), md::ok);
    ASSERT_EQ(dec.next_frame(), md::ok);
    ASSERT_EQ(dec.previous_frame(), md::ok);
    EXPECT_EQ(dec.frame_index(), 0);
    const std::vector<uint8_t> first = bgra_of(dec);
    EXPECT_EQ(dec.previous_frame(), md::end_of_stream);
    EXPECT_EQ(dec.frame_index(), 0);
    EXPECT_EQ(bgra_of(dec), first);
}

TEST_P(MovieDecoderMovies, EndOfStreamKeepsTheLastPictureUntilASeek)
{
    ASSERT_TRUE(decode_to(dec, 99));
    const std::vector<uint8_t> last = bgra_of(dec);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dec.next_frame(), md::end_of_stream);
        EXPECT_EQ(dec.frame_index(), 99);
        EXPECT_EQ(bgra_of(dec), last);
    }
    ASSERT_EQ(dec.seek_ms(0), md::ok);
    ASSERT_EQ(dec.next_frame(), md::ok);
    EXPECT_EQ(dec.frame_index(), 0);
    ASSERT_EQ(dec.next_frame(), md::ok);
    EXPECT_EQ(dec.frame_index(), 1);
}

TEST_P(MovieDecoderMovies, RefusedSeeksChangeNothing)
{
    ASSERT_TRUE(decode_to(dec, 10));
    EXPECT_EQ(dec.seek_ms(-1), md::refused_seek);
    EXPECT_EQ(dec.seek_ms(4001), md::refused_seek);
    EXPECT_EQ(dec.frame_index(), 10);
    ASSERT_EQ(dec.next_frame(), md::ok);
    EXPECT_EQ(dec.frame_index(), 11);
}

INSTANTIATE_TEST_SUITE_P(Codecs, MovieDecoderMovies,
                         ::testing::Values(movie_case{"h264.mp4", md::pixel_format_yuv420, 3},
                                           movie_case{"mpeg4.avi", md::pixel_format_yuv420, 3},
                                           movie_case{"ffv1.mkv", md::pixel_format_bgra, 0}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             return n.substr(0, n.find('.'));
                         });

// ----------------------------------------------------------------------
// Pictures the planar layout cannot hold, and files that must be refused.

TEST(MovieDecoder, OddSizesAreDeliveredAsBgra)
{
    const fs::path path = qel_test_movie("odd.mkv");
    md dec(path.string());
    ASSERT_EQ(dec.open(), md::ok) << dec.error_text();
    EXPECT_EQ(dec.width(), 63);
    EXPECT_EQ(dec.height(), 47);
    EXPECT_EQ(dec.pixel_format(), md::pixel_format_bgra);
    ASSERT_TRUE(decode_to(dec, 12));
    EXPECT_TRUE(yuv_of(dec).empty());
    const std::vector<uint8_t> ours = bgra_of(dec);
    ASSERT_EQ(ours.size(), 63u * 47u * 4u);
    EXPECT_LE(max_abs_diff(ours, qel_ffmpeg_frame(path, 12, "bgra")), 3);
    EXPECT_NEAR(ours[0], qel_test_movie_level(12), 3);
}

TEST(MovieDecoder, FilesFfmpegCannotReadFailCleanly)
{
    qel_temp_dir dir;
    const std::vector<uint8_t> mp4 = file_bytes(qel_test_movie("h264.mp4"));
    qel_write_text_file(dir / "notes.mp4", "this is not a movie\n");
    write_bytes(dir / "empty.avi", mp4, 0);
    // The mp4 index sits at the end: without it there is nothing to play.
    write_bytes(dir / "truncated.mp4", mp4, mp4.size() / 2);
    for (const fs::path& p : {dir / "missing.mp4", dir / "notes.mp4", dir / "empty.avi", dir / "truncated.mp4"}) {
        md dec(p.string());
        EXPECT_EQ(dec.open(), md::cannot_open) << p;
        EXPECT_FALSE(dec.error_text().empty()) << p;
        EXPECT_FALSE(dec.is_open());
        EXPECT_EQ(dec.next_frame(), md::not_open);
        EXPECT_EQ(dec.next_audio_frame(), md::not_open);
        EXPECT_EQ(dec.seek_ms(0), md::not_open);
        std::vector<uint8_t> buf(64 * 48 * 4);
        EXPECT_FALSE(dec.copy_bgra(buf.data()));
    }
}

// A FIFO, a device or a folder named like a movie is refused before FFmpeg
// opens it: reading a FIFO would wait for a writer that may never come.
TEST(MovieDecoder, OnlyRegularFilesAreOpened)
{
    qel_temp_dir dir;
    const fs::path fifo = dir / "fifo.mp4";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir / "folder.mp4");
    fs::create_symlink(qel_test_movie("h264.mp4"), dir / "link.mp4");
    for (const fs::path& p : {fifo, dir / "folder.mp4", fs::path("/dev/zero")}) {
        auto opened = std::async(std::launch::async, [p] {
            md dec(p.string());
            return dec.open();
        });
        // Should the open wait on the FIFO after all, a writer that comes
        // and goes ends each wait, so the test ends either way.
        bool waited = false;
        for (int i = 0; i < 100 && opened.wait_for(std::chrono::seconds(waited ? 1 : 20)) != std::future_status::ready;
             ++i) {
            waited = true;
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        EXPECT_FALSE(waited) << p << ": the open waited for a writer";
        EXPECT_EQ(opened.get(), md::cannot_open) << p;
    }
    md linked((dir / "link.mp4").string());
    EXPECT_EQ(linked.open(), md::ok) << "a link to a movie is followed: " << linked.error_text();
}

// A matrix code FFmpeg has no name for (25) is kept as the number it is and
// converted as FFmpeg's own scaler converts it (BT.601).
TEST(MovieDecoder, AColourMatrixCodeWithoutANameDecodesAsFfmpegDoes)
{
    qel_temp_dir dir;
    const fs::path path = dir / "matrix25.mp4";
    qel_run_capture("ffmpeg -v error -y -f lavfi -i testsrc=s=64x48:r=25:d=1 -c:v libx264 -colorspace 25 "
                    "-pix_fmt yuv420p '" + path.string() + "'");
    md dec(path.string());
    ASSERT_EQ(dec.open(), md::ok) << dec.error_text();
    ASSERT_TRUE(decode_to(dec, 3));
    EXPECT_LE(max_abs_diff(bgra_of(dec), qel_ffmpeg_frame(path, 3, "bgra")), 3);
}

TEST(MovieDecoder, NamesAreLocalFilesNeverProtocols)
{
    qel_temp_dir dir;
    const fs::path movie = qel_test_movie("h264.mp4");
    fs::copy_file(movie, dir / "take:1.mp4");
    qel_chdir_scope inside(dir.path());
    md colon("take:1.mp4");
    EXPECT_EQ(colon.open(), md::ok) << colon.error_text();
    const std::vector<std::string> names = {"concat:" + movie.string() + "|" + movie.string(),
                                            "http://127.0.0.1:9/x.mp4", "pipe:0"};
    for (const std::string& name : names) {
        md dec(name);
        EXPECT_EQ(dec.open(), md::cannot_open) << name;
    }
}

TEST(MovieDecoder, ATruncatedMovieEndsEarlyAndCleanly)
{
    qel_temp_dir dir;
    const std::vector<uint8_t> mkv = file_bytes(qel_test_movie("ffv1.mkv"));
    write_bytes(dir / "half.mkv", mkv, mkv.size() / 2);
    md dec((dir / "half.mkv").string());
    ASSERT_EQ(dec.open(), md::ok) << dec.error_text();
    int decoded = 0, calls = 0, r = md::ok;
    while ((r = dec.next_frame()) != md::end_of_stream && ++calls < 1000)
        decoded += r == md::ok;
    EXPECT_EQ(r, md::end_of_stream);
    EXPECT_GT(decoded, 10);
    EXPECT_LT(decoded, 100);
    EXPECT_EQ(dec.seek_ms(200), md::ok);
    ASSERT_EQ(dec.next_frame(), md::ok);
    EXPECT_EQ(dec.frame_index(), 5);
}

TEST(MovieDecoder, APathLongerThan1024CharactersIsRefusedNotCut)
{
    // The same movie, reached through a run of "./" of either length.
    const std::string movie = qel_test_movie("h264.mp4").string();
    ASSERT_EQ(movie.front(), '/');
    auto padded = [&](size_t length) {
        std::string p = (length - movie.size()) % 2 ? "//" : "/";  // repeated slashes count as one
        while (p.size() + movie.size() - 1 < length)
            p += "./";
        return p + movie.substr(1);
    };
    for (size_t length : {size_t{1023}, size_t{1024}}) {
        ASSERT_EQ(padded(length).size(), length);
        md dec(padded(length));
        EXPECT_EQ(dec.open(), md::ok) << padded(length).size();
    }
    md refused(padded(1025));
    ASSERT_EQ(padded(1025).size(), 1025u);
    EXPECT_EQ(refused.open(), md::cannot_open);
    EXPECT_NE(refused.error_text().find("1024"), std::string::npos);
}

TEST(MovieDecoder, PicturesLargerThanTheTextureLimitAreRefused)
{
    const std::string movie = qel_test_movie("h264.mp4").string();
    md small(movie, 63);
    EXPECT_EQ(small.open(), md::cannot_open);
    EXPECT_NE(small.error_text().find("64 x 48"), std::string::npos) << small.error_text();
    md fits(movie, 64);
    EXPECT_EQ(fits.open(), md::ok);
}

TEST(MovieDecoder, ADamagedVideoStreamEndsAfterBoundedFailures)
{
    // 400 Sun raster pictures that are all broken, in a whole container.
    qel_temp_dir dir;
    ASSERT_TRUE(write_broken_png_movie(dir / "damaged.avi", 400));

    md dec((dir / "damaged.avi").string());
    ASSERT_EQ(dec.open(), md::ok) << dec.error_text();
    std::vector<int> results;
    for (int i = 0; i < 6; ++i)
        results.push_back(dec.next_frame());
    // A few failed calls, then the video counts as ended for good, long
    // before all 400 broken packets would have been tried one by one.
    EXPECT_EQ(results, (std::vector<int>{md::decode_failed, md::decode_failed, md::end_of_stream,
                                         md::end_of_stream, md::end_of_stream, md::end_of_stream}));
    std::vector<uint8_t> buf(dec.bgra_frame_bytes());
    EXPECT_FALSE(dec.copy_bgra(buf.data()));
}

// ----------------------------------------------------------------------
// Audio.

struct tone_case {
    const char* name;
    int rate;
    int channels;
};

void PrintTo(const tone_case& c, std::ostream* os) { *os << c.name; }

class MovieDecoderAudio : public ::testing::TestWithParam<tone_case> {
protected:
    void SetUp() override
    {
        path = qel_test_movie(GetParam().name);
        ASSERT_FALSE(path.empty());
        dec = std::make_unique<md>(path.string());
        ASSERT_EQ(dec->open(), md::ok) << dec->error_text();
        reference = qel_ffmpeg_audio_s16(path);
        ASSERT_GT(reference.size(), 1000u);
    }
    // The next n samples (interleaved), decoded block by block.
    std::vector<int16_t> read_samples(size_t n)
    {
        std::vector<int16_t> out;
        while (out.size() < n && dec->next_audio_frame() == md::ok)
            out.insert(out.end(), dec->audio_buffer(), dec->audio_buffer() + dec->audio_buffer_bytes() / 2);
        out.resize(std::min(out.size(), n));
        return out;
    }
    // Whether samples match the reference from the given time on, within 1.
    ::testing::AssertionResult matches_reference_at(const std::vector<int16_t>& samples, double seconds)
    {
        const size_t from = static_cast<size_t>(seconds * GetParam().rate + 0.5) * GetParam().channels;
        if (from + samples.size() > reference.size())
            return ::testing::AssertionFailure() << "past the reference";
        for (size_t i = 0; i < samples.size(); ++i)
            if (std::abs(samples[i] - reference[from + i]) > 1)
                return ::testing::AssertionFailure()
                       << "sample " << i << ": " << samples[i] << " against " << reference[from + i];
        return ::testing::AssertionSuccess();
    }
    fs::path path;
    std::unique_ptr<md> dec;
    std::vector<int16_t> reference;
};

TEST_P(MovieDecoderAudio, DecodesToInterleavedS16AsFfmpegDoes)
{
    ASSERT_TRUE(dec->has_audio());
    EXPECT_EQ(dec->audio_sample_rate(), GetParam().rate);
    EXPECT_EQ(dec->audio_channels(), GetParam().channels);
    EXPECT_DOUBLE_EQ(dec->audio_time_s(), 0.0);
    std::vector<int16_t> all;
    int r;
    while ((r = dec->next_audio_frame()) == md::ok) {
        ASSERT_EQ(dec->audio_buffer_bytes() % (2 * GetParam().channels), 0);
        all.insert(all.end(), dec->audio_buffer(), dec->audio_buffer() + dec->audio_buffer_bytes() / 2);
    }
    EXPECT_EQ(r, md::end_of_stream);
    EXPECT_EQ(dec->next_audio_frame(), md::end_of_stream);
    ASSERT_EQ(all.size(), reference.size());
    EXPECT_TRUE(matches_reference_at(all, 0.0));
    EXPECT_NEAR(dec->audio_time_s(), 4.0, 0.05);
    // A tone, not silence.
    EXPECT_GT(*std::max_element(all.begin(), all.end()), 2000);
    // The video is untouched by reading all the audio.
    ASSERT_EQ(dec->next_frame(), md::ok);
    EXPECT_EQ(dec->frame_index(), 0);
}

TEST_P(MovieDecoderAudio, SeekSkipAndRepositionLandTheAudioOnTheTarget)
{
    ASSERT_EQ(dec->seek_ms(2000), md::ok);
    EXPECT_DOUBLE_EQ(dec->audio_time_s(), 2.0);
    EXPECT_TRUE(matches_reference_at(read_samples(4000), 2.0));

    ASSERT_EQ(dec->seek_ms(0), md::ok);
    EXPECT_EQ(dec->skip_audio_to_ms(-1000), md::ok);  // behind: nothing to skip
    EXPECT_DOUBLE_EQ(dec->audio_time_s(), 0.0);
    ASSERT_EQ(dec->skip_audio_to_ms(1500), md::ok);
    EXPECT_DOUBLE_EQ(dec->audio_time_s(), 1.5);
    EXPECT_TRUE(matches_reference_at(read_samples(4000), 1.5));

    ASSERT_EQ(dec->reposition_audio_ms(500), md::ok);
    EXPECT_DOUBLE_EQ(dec->audio_time_s(), 0.5);
    EXPECT_TRUE(matches_reference_at(read_samples(4000), 0.5));
}

INSTANTIATE_TEST_SUITE_P(Tones, MovieDecoderAudio,
                         ::testing::Values(tone_case{"tone.mp4", 48000, 2}, tone_case{"tone_pcm.avi", 44100, 1}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             return n.substr(0, n.find('.'));
                         });

TEST(MovieDecoder, AudioEndsOnItsOwnAndTheVideoPlaysOn)
{
    md dec(qel_test_movie("short_audio.mkv").string());
    ASSERT_EQ(dec.open(), md::ok) << dec.error_text();
    ASSERT_TRUE(dec.has_audio());
    int blocks = 0;
    while (dec.next_audio_frame() == md::ok)
        ++blocks;
    EXPECT_GT(blocks, 10);
    EXPECT_NEAR(dec.audio_time_s(), 1.0, 0.05);
    EXPECT_EQ(dec.next_audio_frame(), md::end_of_stream);
    int frames = 0;
    while (dec.next_frame() == md::ok)
        ++frames;
    EXPECT_EQ(frames, 100);
    // A seek brings the audio back.
    ASSERT_EQ(dec.seek_ms(200), md::ok);
    EXPECT_EQ(dec.next_audio_frame(), md::ok);
}

TEST(MovieDecoder, AMovieWithoutAudioSaysSo)
{
    md dec(qel_test_movie("h264.mp4").string());
    ASSERT_EQ(dec.open(), md::ok);
    EXPECT_FALSE(dec.has_audio());
    EXPECT_EQ(dec.audio_channels(), 0);
    EXPECT_EQ(dec.next_audio_frame(), md::not_open);
    EXPECT_EQ(dec.audio_buffer_bytes(), 0);
    EXPECT_EQ(dec.skip_audio_to_ms(100), md::not_open);
    EXPECT_EQ(dec.reposition_audio_ms(100), md::not_open);
}

TEST(MovieDecoder, OpeningTwiceIsHarmlessAndCloseAllowsReopening)
{
    md dec(qel_test_movie("tone.mp4").string());
    ASSERT_EQ(dec.open(), md::ok);
    ASSERT_TRUE(decode_to(dec, 20));
    EXPECT_EQ(dec.open(), md::ok);
    EXPECT_EQ(dec.frame_index(), 20);  // the second open changed nothing
    dec.close();
    EXPECT_FALSE(dec.is_open());
    EXPECT_EQ(dec.next_frame(), md::not_open);
    ASSERT_EQ(dec.open(), md::ok);
    ASSERT_EQ(dec.next_frame(), md::ok);
    EXPECT_EQ(dec.frame_index(), 0);
    EXPECT_TRUE(dec.has_audio());
}

}  // namespace

// Where a seek to a picture starts decoding, from the file's index: every
// picture of an intra-only movie is a key frame; an H.264 movie with one key
// frame decodes every seek from its start. Before open, nothing is known.
TEST(MovieDecoder, KeyFrameBeforeAPictureIsWhereItsSeekStartsDecoding)
{
    const struct {
        const char* name;
        bool every_picture_a_key;
    } movies[] = {{"counter_mjpeg.avi", true}, {"counter_h264.mp4", false}};
    for (const auto& m : movies) {
        SCOPED_TRACE(m.name);
        const auto path = qel_test_movie(m.name);
        ASSERT_FALSE(path.empty());
        md dec(path.string());
        EXPECT_EQ(dec.key_frame_before(100), -1);
        ASSERT_EQ(dec.open(), md::ok);
        for (int k : {0, 1, 57, 200, 249}) {
            SCOPED_TRACE(k);
            EXPECT_EQ(dec.key_frame_before(k), m.every_picture_a_key ? k : 0);
        }
        EXPECT_EQ(dec.key_frame_before(-1), -1);
    }
}
