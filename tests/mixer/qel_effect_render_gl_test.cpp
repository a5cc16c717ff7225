// Effect passes on the software rasteriser, read back: the shipped packs and
// packs the test writes, fed with pattern textures and flat-colour media.
#include "mixer/qel_effect_fixture.h"

#include "widgets/qel_colorpicker.h"

#include <FreeImage.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {
using effect_pass = effect_test;

// Whether every pixel of the w x h corner of a pass's output is the pattern.
::testing::AssertionResult same_as_pattern(const test_picture& p, int w, int h)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                // Rows are p.w pixels apart, not w, because the texture is rounded up to powers of
                // two: a 300 x 200 pass sits in a 512 wide texture, so pixel (0, 1) starts at byte
                // 2048.
                const int got = p.rgba[(static_cast<size_t>(y) * p.w + x) * 4 + c];
                const int want = test_pattern(x, y, c);
                if (got != want)
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << ") channel " << c << ": " << got << " not " << want;
            }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult near_colour(const std::array<int, 4>& got, const std::array<double, 4>& want,
                                       double tolerance = 1.0)
{
    // A difference equal to the tolerance still passes, so the default of 1.0 allows one step of
    // byte rounding and 0 demands the exact value.
    for (int c = 0; c < 4; ++c)
        if (std::abs(got[c] - want[c]) > tolerance)
            return ::testing::AssertionFailure() << "channel " << c << ": " << got[c] << " not " << want[c];
    return ::testing::AssertionSuccess();
}

std::array<double, 4> as_double(const std::array<uint8_t, 4>& c)
{
    return {double(c[0]), double(c[1]), double(c[2]), double(c[3])};
}

TEST_F(effect_pass, NoEffectGivesItsInputByteForByte)
{
    // Packs have to be in the effects folder before scan(), which builds the registry from what it
    // finds there.
    copy_shipped_pack("0-No-Effect");
    qel_effectregistry& r = scan();
    test_owner& clip = owner();
    // Neither size is a power of two in both directions: 640 x 480 lands in 1024 x 512 and 300 x
    // 200 in 512 x 256, so a pass that mixed up picture size and texture size would shift the
    // pattern.
    for (auto [w, h] : {std::pair{640, 480}, std::pair{300, 200}}) {
        const GLuint input = make_input(w, h);
        const GLuint out = r.apply(nullptr, input, "0-No-Effect", ptr(clip), w, h);
        ASSERT_NE(out, manager->null_texture()) << w << "x" << h;
        const test_picture p = read_texture(out);
        EXPECT_EQ(p.w, static_cast<int>(qel_next_power_of_two(w)));
        EXPECT_TRUE(same_as_pattern(p, w, h)) << w << "x" << h;
        // The output has been read back by now; this gives the frame's textures back, so out must
        // not be used afterwards.
        next_frame();
    }
    // The registry's framebuffer stays bound for the caller.
    GLint bound = 0;
    // Binding 0 is the window's own framebuffer. read_texture() binds textures but no framebuffer,
    // so the value seen here is what apply() left behind.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_NE(bound, 0);
    // SetUp() stored this word as the last error, so finding it unchanged means that no report was
    // written over it.
    EXPECT_EQ(last_report(), "noerror");
}

TEST_F(effect_pass, ChainOfTwoEffectsAppliesBothWithTheirParameters)
{
    copy_shipped_pack("Tint");
    copy_shipped_pack("Brightness");
    qel_effectregistry& r = scan();
    test_owner& clip = owner();
    // Tint starts at (1, 0.8, 0.6); Brightness at position 0.25 is 0.5.
    r.get_parameter("Brightness", &clip, 0)->set_value(0.25f);
    const GLuint input = make_flat_input(64, 32, {200, 100, 50, 255});
    const GLuint tinted = r.apply(nullptr, input, "Tint", ptr(clip), 64, 32);
    // The second pass reads the first one's output. There is no next_frame() in between, since
    // that would hand textures back while tinted is still needed. Red is 200 * 1 * 0.5 = 100,
    // green 100 * 0.8 * 0.5 = 40, blue 50 * 0.6 * 0.5 = 15.
    const GLuint out = r.apply(nullptr, tinted, "Brightness", ptr(clip), 64, 32);
    EXPECT_TRUE(near_colour(read_texture(out).at(10, 10), {100, 40, 15, 255}));

    // A colour parameter reaches the shader with alpha 1 whatever its own.
    dynamic_cast<qel_colorpicker*>(r.get_parameter("Tint", &clip, 0).get())->set_color(0.5f, 1.0f, 1.0f, 0.0f);
    // Tint alone this time, so the brightness of 0.5 plays no part: 200 * 0.5 = 100, while green
    // and blue keep their 100 and 50.
    const GLuint half = r.apply(nullptr, input, "Tint", ptr(clip), 64, 32);
    EXPECT_TRUE(near_colour(read_texture(half).at(3, 3), {100, 100, 50, 255}));
}

