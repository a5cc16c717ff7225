// The display packs of planar YUV 4:2:0 movies on the software rasteriser:
// planar frames written into real YUV stream textures, shown through the
// registry as a clip shows a movie, read back and compared with FFmpeg's own
// conversion of the same frames.
#include "mixer/qel_effect_fixture.h"

#include "media/qel_streamtexture.h"
#include "support/qel_test_movies.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// Frame k of a w x h planar frame: a luma pattern that changes from pixel to
// pixel (so a misplaced byte shows), and chroma in gentle slopes (so FFmpeg's
// chroma filtering, whatever it is, stays within a step of ours).
std::vector<uint8_t> planar_frame(int w, int h, int k)
{
    std::vector<uint8_t> f(static_cast<size_t>(qel_yuv420_planar_bytes(w, h)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(16 + (x * 37 + y * 59 + k * 91) % 220);
    const size_t luma = static_cast<size_t>(w) * h, quarter = luma / 4;
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            const size_t i = static_cast<size_t>(y) * (w / 2) + x;
            f[luma + i] = static_cast<uint8_t>(40 + 2 * x + y + 30 * k);
            f[luma + quarter + i] = static_cast<uint8_t>(200 - x - 2 * y - 20 * k);
        }
    return f;
}

// A YUV 4:2:0 movie as the display sees one: kind movie (frames stored top
// down), the picture's size, and each frame in a YUV stream texture of its
// own.
class yuv_media : public qel_cached_media {
public:
    yuv_media(int w, int h, int count)
    {
        kind = qel_media_kind::movie;
        setDimensions(w, h, count, 40.0f, false, false);
        for (int k = 0; k < count; ++k) {
            streams_.push_back(std::make_unique<qel_streamtexture>());
            streams_.back()->init(w, h, true, true);
            const auto f = planar_frame(w, h, k);
            streams_.back()->write(f.data(), static_cast<int>(f.size()), k);
        }
    }
    int getKind() override { return kind; }
    bool open(const std::string&) override { return true; }
    void loadFrame(int, int) override {}
    bool isYuv420() override { return true; }
    void getTexture(int& frame, qel_media_client*, int) override
    {
        frame = static_cast<int>(streams_[static_cast<unsigned>(frame) % streams_.size()]->upload());
    }

private:
    std::vector<std::unique_ptr<qel_streamtexture>> streams_;
};

// One given planar frame in a YUV stream texture.
class yuv_still : public qel_cached_media {
public:
    yuv_still(int w, int h, const std::vector<uint8_t>& frame)
    {
        kind = qel_media_kind::movie;
        setDimensions(w, h, 1, 40.0f, false, false);
        stream_.init(w, h, true, true);
        stream_.write(frame.data(), static_cast<int>(frame.size()), 0);
    }
    int getKind() override { return kind; }
    bool open(const std::string&) override { return true; }
    void loadFrame(int, int) override {}
    bool isYuv420() override { return true; }
    void getTexture(int& frame, qel_media_client*, int) override { frame = static_cast<int>(stream_.upload()); }

private:
    qel_streamtexture stream_;
};

// FFmpeg's conversion of a planar frame to BGRA rows, top down.
std::vector<uint8_t> ffmpeg_bgra(const std::filesystem::path& folder, const std::vector<uint8_t>& planar, int w, int h)
{
    const auto in = folder / "frame.yuv";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(planar.data()),
                                              static_cast<std::streamsize>(planar.size()));
    const std::string out = qel_run_capture("ffmpeg -v error -f rawvideo -pix_fmt yuv420p -s " + std::to_string(w) +
                                            "x" + std::to_string(h) + " -i '" + in.string() +
                                            "' -f rawvideo -pix_fmt bgra -");
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Whether the w x h picture of a pass's output (GL rows bottom up, so the
// movie's top row last) is within `tolerance` of the BGRA rows `want` (top
// down), every mix weight applied: want = (1 - f) x a + f x b.
::testing::AssertionResult near_frames(const test_picture& p, int w, int h, const std::vector<uint8_t>& a,
                                       const std::vector<uint8_t>& b, double f, int tolerance)
{
    if (a.size() != static_cast<size_t>(w) * h * 4 || b.size() != a.size())
        return ::testing::AssertionFailure() << "no reference of " << w << "x" << h;
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto got = p.at(x, h - 1 - y);
            const size_t i = (static_cast<size_t>(y) * w + x) * 4;
            // BGRA reference against RGBA output.
            const double want[4] = {(1 - f) * a[i + 2] + f * b[i + 2], (1 - f) * a[i + 1] + f * b[i + 1],
                                    (1 - f) * a[i] + f * b[i], 255.0};
            for (int c = 0; c < 4; ++c) {
                const int d = static_cast<int>(std::lround(std::abs(got[c] - want[c])));
                worst = std::max(worst, d);
                if (d > tolerance)
                    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") channel " << c << ": "
                                                         << got[c] << " not " << want[c];
            }
        }
    return ::testing::AssertionSuccess() << "largest difference " << worst;
}

