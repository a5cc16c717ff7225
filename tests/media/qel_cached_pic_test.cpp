// Still pictures: which pictures are shrunk, held raw or kept as DXT5 and
// uploaded every frame, what the textures hold, the errors of files that are
// missing, unknown or damaged, and a picture destroyed while it loads.
#include "media/qel_cached_pic.h"
#include "media/qel_media_globals.h"
#include "media/qel_picture.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_log.h"
#include "support/qel_test_media.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <squish.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <FreeImage.h>

namespace {

using pixel_fn = std::function<std::array<uint8_t, 4>(int x, int row)>;

// Writes a picture file; row 0 is the picture's bottom row, as the texture
// holds it. 32 bits with alpha, 24 without.
void write_picture(const std::string& path, int w, int h, FREE_IMAGE_FORMAT format, bool alpha,
                   const pixel_fn& colour)
{
    FIBITMAP* b = FreeImage_Allocate(w, h, alpha ? 32 : 24);
    ASSERT_NE(b, nullptr);
    const int step = alpha ? 4 : 3;
    for (int y = 0; y < h; ++y) {
        // FreeImage numbers scan lines from the bottom up, so y goes straight in as the row and no
        // flip is needed to match the texture.
        BYTE* line = FreeImage_GetScanLine(b, y);
        for (int x = 0; x < w; ++x) {
            const auto c = colour(x, y);
            // The FI_RGBA constants give the byte offsets of the library's own channel order, so
            // the caller's R, G, B, A lands correctly in both the 3 and the 4 byte layout.
            line[x * step + FI_RGBA_RED] = c[0];
            line[x * step + FI_RGBA_GREEN] = c[1];
            line[x * step + FI_RGBA_BLUE] = c[2];
            if (alpha)
                line[x * step + FI_RGBA_ALPHA] = c[3];
        }
    }
    // A fatal assertion in a helper returns only from the helper. The calling test runs on and
    // then fails at its own checks.
    ASSERT_TRUE(FreeImage_Save(format, b, path.c_str(), 0));
    FreeImage_Unload(b);
}

// Colour of a test pixel in R, G, B, A. Sums above 255 wrap in the casts, which does no harm
// because expected values come from this same function. Pixel (2, 1) gives 75, 28, 3, 248.
std::array<uint8_t, 4> pattern(int x, int y)
{
    return {static_cast<uint8_t>(x * 37 + y), static_cast<uint8_t>(y * 23 + 5), static_cast<uint8_t>(x ^ y),
            static_cast<uint8_t>(255 - x * 3 - y)};
}

// Fixture for picture tests. It owns the pictures opened through open_ok, so that they live until
// TearDown and are destroyed there at a known point.
class StillPicture : public media_published_test {
protected:
    void SetUp() override
    {
        media_published_test::SetUp();
        // A skip raised in the base SetUp only returns from that function, so this one has to stop
        // by itself before it goes on.
        if (IsSkipped())
            return;
        // The limit is static and so shared by the pictures. A fixed 8192, above the largest edge
        // used here (4000), keeps the results independent of the machine's own limit.
        qel_cached_pic::set_max_texture_size(8192);
    }
    void TearDown() override
    {
        // Destroying a picture waits for its loader, so this must come before the base class takes
        // down what it set up.
        pictures.clear();
        media_published_test::TearDown();
    }

    std::string path(const std::string& name) { return (dir / name).string(); }

    // Opens a picture and leaves its loader running; call finish_loading before checking sizes.
    // The reference stays good when the vector grows, because the vector holds pointers and not
    // the pictures themselves.
    qel_cached_pic& open_ok(const std::string& file, bool internal = false)
    {
        pictures.push_back(std::make_unique<qel_cached_pic>());
        qel_cached_pic& p = *pictures.back();
        // Must be set before open, which starts the loader that decides about shrinking.
        p.internal = internal;
        EXPECT_TRUE(p.open(file)) << p.error;
        return p;
    }
    // Waits for the loader and lets the media take its result, as the
    // frame's media step does.
    static void finish_loading(qel_cached_pic& p)
    {
        // The deadline turns a loader that hangs into a failed check instead of a test run that
        // never ends.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!p.loader_finished() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // On a timeout this returns before tick, so a result is never taken from a loader that is
        // still at work.
        ASSERT_TRUE(p.loader_finished());
        p.tick();
    }
    static unsigned texture_of(qel_cached_pic& p)
    {
        // The argument is passed by reference and works both ways: it goes in as the frame number
        // and comes back as the texture name.
        int frame = 0;
        p.getTexture(frame, nullptr, 0);
        return static_cast<unsigned>(frame);
    }
    const qel_pooled_texture* pooled(unsigned name) { return manager->texture_pool().find(name); }