TEST_F(effect_pass, NeighbourFramesWrapAroundTheMedia)
{
    // Each sampler has a texture coordinate set of its own, numbered in the order of declaration.
    // The shader puts the green of the previous frame into red and the green of the current one
    // into green, so one pixel shows which frame reached which sampler.
    write_pack("before.fxpack", "uniform sampler2D qel_tex_minus_1_qel;\n"
                                "uniform sampler2D qel_tex_plus_0_qel;\n"
                                "void main() {\n"
                                "  gl_FragColor = vec4(texture2D(qel_tex_minus_1_qel, gl_TexCoord[0].st).g,\n"
                                "                      texture2D(qel_tex_plus_0_qel, gl_TexCoord[1].st).g, 0.0, 1.0);\n"
                                "}\n");
    copy_shipped_pack("Echo");
    qel_effectregistry& r = scan();
    flat_media* media = open_flat("clip_100x64x64.flat");
    ASSERT_NE(media, nullptr);
    test_owner& clip = owner();
    clip.frame = 0.0f;
    const GLuint out = r.apply(media, 0, "before", ptr(clip), 64, 64);
    // The wrap from -1 to 99 has to happen before the media is asked. flat_media reduces the
    // number as unsigned, and -1 would come out there as 4294967295 % 100 = 95. The order of the
    // list also shows that the samplers are filled in order of declaration.
    EXPECT_EQ(media->asked, (std::vector<unsigned>{99, 0}));
    // Green of frame i is 255 - i.
    EXPECT_TRUE(near_colour(read_texture(out).at(5, 5), {255 - 99, 255, 0, 255}, 0));

    // Given only a texture, both samplers read it.
    const GLuint input = make_flat_input(64, 64, {10, 200, 30, 255});
    const GLuint echo = r.apply(nullptr, input, "Echo", ptr(clip), 64, 64);
    EXPECT_TRUE(near_colour(read_texture(echo).at(5, 5), {10, 200, 30, 255}));
}

TEST_F(effect_pass, SlowMotionFadesIntoTheNextFrameByTheFraction)
{
    copy_shipped_pack("sys_SlowMotion");
    qel_effectregistry& r = scan();
    EXPECT_TRUE(r.has_multiple_sources("sys_SlowMotion"));
    // The effect can be applied by name although it is missing from the list of names on offer.
    const auto& offered = r.final_effect_names();
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "sys_SlowMotion"), 0);
    flat_media* media = open_flat("slow_100x64x64.flat");
    ASSERT_NE(media, nullptr);
    test_owner& clip = owner();
    clip.frame = 10.25f;
    const GLuint out = r.apply(media, 0, "sys_SlowMotion", ptr(clip), 64, 64);
    const auto a = qel_flat_colour(10), b = qel_flat_colour(11);
    std::array<double, 4> want{};
    // Frame 10 is (20, 245, 70) and frame 11 is (22, 244, 77), so position 10.25 wants (20.5,
    // 244.75, 71.75). The default tolerance of 1 takes up the rounding to bytes.
    for (int c = 0; c < 4; ++c)
        want[c] = 0.75 * a[c] + 0.25 * b[c];
    EXPECT_TRUE(near_colour(read_texture(out).at(20, 20), want));
}