using yuv_packs = effect_test;

TEST_F(yuv_packs, PlanarFramesShowAsFfmpegConvertsThem)
{
    copy_shipped_pack("sys_yuv420bgra");
    qel_effectregistry& r = scan();
    EXPECT_FALSE(r.has_multiple_sources("sys_yuv420bgra"));
    const auto& offered = r.final_effect_names();
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "sys_yuv420bgra"), 0);
    test_owner& clip = owner();
    // Sizes of power-of-two and other widths, rows that half the height
    // covers, and heights whose planar frame needs more rows than half.
    for (auto [w, h] : {std::pair{64, 48}, std::pair{40, 30}, std::pair{48, 22}, std::pair{96, 46},
                        std::pair{320, 240}, std::pair{2, 2}}) {
        yuv_media media(w, h, 3);
        clip.frame = 2.0f;
        const GLuint out = r.apply(&media, 0, "sys_yuv420bgra", ptr(clip), w, h);
        ASSERT_NE(out, manager->null_texture()) << w << "x" << h;
        const auto want = ffmpeg_bgra(dir.path(), planar_frame(w, h, 2), w, h);
        EXPECT_TRUE(near_frames(read_texture(out), w, h, want, want, 0.0, 3)) << w << "x" << h;
        next_frame();
    }
    EXPECT_EQ(last_report(), "noerror");
}

TEST_F(yuv_packs, SlowMotionFadesTheConvertedFramesByTheFraction)
{
    copy_shipped_pack("sys_yuv420bgra_slomo");
    qel_effectregistry& r = scan();
    EXPECT_TRUE(r.has_multiple_sources("sys_yuv420bgra_slomo"));
    const auto& offered = r.final_effect_names();
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "sys_yuv420bgra_slomo"), 0);
    test_owner& clip = owner();
    const int w = 40, h = 22;
    yuv_media media(w, h, 4);
    std::vector<std::vector<uint8_t>> want;
    for (int k = 0; k < 4; ++k)
        want.push_back(ffmpeg_bgra(dir.path(), planar_frame(w, h, k), w, h));
    // frame: the clip's position; a and b: the frames it stands between.
    struct row { float frame; int a, b; double f; };
    for (row c : {row{1.0f, 1, 2, 0.0}, row{1.25f, 1, 2, 0.25}, row{2.75f, 2, 3, 0.75}, row{3.5f, 3, 0, 0.5}}) {
        clip.frame = c.frame;
        const GLuint out = r.apply(&media, 0, "sys_yuv420bgra_slomo", ptr(clip), w, h);
        ASSERT_NE(out, manager->null_texture()) << c.frame;
        EXPECT_TRUE(near_frames(read_texture(out), w, h, want[c.a], want[c.b], c.f, 3)) << c.frame;
        next_frame();
    }
    EXPECT_EQ(last_report(), "noerror");
}

