// The real-time DXT5 coder: golden blocks bit for bit, the split into bands
// and its thread-count rule, and whole pictures decoded again by libsquish and
// by Mesa staying close to the source.
#include "media/qel_dxtthread.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_media.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <squish.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using block = std::array<uint8_t, 16>;

// The toolkit's threads need its base; media_folder_test starts it.
class Dxt5 : public media_folder_test {
protected:
    // One 4 x 4 block of R, G, B, A pixels, pixel p at row p / 4.
    static block encode_block(const std::array<std::array<uint8_t, 4>, 16>& pixels)
    {
        std::vector<uint8_t> source;
        for (const auto& p : pixels)
            source.insert(source.end(), p.begin(), p.end());
        block out{};
        // Starts at -1 so that a coder which doesn't set the count fails the check. One block is
        // 16 bytes.
        int written = -1;
        compressDxt5(source.data(), out.data(), 4, 4, written);
        EXPECT_EQ(written, 16);
        return out;
    }
    // A DXT5 block holds the two alpha ends in bytes 0 and 1, alpha indices in 2 to 7, the two 565
    // colours in 8 to 11 and colour indices in 12 to 15, low byte first.
    static uint16_t colour0(const block& b) { return static_cast<uint16_t>(b[8] | (b[9] << 8)); }
    static uint16_t colour1(const block& b) { return static_cast<uint16_t>(b[10] | (b[11] << 8)); }
    // Pixel p has its two index bits at 2 * p. The last byte is widened before the shift so that a
    // high bit can't overflow an int.
    static uint32_t colour_indices(const block& b)
    {
        return static_cast<uint32_t>(b[12] | (b[13] << 8) | (b[14] << 16)) | (static_cast<uint32_t>(b[15]) << 24);
    }
    // The 48 index bits are joined first because a 3 bit index can straddle two bytes: pixel 5
    // uses bits 15 to 17, the top of b[3] and the bottom of b[4].
    static int alpha_index(const block& b, int p)
    {
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i)
            bits |= static_cast<uint64_t>(b[2 + i]) << (8 * i);
        return static_cast<int>((bits >> (3 * p)) & 7);
    }
};

// A picture with smooth colour and alpha ramps and a little texture, as
// photographs have: what the coder is meant for.
std::vector<uint8_t> smooth_picture(int w, int h)
{
    // The divisors are kept at 1 or more so that a picture one pixel wide or high does not divide
    // by zero. At width 256 red is simply x; blue swings between 28 and 228, and alpha falls from
    // 255 at the top left to 0 at the bottom right.
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = &p[(static_cast<size_t>(y) * w + x) * 4];
            px[0] = static_cast<uint8_t>(255 * x / std::max(1, w - 1));
            px[1] = static_cast<uint8_t>(255 * y / std::max(1, h - 1));
            px[2] = static_cast<uint8_t>(128 + 100 * std::sin((x + 2 * y) * 0.05));
            px[3] = static_cast<uint8_t>(255 - 255 * (x + y) / std::max(1, w + h - 2));
        }
    return p;
}

// The same seed gives the same bytes on each run. Bits 16 to 23 are taken because the generator's
// lowest bits have short periods.
std::vector<uint8_t> noise_picture(int w, int h, unsigned seed)
{
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
    for (auto& b : p) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return p;
}

struct error_stats {
    double mean = 0.0;
    int max = 0;
};

// Per-channel difference of two R, G, B, A pictures of the same size.
error_stats compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    error_stats s;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        sum += d;
        s.max = std::max(s.max, d);
    }
    // The mean runs over the four channels together, alpha included. Both pictures must be
    // non-empty and equally long, as b is indexed by the size of a.
    s.mean = sum / static_cast<double>(a.size());
    return s;
}

}  // namespace

TEST_F(Dxt5, OneColourGivesItsOwn565TwiceAndIndexZero)
{
    const std::array<std::array<uint8_t, 4>, 3> colours = {{{0, 0, 0, 255}, {255, 255, 255, 255}, {200, 100, 37, 9}}};
    // The third colour drops its low bits: 200, 100, 37 become 25, 25, 4, which pack to 0xCB24. A
    // flat block has no range to inset, so both ends keep the colour itself.
    const uint16_t want565[] = {0x0000, 0xFFFF, static_cast<uint16_t>((200 >> 3) << 11 | (100 >> 2) << 5 | (37 >> 3))};
    for (size_t i = 0; i < colours.size(); ++i) {
        std::array<std::array<uint8_t, 4>, 16> pixels;
        pixels.fill(colours[i]);
        const block b = encode_block(pixels);
        EXPECT_EQ(colour0(b), want565[i]) << i;
        EXPECT_EQ(colour1(b), want565[i]) << i;
        EXPECT_EQ(colour_indices(b), 0u) << i;
    }
}