TEST_F(effect_pass, AccumulationBuildsUpFromBlackPerOwner)
{
    copy_shipped_pack("Trails");
    qel_effectregistry& r = scan();
    // A held texture of the buffer's shape, left white, is what the pool
    // hands out next.
    {
        // Size, usage and format have to match what the registry asks for, otherwise the pool
        // would hand out another texture and the test would no longer show that a new buffer is
        // cleared. With the white left in, the first pass would give 255 instead of 51.
        unsigned dirty = manager->get_texture(64, 64, qel_usage::held, qel_texture_type::raw, GL_BGRA);
        const std::vector<uint8_t> white(64 * 64 * 4, 255);
        glBindTexture(GL_TEXTURE_2D, dirty);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 64, 64, GL_BGRA, GL_UNSIGNED_BYTE, white.data());
        manager->release_texture(dirty);
    }
    test_owner& a = owner();
    test_owner& b = owner();
    const GLuint input = make_flat_input(64, 64, {255, 255, 255, 255});
    // Every call moves the owner's buffer on by one step, so the number of calls matters as much
    // as their order: the expectations below count on each of them.
    auto pass = [&](test_owner& o) {
        const int red = read_texture(r.apply(nullptr, input, "Trails", ptr(o), 64, 64)).at(30, 30)[0];
        return red;
    };
    // Each frame the buffer moves a fifth of the way: 51, 92, 125, ...
    std::vector<int> reds;
    for (int frame = 0; frame < 4; ++frame) {
        reds.push_back(pass(a));
        // The buffer has to outlive this, as it carries the build-up from one frame to the next;
        // what goes back here is the per_frame class.
        next_frame();
    }
    EXPECT_NEAR(reds[0], 51, 2);
    EXPECT_NEAR(reds[1], 92, 2);
    EXPECT_NEAR(reds[3], 151, 3);
    // The third value, about 125, has no check of its own and is covered by the rising order
    // alone.
    EXPECT_TRUE(std::is_sorted(reds.begin(), reds.end()));

    // Another owner starts its own buffer; releasing it leaves a's.
    EXPECT_NEAR(pass(b), 51, 2);
    // Afterwards a goes on with its fifth step, 151 + (255 - 151) / 5 = 172, while b starts from
    // black again. Had b kept its buffer, its next pass would give 92.
    r.release_owner(&b);
    EXPECT_NEAR(pass(a), 172, 3);
    EXPECT_NEAR(pass(b), 51, 2);
}

TEST_F(effect_pass, DeclaredSamplerTheShaderNeverReadsStillRenders)
{
    // A GLSL linker may drop a uniform that is never read, so the first sampler can have no
    // location. The second must still get its texture and coordinate set 1, or the pattern would
    // not come back byte for byte.
    write_pack("unread.fxpack", "uniform sampler2D qel_tex_minus_1_qel;\n"
                                "uniform sampler2D qel_tex_plus_0_qel;\n"
                                "void main() { gl_FragColor = texture2D(qel_tex_plus_0_qel, gl_TexCoord[1].st); }\n");
    qel_effectregistry& r = scan();
    test_owner& clip = owner();
    const GLuint input = make_input(300, 200);
    const GLuint out = r.apply(nullptr, input, "unread", ptr(clip), 300, 200);
    ASSERT_NE(out, manager->null_texture());
    EXPECT_TRUE(same_as_pattern(read_texture(out), 300, 200));
}

TEST_F(effect_pass, PreloadClipRendersSmallUntilItIsLive)
{
    copy_shipped_pack("0-No-Effect");
    qel_effectregistry& r = scan();
    flat_media* media = open_flat("big_10x1920x1080.flat");
    ASSERT_NE(media, nullptr);
    test_owner& preload = owner(qel_type_preloadclip);
    preload.live = false;
    struct expected {
        bool live;
        int w, h;
    };
    // Both cases ask for 1920 x 1080. Until the owner is live the pass is a quarter of that each
    // way, 480 x 270.
    for (const expected e : {expected{false, 480, 270}, expected{true, 1920, 1080}}) {
        preload.live = e.live;
        const GLuint out = r.apply(media, 0, "0-No-Effect", ptr(preload), 1920, 1080);
        ASSERT_NE(out, manager->null_texture());
        GLint viewport[4] = {};
        // The viewport is still the one apply() set, which makes it a direct reading of the pass
        // size; nothing may draw in between.
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], e.w) << e.live;
        EXPECT_EQ(viewport[3], e.h) << e.live;
        const test_picture p = read_texture(out);
        EXPECT_EQ(p.w, static_cast<int>(qel_next_power_of_two(e.w)));
        // The last pixel inside the pass, (479, 269) or (1919, 1079), proves that the picture
        // fills its whole corner.
        EXPECT_TRUE(near_colour(p.at(e.w - 1, e.h - 1), as_double(qel_flat_colour(0)), 0));
        if (!e.live) {
            // One pixel further out, still inside the 512 x 512 texture, has to be transparent
            // black and not left over from earlier use.
            EXPECT_TRUE(near_colour(p.at(e.w, e.h), {0, 0, 0, 0}, 0));
        }
        next_frame();
    }
}