// A w x h planar frame as an encoder makes one from a colour sweep (red
// across, green down, blue along the diagonal, a little texture so a
// misplaced byte shows) with the colour matrix of luma weights kr, kb, in
// full or limited range; each chroma sample from its block's top-left pixel.
std::vector<uint8_t> swept_planar_frame(int w, int h, double kr, double kb, bool full)
{
    std::vector<uint8_t> f(static_cast<size_t>(qel_yuv420_planar_bytes(w, h)));
    const size_t luma = static_cast<size_t>(w) * h, quarter = luma / 4;
    auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double r = x / std::max(1.0, w - 1.0), g = y / std::max(1.0, h - 1.0);
            const double b = std::fmod((x + y) * 0.13 + ((x * 7 + y * 3) % 5) * 0.02, 1.0);
            const double Y = kr * r + (1 - kr - kb) * g + kb * b;
            const double cb = (b - Y) / (2 * (1 - kb)), cr = (r - Y) / (2 * (1 - kr));
            f[static_cast<size_t>(y) * w + x] = byte(full ? 255 * Y : 16 + 219 * Y);
            if (x % 2 == 0 && y % 2 == 0 && x / 2 < w / 2 && y / 2 < h / 2) {
                const size_t i = static_cast<size_t>(y / 2) * (w / 2) + x / 2;
                f[luma + i] = byte(128 + (full ? 255 : 224) * cb);
                f[luma + quarter + i] = byte(128 + (full ? 255 : 224) * cr);
            }
        }
    return f;
}

// The pictures the display pack made of these frames when it read the
// frame byte by byte are kept in tests/mixer/golden/yuv420_display.rgba (each
// case's w x h RGBA rows, bottom up, one case after the other); a faster
// way of showing planar frames must stay within 2 of them in every channel.
// When the file is missing or its size does not fit, the pictures of this
// run are written beside it as .actual.
TEST_F(yuv_packs, PlanarFramesShowAsTheRecordedPictures)
{
    copy_shipped_pack("sys_yuv420bgra");
    qel_effectregistry& r = scan();
    test_owner& clip = owner();
    clip.frame = 0.0f;
    struct matrix { const char* name; double kr, kb; bool full; };
    const matrix matrices[] = {{"BT.601 limited", 0.299, 0.114, false},
                               {"BT.601 full", 0.299, 0.114, true},
                               {"BT.709 limited", 0.2126, 0.0722, false},
                               {"BT.709 full", 0.2126, 0.0722, true}};
    // The smallest frame, chroma planes of odd widths and heights, rows
    // that do not fill whole texture rows, and a power-of-two picture.
    const std::pair<int, int> sizes[] = {{2, 2}, {38, 22}, {50, 30}, {32, 16}};
    const std::string golden = std::string(QEL_SOURCE_DIR) + "/tests/mixer/golden/yuv420_display.rgba";
    std::string want;
    {
        std::ifstream in(golden, std::ios::binary);
        want.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t total = 0;
    for (const auto& [w, h] : sizes)
        total += std::size(matrices) * static_cast<size_t>(w) * h * 4;
    const bool recorded = want.size() == total;
    std::string got;
    size_t at = 0;
    for (const matrix& m : matrices)
        for (const auto& [w, h] : sizes) {
            yuv_still media(w, h, swept_planar_frame(w, h, m.kr, m.kb, m.full));
            const GLuint out = r.apply(&media, 0, "sys_yuv420bgra", ptr(clip), w, h);
            ASSERT_NE(out, manager->null_texture()) << m.name << " " << w << "x" << h;
            const test_picture p = read_texture(out);
            int worst = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 4; ++c) {
                        const int v = p.at(x, y)[c];
                        got.push_back(static_cast<char>(v));
                        if (recorded)
                            worst = std::max(worst, std::abs(v - static_cast<uint8_t>(want[at])));
                        ++at;
                    }
            EXPECT_LE(worst, 2) << m.name << " " << w << "x" << h;
            next_frame();
        }
    if (!recorded) {
        std::ofstream(golden + ".actual", std::ios::binary).write(got.data(), static_cast<std::streamsize>(got.size()));
        FAIL() << "no recorded pictures of " << total << " bytes in " << golden << "; written beside it as .actual";
    }
    EXPECT_EQ(last_report(), "noerror");
}

}  // namespace