    std::vector<std::unique_ptr<qel_cached_pic>> pictures;
};

}  // namespace

TEST_F(StillPicture, LargePictureIsKeptAsDxt5AndUploadedOnEveryCall)
{
    write_picture(path("big.bmp"), 4000, 3000, FIF_BMP, false, [](int x, int y) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(x < 2000 ? 250 : 10), static_cast<uint8_t>(y < 1500 ? 200 : 40),
                                      90, 255};
    });
    // The coder's complaint about its thread count must not appear whatever
    // the machine's processor count.
    testing::internal::CaptureStderr();
    // The capture has to begin before this call, since the loader thread may write to stderr as
    // soon as open has started it.
    qel_cached_pic& p = open_ok(path("big.bmp"));
    EXPECT_EQ(p.width, 1u);  // until the loader is done
    finish_loading(p);
    // Fetching the text also ends the capture. The word is matched letter for letter, so its odd
    // spelling must stay as it is.
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Errror"), std::string::npos);
    EXPECT_EQ(p.width, 4000u);
    EXPECT_EQ(p.height, 3000u);
    EXPECT_EQ(p.frame_count, 1u);
    EXPECT_FALSE(p.has_alpha);
    EXPECT_TRUE(p.holds_dxt5());
    // DXT5 stores a block of 4 x 4 pixels in 16 bytes, one byte a pixel: 4000 x 3000 gives
    // 12,000,000. Both edges are multiples of 4, so nothing is rounded.
    EXPECT_EQ(p.compressed_bytes, 12000000);
    EXPECT_EQ(p.pending_bytes(), 12000000u);

    // Three rounds show that the upload repeats: the blocks are still pending after getTexture,
    // and the pool gets one texture back from the update that follows.
    for (int frame = 0; frame < 3; ++frame) {
        const unsigned t = texture_of(p);
        const qel_pooled_texture* record = pooled(t);
        ASSERT_NE(record, nullptr);
        EXPECT_NE(t, manager->null_texture());
        EXPECT_EQ(record->type, qel_texture_type::dxt5);
        EXPECT_EQ(record->usage_class, qel_usage::per_frame);
        EXPECT_EQ(p.pending_bytes(), 12000000u) << "the blocks stay for the next upload";
        // Read after the texture was handed out and before the update, so that the difference is
        // exactly the one record given back.
        const size_t free_before = manager->texture_pool().free_count();
        manager->per_frame_update();  // the pool takes the frame's textures back
        EXPECT_EQ(manager->texture_pool().free_count(), free_before + 1);
    }
}