TEST_F(effect_pass, PassSizeFollowsTheOwner)
{
    copy_shipped_pack("0-No-Effect");
    qel_effectregistry& r = scan();
    // The render_size hook reads these members when it is called, so setting them after scan()
    // still takes effect.
    render_w = 200;
    render_h = 100;
    const GLuint input = make_flat_input(64, 64, {1, 2, 3, 255});
    struct size_case {
        int type;
        double w, h;
        int want_w, want_h;
    };
    // One missing side is enough to replace both by the render size, a render output ignores the
    // size it is given, and fractions are cut off: 64.9 becomes 64, not 65.
    const size_case cases[] = {
        {qel_type_clip, 64, 48, 64, 48},
        {qel_type_clip, 0, 48, 200, 100},  // no size: the render size
        {qel_type_render, 64, 48, 200, 100},
        {qel_type_preloadclip, 64.9, 48.2, 64, 48},
    };
    for (const auto& c : cases) {
        // A new owner for each case, so that nothing the registry keeps per owner carries over
        // from the case before.
        test_owner& o = owner(c.type);
        ASSERT_NE(r.apply(nullptr, input, "0-No-Effect", ptr(o), c.w, c.h), manager->null_texture());
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], c.want_w) << c.type;
        EXPECT_EQ(viewport[3], c.want_h) << c.type;
    }
}

TEST_F(effect_pass, BuiltInInputsReachTheShader)
{
    write_pack("inputs.fxpack", "#version 120 // a comment on the directive's line\n"
                                "uniform sampler2D qel_tex_plus_0_qel;\n"
                                "uniform float qel_MILLIS_qel;\n"
                                "uniform float qel_maxU_qel;\n"
                                "uniform float qel_framenumber_qel;\n"
                                "uniform float qel_viewportsizeY_qel;\n"
                                "void main() { gl_FragColor = vec4(qel_MILLIS_qel / 1000.0, qel_maxU_qel,\n"
                                "  qel_framenumber_qel, qel_viewportsizeY_qel / 1000.0)\n"
                                "  + 0.0 * texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].st); }\n");
    qel_effectregistry& r = scan();
    ASSERT_TRUE(r.find("inputs")->linked());
    test_owner& clip = owner();
    clip.frame = 5.0f;  // no media: framenumber stays 0
    qel_clock_ms = 400;
    // The shader's viewport height is this render height, not the pass height of 200: 600 / 1000 *
    // 255 = 153, where 200 would give 51.
    render_h = 600;
    const GLuint input = make_flat_input(300, 200, {0, 0, 0, 0});
    const GLuint out = r.apply(nullptr, input, "inputs", ptr(clip), 300, 200);
    // Red is 400 / 1000 * 255 = 102. Green is the used share of the texture's width, 300 / 512 *
    // 255 = 149.4, within the tolerance of 150.
    EXPECT_TRUE(near_colour(read_texture(out).at(1, 1), {102, 150, 0, 153}));
    // The clock is global and would leak into later tests. The check above is an EXPECT, which
    // does not return on failure, so this line is still reached.
    qel_clock_ms = 0;
}

TEST_F(effect_pass, ShaderThatDoesNotCompileIsReportedAndGivesTheNullTexture)
{
    write_pack("broken.fxpack", "uniform sampler2D qel_tex_plus_0_qel;\nvoid main() { gl_FragColor = oops; }\n");
    qel_effectregistry& r = scan();
    // Compiling happens during scan(), so the report is there before any pass is asked for.
    const std::string report = last_report();
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // test for the prefix.
    EXPECT_EQ(report.rfind("Qelvaroth Shader Load Error:\n\n", 0), 0u) << report;
    EXPECT_NE(report.find("oops"), std::string::npos) << report;
    EXPECT_NE(report.find("\n\nin shader broken.fxpack\n"), std::string::npos) << report;
    EXPECT_NE(report.find("(2)\t\tvoid main() { gl_FragColor = oops; }\n"), std::string::npos) << report;
    test_owner& clip = owner();
    const GLuint input = make_flat_input(16, 16, {1, 2, 3, 255});
    EXPECT_EQ(r.apply(nullptr, input, "broken", ptr(clip), 16, 16), manager->null_texture());
    EXPECT_EQ(r.apply(nullptr, 0, "broken", ptr(clip), 16, 16), manager->null_texture());
}