TEST_F(Dxt5, ConstantAlphaGivesEqualEndsAndIndexOne)
{
    for (uint8_t a : {uint8_t(0), uint8_t(77), uint8_t(255)}) {
        std::array<std::array<uint8_t, 4>, 16> pixels;
        // Red varies from pixel to pixel, which shows that the alpha result does not depend on the
        // colours. With equal ends, index 1 decodes to that same alpha.
        for (int p = 0; p < 16; ++p)
            pixels[p] = {static_cast<uint8_t>(p * 16), 30, 60, a};
        const block b = encode_block(pixels);
        EXPECT_EQ(b[0], a);
        EXPECT_EQ(b[1], a);
        for (int p = 0; p < 16; ++p)
            EXPECT_EQ(alpha_index(b, p), 1) << int(a) << " pixel " << p;
    }
}

TEST_F(Dxt5, HalfClearHalfOpaqueIsInsetBySixteenth)
{
    std::array<std::array<uint8_t, 4>, 16> pixels;
    for (int p = 0; p < 16; ++p)
        pixels[p] = {0, 0, 0, static_cast<uint8_t>(p % 2 ? 255 : 0)};
    // The inset is the range divided by 16 in whole numbers: 255 / 16 = 15, so the ends become 255
    // - 15 = 240 and 0 + 15 = 15. Opaque pixels then take index 0, the larger end, and clear ones
    // index 1.
    const block b = encode_block(pixels);
    EXPECT_EQ(b[0], 240);
    EXPECT_EQ(b[1], 15);
    for (int p = 0; p < 16; ++p)
        EXPECT_EQ(alpha_index(b, p), p % 2 ? 0 : 1) << p;
}

// Black and white: the ends are pulled in by 15, rounded to 565, and every
// pixel takes the nearer end: white index 0 (colour0), black index 1.
TEST_F(Dxt5, BlackAndWhitePickTheirEnds)
{
    std::array<std::array<uint8_t, 4>, 16> pixels;
    uint32_t want = 0;
    for (int p = 0; p < 16; ++p) {
        // A chequerboard, so neighbouring pixels need different indices and a mix-up in the pixel
        // order would show in the packed bits.
        const bool white = (p / 4 + p % 4) % 2 == 0;
        const uint8_t v = white ? 255 : 0;
        pixels[p] = {v, v, v, 255};
        want |= static_cast<uint32_t>(white ? 0 : 1) << (2 * p);
    }
    const block b = encode_block(pixels);
    // 240 becomes 30, 60, 30 in 565 and 15 becomes 1, 3, 1, which pack to the two values expected
    // here.
    EXPECT_EQ(colour0(b), 0xF79E);  // 240, 240, 240
    EXPECT_EQ(colour1(b), 0x0861);  // 15, 15, 15
    EXPECT_EQ(colour_indices(b), want);
}

TEST_F(Dxt5, BandsFollowTheRowRule)
{
    struct row {
        int height, threads;
        std::vector<int> rows;
    };
    // A band gets height / threads rows, rounded down to a multiple of 4, and the last band takes
    // the whole block rows that are left. For 1080 on 4, 270 becomes 268 and the last gets 1080 -
    // 804 = 276. For 1083 on 8, 135 becomes 132 and the last gets 1080 - 924 = 156, the odd 3 rows
    // being dropped.
    const row table[] = {
        {1080, 4, {268, 268, 268, 276}},
        {1080, 2, {540, 540}},
        {1080, 1, {1080}},
        {6, 2, {0, 4}},    // no whole block row for the first band
        {1083, 8, {132, 132, 132, 132, 132, 132, 132, 156}},
    };
    for (const row& r : table) {
        std::vector<uint8_t> source(16), destination(16);
        const auto bands = qel_plan_dxt_bands(source.data(), destination.data(), 1920, r.height, r.threads);
        std::vector<int> rows;
        for (const DxtBand& b : bands) {
            rows.push_back(b.rows);
            EXPECT_EQ(b.width, 1920);
        }
        EXPECT_EQ(rows, r.rows) << r.height << " on " << r.threads;
        // Each band starts where the rows before it end, in both buffers.
        int before = 0;
        for (const DxtBand& b : bands) {
            // The source has 4 bytes per pixel and DXT5 has 1, so the offsets differ by a factor
            // of four: after 268 rows they are 2058240 and 514560.
            EXPECT_EQ(b.source - source.data(), static_cast<ptrdiff_t>(before) * 1920 * 4);
            EXPECT_EQ(b.destination - destination.data(), static_cast<ptrdiff_t>(before) * 1920);
            before += b.rows;
        }
    }
}

TEST_F(Dxt5, PicturesAreTheSameOnAnyNumberOfThreads)
{
    const int w = 1920, h = 1080;
    // Noise makes neighbouring blocks differ, so a band written to the wrong place would not go
    // unnoticed.
    const auto source = noise_picture(w, h, 7);
    std::vector<uint8_t> alone(static_cast<size_t>(w) * h, 0xAB);
    int written = 0;
    compressDxt5(source.data(), alone.data(), w, h, written);
    ASSERT_EQ(written, w * h);
    for (int threads : {1, 2, 4}) {
        // Filled with another value than the single-threaded result was, so a byte that neither
        // run writes shows up as a difference.
        std::vector<uint8_t> out(static_cast<size_t>(w) * h, 0xCD);
        EXPECT_EQ(compressDxtBands(source.data(), out.data(), w, h, qel_dxt_kind::dxt5, threads), 2073600);
        EXPECT_TRUE(out == alone) << threads << " threads";
    }
}