TEST_F(StillPicture, ShrinkKeepsTheAspectAndMakesOneHeldTexture)
{
    // Settings have to be in place before open, because the loader does the shrinking.
    settings().set_int("/media/images/", "shrink", 1);
    settings().set_int("/media/images/", "maxedge", 1024);
    write_picture(path("big.png"), 4000, 3000, FIF_PNG, false, [](int, int) {
        return std::array<uint8_t, 4>{10, 200, 30, 255};
    });
    qel_cached_pic& p = open_ok(path("big.png"));
    finish_loading(p);
    // The longer edge is brought to 1024 and the other follows in proportion: 3000 x 1024 / 4000 =
    // 768.
    EXPECT_EQ(p.width, 1024u);
    EXPECT_EQ(p.height, 768u);
    EXPECT_FALSE(p.holds_dxt5());
    // The first call after the loader still hands out the null texture.
    EXPECT_EQ(texture_of(p), manager->null_texture());
    // The call above did the upload although it returned the null texture, so the picture's own
    // copy of the pixels is already gone.
    EXPECT_EQ(p.pending_bytes(), 0u) << "pixels are freed once uploaded";
    // Only this second call returns the real texture. Tests that read back a raw picture must
    // therefore call texture_of twice.
    const unsigned t = texture_of(p);
    ASSERT_NE(t, manager->null_texture());
    EXPECT_EQ(pooled(t)->usage_class, qel_usage::held);
    EXPECT_EQ(pooled(t)->type, qel_texture_type::raw);
    // Unlike a per-frame texture, a held one is not taken back by the update, so the next call
    // must return the same name.
    manager->per_frame_update();
    EXPECT_EQ(texture_of(p), t);
    const auto bgra = qel_read_texture_bgra(t, 1024, 768);
    // The bytes come back as B, G, R, A, hence 30, 200, 10 for the written 10, 200, 30. The
    // picture has a single colour, so scaling cannot alter it.
    EXPECT_EQ(bgra[0], 30);
    EXPECT_EQ(bgra[1], 200);
    EXPECT_EQ(bgra[2], 10);
}

TEST_F(StillPicture, EdgesOfDxtPicturesAreRoundedToBlocksButReportedWhole)
{
    write_picture(path("square.bmp"), 2050, 2050, FIF_BMP, false, [](int, int) {
        return std::array<uint8_t, 4>{1, 2, 3, 255};
    });
    qel_cached_pic& p = open_ok(path("square.bmp"));
    finish_loading(p);
    EXPECT_EQ(p.width, 2050u);
    EXPECT_EQ(p.height, 2050u);
    EXPECT_TRUE(p.holds_dxt5());
    // 2050 is not a multiple of 4 and is cut down to 512 whole blocks, 2048 pixels, on both edges.
    // At one byte a pixel that is 4,194,304 bytes, while width and height still report 2050.
    EXPECT_EQ(p.compressed_bytes, 2048 * 2048);
}

TEST_F(StillPicture, InternalPicturesAreNotShrunk)
{
    settings().set_int("/media/images/", "shrink", 1);
    settings().set_int("/media/images/", "maxedge", 1024);
    write_picture(path("wide.png"), 1500, 100, FIF_PNG, false, pattern);
    // The same file is opened twice under the same settings, so the internal flag alone accounts
    // for the different sizes.
    qel_cached_pic& skin = open_ok(path("wide.png"), true);
    qel_cached_pic& clip = open_ok(path("wide.png"), false);
    finish_loading(skin);
    finish_loading(clip);
    EXPECT_EQ(skin.width, 1500u);
    EXPECT_EQ(skin.height, 100u);
    EXPECT_EQ(clip.width, 1024u);
    // 100 x 1024 / 1500 = 68.27, and the fraction is dropped.
    EXPECT_EQ(clip.height, 68u);
}

// Raw pictures of any size, with alpha, come back pixel for pixel.
TEST_F(StillPicture, OddSizedPicturesReadBackExactlyWithAlpha)
{
    // From the smallest possible picture to edges that are no multiple of 4, where a wrong row
    // length or block rounding would shift the pixels.
    const int sizes[][2] = {{1, 1}, {3, 5}, {7, 2}, {33, 17}};
    for (const auto& s : sizes) {
        const std::string file = path("odd" + std::to_string(s[0]) + "x" + std::to_string(s[1]) + ".png");
        write_picture(file, s[0], s[1], FIF_PNG, true, pattern);
        qel_cached_pic& p = open_ok(file);
        finish_loading(p);
        ASSERT_EQ(p.width, static_cast<unsigned>(s[0]));
        ASSERT_EQ(p.height, static_cast<unsigned>(s[1]));
        // The first call uploads and returns the null texture. Without it the read below would get
        // the wrong texture.
        texture_of(p);
        const auto bgra = qel_read_texture_bgra(texture_of(p), s[0], s[1]);
        std::vector<uint8_t> want;
        for (int y = 0; y < s[1]; ++y)
            for (int x = 0; x < s[0]; ++x) {
                // The pattern gives R, G, B, A and the texture is read as B, G, R, A, so red and
                // blue change places. Rows need no flip, as both sides start at the bottom.
                const auto c = pattern(x, y);
                want.insert(want.end(), {c[2], c[1], c[0], c[3]});
            }
        // Comparing inside EXPECT_TRUE keeps a failure from printing both vectors; the size in the
        // message tells which picture it was.
        EXPECT_TRUE(bgra == want) << s[0] << " x " << s[1];
    }
}