// Still pictures as the media kind will open them: decoded from the file.
class picture_media : public qel_cached_media {
public:
    picture_media() { kind = qel_media_kind::still_picture; }
    // OpenGL ignores the name 0, so a picture whose open() failed can be destroyed as well.
    ~picture_media() override { glDeleteTextures(1, &texture_); }
    int getKind() override { return kind; }
    bool open(const std::string& path) override
    {
        FIBITMAP* loaded = FreeImage_Load(FreeImage_GetFileType(path.c_str()), path.c_str());
        if (!loaded)
            return false;
        // The conversion returns a new bitmap and leaves the loaded one alone, so each needs its
        // own unload.
        FIBITMAP* bgra = FreeImage_ConvertTo32Bits(loaded);
        FreeImage_Unload(loaded);
        const unsigned w = FreeImage_GetWidth(bgra), h = FreeImage_GetHeight(bgra);
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        // The default minifying filter expects mipmaps, and with level 0 alone the texture would
        // be incomplete. Nearest filtering also blends no neighbouring pixels, which the exact
        // colours below rely on.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // FreeImage stores its rows bottom up, as OpenGL expects them, so the picture needs no
        // flipping. The pixels are copied by this call, and the bitmap can go right after it.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, FreeImage_GetBits(bgra));
        FreeImage_Unload(bgra);
        return setDimensions(w, h, 1, 40.0f, true, false);
    }
    void loadFrame(int, int) override {}
    // The texture's name goes back through the frame argument; the frame asked for does not matter
    // with a single picture.
    void getTexture(int& frame, qel_media_client*, int) override { frame = static_cast<int>(texture_); }

private:
    GLuint texture_ = 0;
};

TEST_F(effect_pass, OverlayLaysThePacksPictureOverItsInput)
{
    const qel_media_kind_entry old = qel_mediamanager::set_media_kind(
        {qel_media_kind::still_picture, [] { return static_cast<qel_cached_media*>(new picture_media); }, nullptr});
    // Shipped inactive until still pictures open; switched on here.
    copy_shipped_pack("_Overlay", "Overlay");
    qel_effectregistry& r = scan();
    // The pack's picture is opened during scan(), so the old kind can return at once. Doing it
    // ahead of the ASSERT keeps a failure there from leaving this kind installed for other tests.
    qel_mediamanager::set_media_kind(old);
    ASSERT_EQ(r.find("Overlay")->samplers().size(), 2u) << last_report();
    test_owner& clip = owner();
    const GLuint input = make_flat_input(64, 64, {40, 80, 120, 255});
    const test_picture p = read_texture(r.apply(nullptr, input, "Overlay", ptr(clip), 64, 64));
    EXPECT_TRUE(near_colour(p.at(1, 1), {255, 255, 255, 255}, 0));      // the picture's border
    EXPECT_TRUE(near_colour(p.at(32, 32), {40, 80, 120, 255}, 0));      // clear inside
}

// Every pack the build ships loads, compiles and renders a pass.
TEST_F(effect_pass, EveryShippedPackRenders)
{
    const auto shipped = std::filesystem::path(QEL_PROGRAM_PATH).parent_path() / "effects";
    std::vector<std::string> packs;
    for (const auto& e : std::filesystem::directory_iterator(shipped))
        if (e.path().extension() == ".fxpack" && e.path().filename().string()[0] != '_')
            packs.push_back(e.path().stem().string());
    // Without this an empty folder would let the loops below pass with nothing tested.
    ASSERT_GE(packs.size(), 6u);
    for (const auto& p : packs)
        copy_shipped_pack(p);
    qel_effectregistry& r = scan();
    EXPECT_EQ(last_report(), "noerror");
    flat_media* media = open_flat("any_20x64x64.flat");
    ASSERT_NE(media, nullptr);
    test_owner& clip = owner();
    clip.frame = 3.0f;
    const GLuint input = make_flat_input(64, 64, {100, 100, 100, 255});
    for (const auto& p : packs) {
        // An ASSERT, because the next line dereferences the result.
        ASSERT_NE(r.find(p), nullptr) << p;
        EXPECT_TRUE(r.find(p)->linked()) << p;
        // Each pack runs once from a plain texture and once from a media, the two kinds of source
        // apply() takes.
        EXPECT_NE(r.apply(nullptr, input, p, ptr(clip), 64, 64), manager->null_texture()) << p;
        EXPECT_NE(r.apply(media, 0, p, ptr(clip), 64, 64), manager->null_texture()) << p;
    }
}
}