TEST_F(Dxt5, OddThreadCountsAreReportedAndRoundedDown)
{
    // Compared byte for byte with what reaches stderr, spelling and newline included. The rows
    // below point into this string, so it must outlive the table.
    const std::string message = "DXT> Errror, number of thread should be 1, 2 or 4\n";
    ASSERT_EQ(message.size(), 50u);
    const int w = 64, h = 64;
    const auto source = noise_picture(w, h, 3);
    std::vector<uint8_t> want(static_cast<size_t>(w) * h);
    int written = 0;
    compressDxt5(source.data(), want.data(), w, h, written);

    struct row {
        int threads;
        int bytes;
        const char* message;
    };
    // Counts of 3 and 8 are reported but still give the full picture. 0 and -1 are reported,
    // return 0 and must leave the output alone; 4 is accepted in silence.
    const row table[] = {{3, w * h, message.c_str()}, {8, w * h, message.c_str()}, {4, w * h, ""},
                         {0, 0, message.c_str()}, {-1, 0, message.c_str()}};
    for (const row& r : table) {
        std::vector<uint8_t> out(static_cast<size_t>(w) * h, 0x5A);
        // Google Test allows one stderr capture at a time, so each start is paired with a
        // GetCapturedStderr before the next row.
        testing::internal::CaptureStderr();
        const int bytes = compressDxtBands(source.data(), out.data(), w, h, qel_dxt_kind::dxt5, r.threads);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message) << r.threads;
        EXPECT_EQ(bytes, r.bytes) << r.threads;
        if (r.bytes)
            EXPECT_TRUE(out == want) << r.threads;
        else
            EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0x5A)) << "touched on " << r.threads;
    }
}

TEST_F(Dxt5, ZeroRowsWriteNothing)
{
    uint8_t source[64] = {};
    uint8_t out[16] = {};
    // Begins at -1, so the zero checked below must have been stored by the call.
    int written = -1;
    compressDxt5(source, out, 4, 0, written);
    EXPECT_EQ(written, 0);
    compressDxt5(source, out, 4, -4, written);
    EXPECT_EQ(written, 0);
}

// libsquish's decoder is the reference: on a photograph-like picture the
// coder stays within 3 levels on average and 40 at worst per channel.
TEST_F(Dxt5, SquishDecodesOurBlocksCloseToTheSource)
{
    const int w = 256, h = 128;
    const auto source = smooth_picture(w, h);
    std::vector<uint8_t> blocks(static_cast<size_t>(w) * h);
    ASSERT_EQ(compressDxtBands(source.data(), blocks.data(), w, h, qel_dxt_kind::dxt5, 2), w * h);
    std::vector<uint8_t> decoded(source.size());
    // Writes R, G, B, A, the same order as the source, so the two can be compared without
    // swapping.
    squish::DecompressImage(decoded.data(), w, h, blocks.data(), squish::kDxt5);
    const error_stats e = compare(source, decoded);
    EXPECT_LE(e.mean, 3.0);
    EXPECT_LE(e.max, 40);
}

// Mesa decodes the same blocks from a texture as libsquish does, give or
// take the rounding of the interpolated palette entries.
TEST_F(Dxt5, MesaReadsBackWhatSquishDecodes)
{
    QEL_REQUIRE_DISPLAY();
    // The GL calls below need a current context, so this object has to be made first and live to
    // the end of the test.
    qel_test_gl gl(64, 64);
    const int w = 256, h = 128;
    const auto source = smooth_picture(w, h);
    std::vector<uint8_t> blocks(static_cast<size_t>(w) * h);
    ASSERT_EQ(compressDxtBands(source.data(), blocks.data(), w, h, qel_dxt_kind::dxt5, 1), w * h);
    std::vector<uint8_t> squished(source.size());
    squish::DecompressImage(squished.data(), w, h, blocks.data(), squish::kDxt5);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // GL rejects a size that doesn't match the format and dimensions. Here it is 64 * 32 blocks of
    // 16 bytes, 32768, and the error check that follows would show a mismatch.
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, w, h, 0,
                           static_cast<GLsizei>(blocks.size()), blocks.data());
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<uint8_t> bgra = qel_read_texture_bgra(texture, w, h);
    glDeleteTextures(1, &texture);
    std::vector<uint8_t> mesa(bgra.size());
    // The read-back is B, G, R, A, so red and blue trade places before the comparison with R, G,
    // B, A data.
    for (size_t i = 0; i < bgra.size(); i += 4) {
        mesa[i] = bgra[i + 2];
        mesa[i + 1] = bgra[i + 1];
        mesa[i + 2] = bgra[i];
        mesa[i + 3] = bgra[i + 3];
    }
    EXPECT_LE(compare(squished, mesa).max, 3);
    const error_stats e = compare(source, mesa);
    EXPECT_LE(e.mean, 3.0);
    EXPECT_LE(e.max, 40);
}