// With a small limit an odd-sized picture takes the DXT5 path: compressed
// from its whole blocks, with its alpha, close to the file's pixels.
TEST_F(StillPicture, Dxt5PicturesKeepTheirColoursAndAlpha)
{
    // The picture below takes 66 x 35 x 4 = 9240 bytes as raw pixels, far above 256, so it is
    // compressed despite its small edges.
    settings().set_int("/media/images/", "image_maxbytes_for_static_texture", 256);
    // Red wraps at column 64 (64 x 4 = 256 becomes 0). The comparison below stays clear of that
    // jump: its last column, 61, maps to file column 62, which is 248.
    const auto smooth = [](int x, int y) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4), 128,
                                      static_cast<uint8_t>(x < 32 ? 255 : 60)};
    };
    write_picture(path("alpha.png"), 66, 35, FIF_PNG, true, smooth);
    qel_cached_pic& p = open_ok(path("alpha.png"));
    finish_loading(p);
    EXPECT_EQ(p.width, 66u);
    EXPECT_EQ(p.height, 35u);
    ASSERT_TRUE(p.holds_dxt5());
    EXPECT_EQ(p.compressed_bytes, 64 * 32);
    // One call is enough here, because a DXT5 picture hands out its real texture at the first
    // request.
    const auto bgra = qel_read_texture_bgra(texture_of(p), 64, 32);
    // The blocks hold the picture rescaled to 64 x 32: compare where the
    // rescale changes little, away from the alpha edge.
    int worst = 0;
    for (int y = 2; y < 30; ++y)
        for (int x = 2; x < 62; ++x) {
            // Alpha jumps from 255 to 60 at file column 32, about column 31 of the texture.
            // Columns 27 to 37 are skipped, since scaling and block compression blur the jump.
            if (x > 26 && x < 38)
                continue;
            // Maps a texture pixel back to the file's pixel in whole numbers: (40, 20) becomes
            // (41, 21).
            const auto c = smooth(x * 66 / 64, y * 35 / 32);
            const uint8_t* got = &bgra[(static_cast<size_t>(y) * 64 + x) * 4];
            worst = std::max({worst, std::abs(got[2] - c[0]), std::abs(got[1] - c[1]), std::abs(got[0] - c[2]),
                              std::abs(got[3] - c[3])});
        }
    // The margin covers the loss from both scaling and compression. Colours rise by 4 a pixel, so
    // 24 equals a shift of six pixels along the ramp.
    EXPECT_LE(worst, 24);
}

TEST_F(StillPicture, FailuresNameTheirCause)
{
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is opened as a picture.
    std::ofstream(path("notes.xyz")) << "just some text";
    std::ofstream(path("fake.png")) << "not a picture at all";
    write_picture(path("good.png"), 64, 64, FIF_PNG, false, pattern);
    {
        // A picture cut off in the middle of its data.
        std::ifstream in(path("good.png"), std::ios::binary);
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function and not a string.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(path("cut.png"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    // The opens column separates two kinds of failure: false means that open itself refuses, true
    // that open succeeds and the loader fails later.
    struct row {
        const char* file;
        bool opens;
        const char* error;
    };
    // The error texts are compared whole, so the space at the end of some of them is part of the
    // expected value.
    const row table[] = {
        {"missing.png", false, "file does not exist"},
        {"notes.xyz", true, "unknown image format "},
        {"fake.png", true, "cannot open image format "},
        {"cut.png", true, "cannot open image format "},
    };
    qel_capture_log log;
    wxLog* old = wxLog::SetActiveTarget(&log);
    for (const row& r : table) {
        pictures.push_back(std::make_unique<qel_cached_pic>());
        qel_cached_pic& p = *pictures.back();
        EXPECT_EQ(p.open(path(r.file)), r.opens) << r.file;
        if (r.opens) {
            finish_loading(p);
            EXPECT_EQ(p.width, 1u) << r.file;
            // Asked twice on purpose: a good raw picture would show its real texture at the second
            // call, while a failed one must stay on the null texture.
            EXPECT_EQ(texture_of(p), manager->null_texture()) << r.file;
            EXPECT_EQ(texture_of(p), manager->null_texture()) << r.file;
        }
        EXPECT_EQ(p.error, r.error) << r.file;
    }
    // The capturing log lives on this function's stack, so the previous target must be back before
    // the function ends.
    wxLog::SetActiveTarget(old);
    // The loader's failures reach the error report with the file's name.
    bool named = false;
    // Both texts must be in the same line, so a cause logged for another file does not count.
    for (const std::string& line : log.lines)
        named |= line.find("cut.png") != std::string::npos && line.find("cannot open image format") != std::string::npos;
    EXPECT_TRUE(named);

    // Comes last, because with this setting off the opens in the table above would be refused too.
    // The file used here is a good one, so the setting alone is the cause.
    settings().set_bool("/media/images/", "open", false);
    qel_cached_pic off;
    EXPECT_FALSE(off.open(path("good.png")));
    EXPECT_EQ(off.error, "do not open pics by prefs");
}

// Reload and shutdown destroy pictures whose loader may still run: the
// object waits for it.
TEST_F(StillPicture, DestroyedWhileLoadingWaitsForItsLoader)
{
    // The size gives the loader enough work that it is probably still running when the picture is
    // destroyed. The checks hold as well if it has already finished.
    write_picture(path("slow.bmp"), 3000, 3000, FIF_BMP, false, pattern);
    for (int i = 0; i < 3; ++i) {
        auto p = std::make_unique<qel_cached_pic>();
        ASSERT_TRUE(p->open(path("slow.bmp")));
        p.reset();
        // The count is static and outlives the picture. It can be relied on to be 0 here only
        // because the destructor waited.
        EXPECT_EQ(qel_cached_pic::running_loaders(), 0);
    }
}

TEST_F(StillPicture, TheManagerOpensPicturesAsKindFourAndReloadsThem)
{
    write_picture(path("pic.png"), 8, 8, FIF_PNG, false, pattern);
    qel_cached_media* m = manager->open_media(path("pic.png"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getKind(), qel_media_kind::still_picture);
    EXPECT_TRUE(m->isStillPicture());
    // The reload comes straight after open, perhaps with the loader still busy. It may destroy the
    // object behind m, so only the returned pointer is used from here on.
    qel_cached_media* again = manager->reload_media(m->media_file);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getKind(), qel_media_kind::still_picture);
    auto* pic = dynamic_cast<qel_cached_pic*>(again);
    ASSERT_NE(pic, nullptr);
    finish_loading(*pic);
    EXPECT_EQ(pic->width, 8u);
}

// Format lookups from several threads at once (the main thread and picture
// folder threads look names up side by side) each give the right answer,
// and (under the thread sanitizer) none races on the library's state.
TEST(PictureFormat, LookupsFromSeveralThreadsAtOnceGiveEachItsAnswer)
{
    struct row {
        const char* name;
        int format;
    };
    const std::vector<row> rows = {
        {"/x/a.png", FIF_PNG}, {"/x/b.JPEG", FIF_JPEG}, {"/x/c.tif", FIF_TIFF},
        {"/x/d.bmp", FIF_BMP}, {"/x/e.qelx", FIF_UNKNOWN}, {"/x/f.tga", FIF_TARGA},
    };
    // The threads only count their misses; the check is made once, on the main thread, after the
    // join.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // The offset t makes the threads start at different names, thread 0 at a.png and
                // thread 3 at d.bmp. With 300 rounds over 6 rows a thread looks up each name 50
                // times. The rows are only read, so they need no lock.
                const row& r = rows[static_cast<size_t>(i + t) % rows.size()];
                if (qel_picture::format_of(r.name, qel_picture::detect::name_only) != r.format)
                    ++wrong;
            }
        });
    // The threads use rows and wrong by reference, and destroying a thread that was not joined
    // ends the program, so the join must come before both.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}
