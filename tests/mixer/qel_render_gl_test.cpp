// The render output on the real driver: the wipe pass over track pictures the
// test makes, the final transforms, the final effect, its controls, OSC,
// its saved element and its preview replies.
#include "mixer/qel_render.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "qel_effect_fixture.h"
#include "widgets/qel_osc_dispatch.h"
#include "widgets/qel_widget.h"

#include <FreeImage.h>
#include <GL/glew.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <osc/OscReceivedElements.h>
#include <tinyxml.h>

namespace {
// Wipe modes of the test's own: fade multiplies the colour by the fader;
// left_right shows the picture left of the fader's place across the output.
// Both keep alpha, so every picture is opaque.
const char* fixture_wipes =
    "vec2 coord_fade(float v, vec2 t) { return t; }\n"
    "vec4 color_fade(float v, vec2 t, vec4 c) { return vec4(vec3(v), 1.0); }\n"
    "vec2 coord_left_right(float v, vec2 t) { return t; }\n"
    "vec4 color_left_right(float v, vec2 t, vec4 c) { return vec4(vec3(t.x < v * TCSCALE.x ? 1.0 : 0.0), 1.0); }\n";
// The position of a name here is the mode number a track carries, and the program calls coord_ and
// color_ followed by that name. The list, the functions in fixture_wipes and the enum below must
// therefore change together.
const std::vector<std::string> fixture_names = {"fade", "left_right"};
enum { fade = 0, left_right = 1 };

// A render output whose tracks are pictures the test binds.
class test_render : public qel_render {
public:
    using qel_render::qel_render;
    // Listed as texture, fader, mode. Tests change this between frames, and the next draw picks up
    // the new values through collect_track_inputs.
    std::vector<qel_wipe_input> tracks;
    // Counts the calls of update_preview, which is how a test can tell one shared preview picture
    // from one drawn per request.
    int previews_made = 0;
    void update_preview() override
    {
        ++previews_made;
        qel_render::update_preview();
    }

protected:
    // Assigns rather than appends, so a track taken out of tracks is gone in the next frame, and
    // an empty list really means an output without tracks.
    void collect_track_inputs(std::vector<qel_wipe_input>& inputs) override { inputs = tracks; }
};

// Compares channel by channel, alpha included, and the tolerance is inclusive: with the default of
// 2, 62 and 66 both match 64. Some slack is needed because mixed values rarely land on whole
// bytes, such as 0.25 * 255 = 63.75.
bool near(const std::array<int, 4>& got, const std::array<int, 4>& want, int tolerance = 2)
{
    for (int c = 0; c < 4; ++c)
        if (std::abs(got[c] - want[c]) > tolerance)
            return false;
    return true;
}

std::string text_of(const std::array<int, 4>& c)
{
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
           std::to_string(c[3]);
}

// Sets the type tag together with the one value field that belongs to it. The two must agree,
// since the tag tells a handler which field to read.
qel_osc_argument number(float f)
{
    qel_osc_argument a;
    a.type = 'f';
    a.f = f;
    return a;
}

qel_osc_argument word(const std::string& s)
{
    qel_osc_argument a;
    a.type = 's';
    a.s = s;
    return a;
}

// Fixture for one render output at a time. Its hooks call back into the fixture through this, so
// they must be taken away again before it goes; TearDown does that.
class render_output : public effect_test {
protected:
    void SetUp() override
    {
        effect_test::SetUp();
        // A skip inside the base SetUp only leaves that function, so it has to be asked for here,
        // before anything is set up that would need a driver.
        if (IsSkipped())
            return;
        // Neither side is a power of two, so the picture fills only the lower left 1280 x 720 of a
        // 2048 x 1024 texture, and mistakes in texture coordinate scaling become visible. A test
        // that wants another size sets it before it makes its textures and its frame.
        render_w = 1280;
        render_h = 720;
        // Reads osc_exists at the time of the call, so a test can take the controller away in the
        // middle by clearing the flag.
        qel_mixer_room_hooks().have_osc_controller = [this] { return osc_exists; };
        qel_mixer_room_hooks().send_osc_reply = [this](const std::string& packet) { replies.push_back(packet); };
    }
    void TearDown() override
    {
        // The output goes first, while the hooks and the base fixture are still in place. The base
        // TearDown comes last for the same reason.
        render.reset();
        qel_mixer_room_hooks().have_osc_controller = nullptr;
        qel_mixer_room_hooks().send_osc_reply = nullptr;
        g_effectregistry = nullptr;
        effect_test::TearDown();
    }
    // A second call replaces the output of the first. The new one is built before the old one is
    // destroyed, and references returned earlier dangle from then on, so tests that call this
    // twice keep only the newest reference.
    test_render& make_render(const std::string& wipes = fixture_wipes,
                             const std::vector<std::string>& names = fixture_names)
    {
        render = std::make_unique<test_render>(wipes, names);
        return *render;
    }
    // One frame pass, as the widget pass runs it, after last frame's
    // textures went back to the pool.
    test_picture frame(bool before_keystone = true)
    {
        // The counter moves on before the draw, so the output sees a new frame. Work shared within
        // a frame, such as the preview picture, is shared until the next call of this method.
        ++qel_frame_count;
        next_frame();
        render->draw();
        // With true this reads the picture before the keystone stage, with false the one after it,
        // where the partner correction also shows.
        return read_texture(render->get_output_texture(before_keystone));
    }
    // Takes the size at the time of the call, so render_w and render_h have to be set before the
    // tracks are filled.
    GLuint flat(std::array<uint8_t, 4> c) { return make_flat_input(render_w, render_h, c); }

    std::unique_ptr<test_render> render;
    bool osc_exists = true;
    // Raw OSC packets in the order they were sent; parse_reply takes them apart.
    std::vector<std::string> replies;
};

const std::array<int, 4> black = {0, 0, 0, 255};
const std::array<int, 4> white = {255, 255, 255, 255};
}

TEST_F(render_output, NothingToShowBeforeTheFirstFrame)
{
    test_render& r = make_render();
    EXPECT_FALSE(r.bind_output_texture(false));
    EXPECT_FALSE(r.bind_output_texture(true));
    // A lookup into the past is allowed before anything was drawn and gives the null texture
    // instead of a stale or undefined name.
    EXPECT_EQ(r.get_history_texture(-1), manager->null_texture());
    r.tracks = {{flat({255, 255, 255, 255}), 1.0f, fade}};
    frame();
    EXPECT_TRUE(r.bind_output_texture(false));
    EXPECT_EQ(r.get_history_texture(-3), r.get_output_texture(true)) << "no past pictures are kept yet";
}

TEST_F(render_output, FadeMixesTheTracksByTheirFaders)
{
    test_render& r = make_render();
    // The two pictures add up after each was multiplied by its fader: 255 * 0.25 = 63.75 gives red
    // 64, and 255 * 0.75 = 191.25 gives blue 191.
    r.tracks = {{flat({255, 0, 0, 255}), 0.25f, fade}, {flat({0, 0, 255, 255}), 0.75f, fade}};
    const test_picture out = frame();
    // The centre and two points one pixel in from opposite corners, so a pass that leaves out part
    // of the output fails as well.
    for (auto [x, y] : {std::pair{640, 360}, {1, 1}, {1278, 718}})
        EXPECT_TRUE(near(out.at(x, y), {64, 0, 191, 255})) << x << "," << y << ": " << text_of(out.at(x, y));
    // Without a keystone stage the keystone output is the same picture.
    const test_picture keystone = read_texture(r.get_output_texture(false));
    EXPECT_TRUE(near(keystone.at(640, 360), {64, 0, 191, 255})) << text_of(keystone.at(640, 360));
    EXPECT_EQ(last_report(), "noerror");
}

TEST_F(render_output, ALeftRightWipesEdgeSitsAtTheFaderOnANonPowerOfTwoRenderSize)
{
    test_render& r = make_render();
    // The used part is 1280 / 2048 = 0.625 of the texture, so the edge lies at 0.3 * 0.625 =
    // 0.1875 in texture coordinates, which is 384 of 2048. Without that scaling it would lie near
    // column 614, and column 388 would still be white.
    r.tracks = {{flat({255, 255, 255, 255}), 0.3f, left_right}};
    const test_picture out = frame();
    // 0.3 of 1280 is column 384, although the texture is 2048 wide.
    EXPECT_TRUE(near(out.at(380, 360), white)) << text_of(out.at(380, 360));
    EXPECT_TRUE(near(out.at(388, 360), black)) << text_of(out.at(388, 360));
    EXPECT_TRUE(near(out.at(700, 360), black)) << text_of(out.at(700, 360));
}

TEST_F(render_output, NeutralTransformsLeaveTheWipeResultPixelForPixel)
{
    test_render& r = make_render();
    r.tracks = {{make_input(render_w, render_h), 1.0f, fade}};
    const test_picture out = frame();
    int wrong = 0;
    // Samples every seventh row and fifth column and compares exactly, without near: a shift by
    // part of a pixel or a filtered copy changes the pattern and must fail. Mismatches are counted
    // so that a fault gives one message, not thousands.
    for (int y = 0; y < render_h; y += 7)
        for (int x = 0; x < render_w; x += 5)
            for (int c = 0; c < 3; ++c)
                wrong += out.at(x, y)[c] != test_pattern(x, y, c);
    EXPECT_EQ(wrong, 0);
}

TEST_F(render_output, OpacityDarkensTowardsBlackAndKeepsAlpha)
{
    test_render& r = make_render();
    r.tracks = {{flat({255, 255, 255, 255}), 1.0f, fade}};
    // White at a quarter opacity is 63.75, so 64. Alpha must stay at 255: the output gets darker,
    // not transparent.
    r.opacity_fader().set_value(0.25f);
    EXPECT_FLOAT_EQ(r.get_opacity(), 0.25f);
    const test_picture out = frame();
    EXPECT_TRUE(near(out.at(640, 360), {64, 64, 64, 255})) << text_of(out.at(640, 360));
}

TEST_F(render_output, TranslationScaleAndRotationPlaceThePicture)
{
    test_render& r = make_render();
    // White inside the middle half on both axes, black around.
    const int w = render_w, h = render_h;
    const int pw = static_cast<int>(qel_next_power_of_two(w)), ph = static_cast<int>(qel_next_power_of_two(h));
    std::vector<uint8_t> pixels(static_cast<size_t>(pw) * ph * 4, 0);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * pw + x) * 4];
            // At 1280 x 720 the square covers columns 320 to 959 and rows 180 to 539. The bounds
            // come from the render size, not the texture size, because only the lower left part of
            // the texture is the picture.
            const bool inside = x >= w / 4 && x < 3 * w / 4 && y >= h / 4 && y < 3 * h / 4;
            p[0] = p[1] = p[2] = inside ? 255 : 0;
            p[3] = 255;
        }
    const GLuint square = qel_test_texture(pw, ph, pixels.data(), false);
    inputs.push_back(square);
    r.tracks = {{square, 1.0f, fade}};

    test_picture out = frame();
    EXPECT_TRUE(near(out.at(20, 20), black)) << "unscaled, the corner is outside the square";

    // A scale of 0.2 is the neutral value, so 0.4 doubles about the centre: columns 320 to 959
    // spread over 0 to 1279, and both corners turn white.
    r.scale_fader().set_value(0.4f);  // twice the size: the square fills the output
    out = frame();
    EXPECT_TRUE(near(out.at(20, 20), white)) << text_of(out.at(20, 20));
    EXPECT_TRUE(near(out.at(1260, 700), white)) << text_of(out.at(1260, 700));

    r.scale_fader().set_value(0.2f);
    // The picture moves right by half the output, 640 columns, so the square now begins at 320 +
    // 640 = 960 and runs off the right side. Columns 900 and 1000 lie on either side of that edge.
    r.translation_x_fader().set_value(0.75f);  // the centre moves onto the right edge
    out = frame();
    EXPECT_TRUE(near(out.at(1270, 360), white)) << text_of(out.at(1270, 360));
    EXPECT_TRUE(near(out.at(600, 360), black)) << text_of(out.at(600, 360));
    EXPECT_TRUE(near(out.at(1000, 360), white)) << text_of(out.at(1000, 360));
    EXPECT_TRUE(near(out.at(900, 360), black)) << text_of(out.at(900, 360));
}

TEST_F(render_output, AQuarterTurnKeepsThePicturesShapeOnFourToThree)
{
    // Set before the textures and the output are made, because the expected columns and the 1024 x
    // 512 texture below follow from 640 x 480.
    render_w = 640;
    render_h = 480;
    test_render& r = make_render();
    // Left half red, right half blue.
    std::vector<uint8_t> pixels(1024u * 512u * 4u, 0);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * 1024 + x) * 4];
            // Channel 0 is red and channel 2 is blue. The split at column 320 is the middle of the
            // 640 used columns, not of the 1024 in the texture.
            p[x < 320 ? 0 : 2] = 255;
            p[3] = 255;
        }
    const GLuint halves = qel_test_texture(1024, 512, pixels.data(), false);
    inputs.push_back(halves);
    r.tracks = {{halves, 1.0f, fade}};
    r.rotation_fader().set_value(0.25f);
    const test_picture out = frame();
    // Turned left by 90 degrees: the left half lies at the bottom; the
    // picture, 480 high now, spans columns 80 .. 560 undistorted.
    EXPECT_TRUE(near(out.at(320, 100), {255, 0, 0, 255})) << text_of(out.at(320, 100));
    // Row 0 is the bottom row, so row 100 lies in the lower half and row 380 in the upper one,
    // with the colour change between them at row 240.
    EXPECT_TRUE(near(out.at(320, 380), {0, 0, 255, 255})) << text_of(out.at(320, 380));
    // The turned picture is 480 columns wide around the centre at 320, hence the edges at 80 and
    // 560, each checked ten columns inside and outside. A turn in plain 0 to 1 coordinates would
    // stretch it over all 640 columns and colour columns 70 and 570.
    EXPECT_TRUE(near(out.at(70, 240), black)) << text_of(out.at(70, 240));
    EXPECT_FALSE(near(out.at(90, 240), black)) << text_of(out.at(90, 240));
    EXPECT_FALSE(near(out.at(550, 240), black)) << text_of(out.at(550, 240));
    EXPECT_TRUE(near(out.at(570, 240), black)) << text_of(out.at(570, 240));
}

TEST_F(render_output, TheProgramIsRebuiltOnlyWhenAsked)
{
    test_render& r = make_render();
    r.tracks = {{flat({255, 255, 255, 255}), 0.5f, fade}};
    // A new output starts out needing a program, and the first draw builds it and clears the flag.
    // That is why other tests need no request before their first frame.
    EXPECT_TRUE(r.needs_compile());
    test_picture out = frame();
    EXPECT_FALSE(r.needs_compile());
    EXPECT_TRUE(near(out.at(640, 360), {128, 128, 128, 255}, 3)) << text_of(out.at(640, 360));

    // A fader move is a uniform; a changed mode waits for the request.
    r.tracks[0].fader = 0.3f;
    r.tracks[0].mode = left_right;
    out = frame();
    // Still the fade program with the new fader: 0.3 * 255 = 76.5. Had the new mode been taken in
    // already, column 1000 would be black, as it lies right of the edge at column 384.
    EXPECT_TRUE(near(out.at(1000, 360), {77, 77, 77, 255}, 3)) << text_of(out.at(1000, 360));
    r.raise_needs_compile();
    out = frame();
    EXPECT_TRUE(near(out.at(1000, 360), black)) << text_of(out.at(1000, 360));
    EXPECT_TRUE(near(out.at(100, 360), white)) << text_of(out.at(100, 360));
}

namespace {
// The software rasteriser with one thread of its own, the setting under
// which a read-back once showed the frame before the one just drawn. The
// driver reads it when the test's context is made.
class render_output_one_thread : public render_output {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        // The thread-checked build runs Mesa without rasteriser threads: with
        // one, Mesa's own fence hand-off is reported, which no entry can name.
        GTEST_SKIP() << "needs a rasteriser thread, which the thread-checked build leaves out";
#endif
        // Kept so that TearDown can put the variable back; the environment belongs to the whole
        // process and would otherwise reach tests that run later.
        if (const char* old = std::getenv("LP_NUM_THREADS"))
            old_threads = old;
        // Must come before the base SetUp, which makes the context: a value set after that would
        // not reach the driver.
        setenv("LP_NUM_THREADS", "1", 1);
        render_output::SetUp();
    }
    void TearDown() override
    {
        if (IsSkipped())
            return;  // nothing was set up
        // The context goes before the variable is restored, so the one-thread setting holds for as
        // long as the driver is in use.
        render_output::TearDown();
        if (old_threads.empty())
            unsetenv("LP_NUM_THREADS");
        else
            setenv("LP_NUM_THREADS", old_threads.c_str(), 1);
    }
    // An empty string stands for a variable that was not set; TearDown then removes it instead of
    // writing an empty value.
    std::string old_threads;
};
}

TEST_F(render_output_one_thread, EachReadBackShowsTheFrameJustDrawn)
{
    test_render& r = make_render();
    const GLuint light = flat({255, 255, 255, 255}), dark = flat({0, 0, 0, 255});
    // Every frame differs from the one before: by its picture, its fader,
    // its transform or its program.
    struct step {
        // What one frame is drawn with, and the colour expected at the middle of the output, pixel
        // 640, 360.
        GLuint input;
        float fader;
        float scale;
        int mode;
        std::array<int, 4> centre;
    };
    // Neighbouring steps expect different colours (white, black, grey, black, white, black), so a
    // read-back that is one frame late fails at every step after the first. A new step must differ
    // from its neighbours too.
    const step steps[] = {
        {light, 1.0f, 0.2f, fade, white},
        {dark, 1.0f, 0.2f, fade, black},
        {light, 0.5f, 0.2f, fade, {128, 128, 128, 255}},
        {light, 1.0f, 0.0f, fade, black},  // scaled to nothing
        {light, 1.0f, 0.2f, fade, white},
        {light, 0.3f, 0.2f, left_right, black},  // the edge left of the centre
    };
    int n = 0;
    for (const step& s : steps) {
        r.tracks = {{s.input, s.fader, s.mode}};
        r.scale_fader().set_value(s.scale);
        // A changed mode needs a new program. The fade steps manage without a request because the
        // first frame builds theirs and the one left_right step comes last; a fade step after it
        // would need a request of its own.
        if (s.mode != fade)
            r.raise_needs_compile();
        const test_picture out = frame();
        EXPECT_TRUE(near(out.at(640, 360), s.centre, 3)) << "frame " << n << ": " << text_of(out.at(640, 360));
        ++n;
    }
}

TEST_F(render_output, NoTracksGiveABlackPictureWithoutAReport)
{
    // The tracks stay empty, so the shader has to be built without a single input and still
    // compile and give opaque black.
    make_render();
    const test_picture out = frame();
    EXPECT_TRUE(near(out.at(640, 360), black)) << text_of(out.at(640, 360));
    EXPECT_EQ(last_report(), "noerror");
}

TEST_F(render_output, ABrokenWipeModeIsReportedAsTheRenderOutputsProgram)
{
    // The semicolon after return t is missing, so the driver refuses the program.
    test_render& r = make_render("vec2 coord_fade(float v, vec2 t) { return t }\n", {"fade"});
    r.tracks = {{flat({255, 255, 255, 255}), 1.0f, fade}};
    frame();
    const std::string report = last_report();
    // rfind with a start of 0 can match only at the very beginning, so this tests for a prefix:
    // the report must open with these words, not merely contain them.
    EXPECT_EQ(report.rfind("Qelvaroth Shader Load Error:", 0), 0u) << report;
    EXPECT_NE(report.find("in shader qel_render::compile.fxpack"), std::string::npos) << report;
    EXPECT_NE(report.find("(2)\t\tvec2 coord_fade(float v, vec2 t) { return t }\n"), std::string::npos) << report;
}

TEST_F(render_output, WithoutUsableWipeModesTheTracksStillMixByTheirFaders)
{
    // No wipe-mode file at all (already reported by the track manager), and
    // a table whose only name cannot name a function.
    for (const std::vector<std::string>& names : {std::vector<std::string>{}, std::vector<std::string>{"left right"}}) {
        // Put back for each round, so that a report left by an earlier round cannot pass for one
        // of this round.
        settings().set_string("/stability/", "lasterror", "noerror");
        test_render& r = make_render("", names);
        r.tracks = {{flat({255, 0, 0, 255}), 0.25f, 0}, {flat({0, 0, 255, 255}), 0.75f, 0}};
        const test_picture out = frame();
        EXPECT_TRUE(near(out.at(640, 360), {64, 0, 191, 255})) << names.size() << ": " << text_of(out.at(640, 360));
        const std::string report = last_report();
        EXPECT_EQ(report.find("Shader Load Error"), std::string::npos) << report;
        // Without names, mode 0 points at no entry. That is accepted silently here, because the
        // missing file has been reported elsewhere.
        if (names.empty()) {
            EXPECT_EQ(report, "noerror");
            continue;
        }
        // The space would break the function name built from it, so the track falls back to the
        // plain mix and the name is reported, with tracks counted from 1.
        EXPECT_EQ(report.rfind("Wipe mode \"left right\" of track 1", 0), 0u) << report;
        const int before = reports();
        // A second build meets the same unusable name again. The count of reports must not grow,
        // or each rebuild would repeat the message.
        r.raise_needs_compile();
        frame();
        EXPECT_EQ(reports(), before) << "said once";
    }
}

TEST_F(render_output, AFinalEffectThatCannotRunKeepsItsInput)
{
    // The name oops is declared nowhere, so the pack is found and can be chosen but does not
    // compile.
    write_pack("Broken.fxpack", "void main() { gl_FragColor = oops; }\n");
    write_pack("Invert.fxpack", "uniform sampler2D qel_tex_plus_0_qel;\nvoid main() {\n"
                                "gl_FragColor = vec4(1.0) - texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].xy);\n"
                                "gl_FragColor.a = 1.0; }\n");
    scan();
    test_render& r = make_render();
    r.tracks = {{flat({255, 255, 255, 255}), 0.25f, fade}};
    r.effect_list().set_selection_by_text("Broken");
    // Setting the selection is followed here by the notice a child gives its parent. The output
    // takes over the chosen effect when it handles that notice.
    r.on_child_changed({qel_render::report_effect, 0.0f, 0.0f, 1.0f});
    // The broken effect stays the chosen one; only its drawing is left out, and the picture passes
    // on unchanged as 64.
    ASSERT_EQ(r.get_final_effect(), "Broken");
    test_picture out = frame();
    EXPECT_TRUE(near(out.at(640, 360), {64, 64, 64, 255}, 3)) << text_of(out.at(640, 360));

    r.effect_list().set_selection_by_text("Invert");
    r.on_child_changed({qel_render::report_effect, 0.0f, 0.0f, 1.0f});
    out = frame();
    // The inverse of the 64 that comes in: 255 - 64 = 191. It also shows that a working effect
    // runs normally after one that failed.
    EXPECT_TRUE(near(out.at(640, 360), {191, 191, 191, 255}, 3)) << text_of(out.at(640, 360));
}

// The partner correction pack is written by its wizard while the program
// runs; switching the correction on reads it, without "Reload Effects".
TEST_F(render_output, SwitchingThePartnerCorrectionOnTakesInItsPackWrittenAfterTheScan)
{
    // Scanned while the correction pack does not exist yet, so the registry cannot know it when
    // the switch is turned on below.
    scan();
    test_render& r = make_render();
    r.tracks = {{flat({255, 255, 255, 255}), 0.25f, fade}};
    // Read after the keystone stage, as that is where the correction works; the picture before it
    // would look the same in every step of this test.
    test_picture out = frame(false);
    ASSERT_TRUE(near(out.at(640, 360), {64, 64, 64, 255}, 3)) << text_of(out.at(640, 360));

    write_pack("hw_Lumitrex.fxpack", "uniform sampler2D qel_tex_plus_0_qel;\nvoid main() {\n"
                                     "gl_FragColor = vec4(1.0) - texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].xy);\n"
                                     "gl_FragColor.a = 1.0; }\n");
    // The output takes notice of this setting while it draws, so the frame below is the first with
    // the correction; no notice and no rescan is given.
    settings().set_bool("/windows/lumitrex/", "open_on_start", true);
    const int before = reports();
    out = frame(false);
    EXPECT_TRUE(near(out.at(640, 360), {191, 191, 191, 255}, 3)) << text_of(out.at(640, 360));
    EXPECT_EQ(reports(), before) << last_report();
    EXPECT_TRUE(near(read_texture(r.get_output_texture(true)).at(640, 360), {64, 64, 64, 255}, 3))
        << "the correction works on the warped output only";

    // Off, the output is the picture again.
    settings().set_bool("/windows/lumitrex/", "open_on_start", false);
    out = frame(false);
    EXPECT_TRUE(near(out.at(640, 360), {64, 64, 64, 255}, 3)) << text_of(out.at(640, 360));
}

TEST_F(render_output, OscSetsTheOpacityAndTheEffectListCountsEntries)
{
    for (const char* name : {"A", "B", "C", "D", "E", "F", "sys_hidden"})
        write_pack(std::string(name) + ".fxpack", "void main() { gl_FragColor = vec4(1.0); }\n");
    const std::vector<std::string> names = scan().final_effect_names();
    // The loop below expects the entry at index 4, so a shorter list has to stop the test here
    // rather than be read past its end.
    ASSERT_GE(names.size(), 6u);
    test_render& r = make_render();

    EXPECT_TRUE(r.handle_osc_message({number(0.25f)}, ""));
    EXPECT_FLOAT_EQ(r.opacity_fader().get_value(), 0.25f);
    // A first argument equal to the message id is passed over and the number after it is the
    // value. Without that the word 7 would be taken for the command.
    EXPECT_TRUE(r.handle_osc_message({word("7"), number(0.5f)}, "7")) << "after a message id";
    EXPECT_FLOAT_EQ(r.get_opacity(), 0.5f);
    // A message without arguments sets full opacity, while an unknown word below is refused with
    // false.
    EXPECT_TRUE(r.handle_osc_message({}, ""));
    EXPECT_FLOAT_EQ(r.get_opacity(), 1.0f);
    EXPECT_FALSE(r.handle_osc_message({word("louder")}, ""));

    qel_ptr<qel_widget> list = r.find_child("effect");
    ASSERT_FALSE(list.is_null());
    // Entries count from 1 in a message, so 5 means index 4, and the fraction 0.05 has to reach
    // the same entry.
    for (float value : {5.0f, 0.05f}) {
        // Goes back to the first entry in each round; otherwise the second value would pass on the
        // selection left by the first.
        r.effect_list().set_selection(0);
        r.on_child_changed({qel_render::report_effect, 0.0f, 0.0f, 1.0f});
        EXPECT_TRUE(list->handle_osc_message({number(value)}, "")) << value;
        EXPECT_EQ(r.get_final_effect(), names[4]) << value;
    }
}

TEST_F(render_output, ResetActsOnReleaseAndSetsTheDoubleClickValues)
{
    test_render& r = make_render();
    r.scale_fader().set_value(0.9f);
    r.rotation_fader().set_value(0.3f);
    r.opacity_fader().set_value(0.1f);
    r.reset_button().set_value(1.0f);  // a press: nothing yet
    EXPECT_FLOAT_EQ(r.scale_fader().get_value(), 0.9f);
    // The reset happens at the value 0, the release. It comes in as an OSC message to the button
    // itself, so the way from the button to its parent is tested too.
    r.find_child("reset")->handle_osc_message({number(0.0f)}, "");  // a release
    EXPECT_FLOAT_EQ(r.scale_fader().get_value(), 0.2f);
    EXPECT_FLOAT_EQ(r.rotation_fader().get_value(), 0.0f);
    EXPECT_FLOAT_EQ(r.get_opacity(), 1.0f);
    r.scale_fader().set_value(0.7f);
    // The double-click value of the fader must be the one the reset sets, 0.2, so the two ways
    // back to neutral agree.
    r.scale_fader().apply_value2();
    EXPECT_FLOAT_EQ(r.scale_fader().get_value(), 0.2f);
}

TEST_F(render_output, TheKeystoneSwitchCaptionFollowsItsState)
{
    test_render& r = make_render();
    EXPECT_EQ(r.keystone_switch().get_text(), "Normal");
    qel_mouse_event release;
    release.kind = qel_mouse_release;
    // A release alone flips the switch; no press has to come before it.
    r.keystone_switch().handle_mouse_event(release);
    EXPECT_EQ(r.keystone_switch().get_text(), "Keystone");
    r.keystone_switch().handle_mouse_event(release);
    EXPECT_EQ(r.keystone_switch().get_text(), "Normal");
}

TEST_F(render_output, RenderOutputElementRoundTripsByteForByte)
{
    write_pack("Tint.fxpack", "uniform sampler2D qel_tex_plus_0_qel;\nuniform float amount;\n"
                              "void main() { gl_FragColor = texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].xy) * amount; }\n");
    scan();
    test_render& r = make_render();
    r.scale_fader().set_value(0.35f);
    r.rotation_fader().set_value(0.125f);
    r.translation_y_fader().set_value(0.6f);
    r.effect_list().set_selection_by_text("Tint");
    r.on_child_changed({qel_render::report_effect, 0.0f, 0.0f, 1.0f});
    ASSERT_EQ(r.get_final_effect(), "Tint");
    // Gives the effect a parameter value for the saved element to carry, so the comparison at the
    // end covers more than the faders.
    if (qel_ptr<qel_widget> p = r.get_effect_parameter(0); !p.is_null())
        p->set_value(0.8f);

    // The document takes ownership of the linked element, which is why it is made with new and not
    // deleted. The text is copied out before the printer goes.
    auto save = [](qel_render& from) {
        TiXmlDocument doc;
        auto* parent = new TiXmlElement("Render");
        doc.LinkEndChild(parent);
        from.save_xml(parent);
        TiXmlPrinter printer;
        doc.Accept(&printer);
        return std::string(printer.CStr());
    };
    const std::string first = save(r);
    TiXmlDocument doc;
    doc.Parse(first.c_str());
    // Belongs to doc, not to the output that wrote it, so it is still there for the second output
    // after the first is destroyed.
    const TiXmlElement* element = doc.RootElement()->FirstChildElement("RenderOutput");
    ASSERT_NE(element, nullptr) << first;
    std::vector<std::string> order;
    for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement())
        order.push_back(c->Value());
    // The order of the children is checked as well as their names, as the element is meant to stay
    // the same text from one save to the next.
    EXPECT_EQ(order, (std::vector<std::string>{"slider_opacity", "slider_scale", "slider_scaleratio",
                                                "slider_rotation", "slider_translationX", "slider_translationY",
                                                "FinalFX", "InnerWidget"}));
    EXPECT_EQ(std::string(element->FirstChildElement("FinalFX")->Attribute("name")), "Tint");

    // Read before the first output goes with it.
    const float scale = r.scale_fader().get_value();
    // Ends the life of r; from here on the test may use only values it has already read and the
    // parsed document.
    render.reset();
    test_render& fresh = make_render();
    fresh.load_xml(element, 1234);
    EXPECT_EQ(fresh.get_final_effect(), "Tint");
    EXPECT_FLOAT_EQ(fresh.scale_fader().get_value(), scale);
    // Ids differ between the two objects: compare with the id taken out.
    auto without_ids = [](std::string s) {
        // The searched text is 5 characters long, so the value begins at at + 5 and the next quote
        // closes it. For id="42" with its leading space the erased length is 8, closing quote
        // included. Other attributes stay as they are.
        for (size_t at = s.find(" id=\""); at != std::string::npos; at = s.find(" id=\"", at + 1))
            s.erase(at, s.find('"', at + 5) + 1 - at);
        return s;
    };
    EXPECT_EQ(without_ids(save(fresh)), without_ids(first));
}

TEST_F(render_output, AFreshOutputShowsSavesAndReloadsNoFinalEffect)
{
    // Packs the folder may list before the pass-through; each would paint
    // the output magenta if it ran.
    copy_shipped_pack("0-No-Effect");
    // Magenta has no green while the white track has 255, so a single one of these packs running
    // by mistake cannot pass the colour check.
    for (const char* name : {"Trails", "zoom", "Echo", "Brightness"})
        write_pack(std::string(name) + ".fxpack", "void main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }\n");
    scan();
    test_render& r = make_render();
    r.tracks = {{flat({255, 255, 255, 255}), 1.0f, fade}};
    EXPECT_EQ(r.get_final_effect(), "0-No-Effect");
    EXPECT_EQ(r.effect_list().get_text(), "0-No-Effect");
    EXPECT_TRUE(near(frame().at(640, 360), white));

    TiXmlElement parent("Render");
    r.save_xml(&parent);
    const TiXmlElement* element = parent.FirstChildElement("RenderOutput");
    ASSERT_NE(element, nullptr);
    const TiXmlElement* fx = element->FirstChildElement("FinalFX");
    ASSERT_NE(fx, nullptr);
    EXPECT_STREQ(fx->Attribute("name"), "0-No-Effect");

    // A copy with all its children, so loading reads an element that does not depend on the tree
    // it was saved into.
    const TiXmlElement copy = *element;
    render.reset();
    test_render& loaded = make_render();
    loaded.tracks = {{flat({255, 255, 255, 255}), 1.0f, fade}};
    loaded.load_xml(&copy, 1);
    EXPECT_EQ(loaded.get_final_effect(), "0-No-Effect");
    const test_picture out = frame();
    EXPECT_TRUE(near(out.at(640, 360), white)) << text_of(out.at(640, 360));
}

// A set read while the final effect's pack is missing (moved away, switched
// off) keeps naming it: the output saves the element as it was read, so the
// last set written at quit brings the effect back once its pack is there.
// Choosing an effect, or reading one that is installed, replaces it.
TEST_F(render_output, AFinalEffectThatIsNotInstalledIsSavedAsItWasRead)
{
    write_pack("Tint.fxpack", "void main() { gl_FragColor = vec4(1.0); }\n");
    scan();
    test_render& r = make_render();
    // Saves the output afresh on each call and returns just the FinalFX element as text, so it
    // shows what a set written at that moment would keep.
    const auto final_fx = [&r] {
        TiXmlElement parent("Render");
        r.save_xml(&parent);
        const TiXmlElement* fx = parent.FirstChildElement("RenderOutput")->FirstChildElement("FinalFX");
        TiXmlPrinter printer;
        fx->Accept(&printer);
        return std::string(printer.CStr());
    };
    // Loads an element holding nothing but FinalFX and returns that element as text, printed the
    // same way as in final_fx, so the two can be compared directly. The parameter is there to show
    // that the contents are kept and not just the name. Each call uses a new generation number.
    const auto read = [&r](const char* name, int generation) {
        TiXmlElement output("RenderOutput");
        TiXmlElement fx("FinalFX");
        fx.SetAttribute("name", name);
        TiXmlElement parameter("Parameter");
        parameter.SetAttribute("value", "0.25");
        fx.InsertEndChild(parameter);
        output.InsertEndChild(fx);
        r.load_xml(&output, generation);
        TiXmlPrinter printer;
        output.FirstChildElement("FinalFX")->Accept(&printer);
        return std::string(printer.CStr());
    };
    const std::string gone = read("Gone", 1);
    EXPECT_EQ(r.get_final_effect(), "0-No-Effect");
    EXPECT_EQ(final_fx(), gone);

    r.effect_list().set_selection_by_text("Tint");
    r.on_child_changed({qel_render::report_effect, 0.0f, 0.0f, 1.0f});
    EXPECT_NE(final_fx().find("name=\"Tint\""), std::string::npos) << final_fx();

    // Now two answers differ on purpose: Tint goes on running because Gone is not installed, while
    // the saved element names Gone. Code that saves must not rebuild FinalFX from the running
    // effect alone.
    read("Gone", 2);
    EXPECT_EQ(r.get_final_effect(), "Tint");
    EXPECT_EQ(final_fx(), gone);
    // Reading an installed effect drops the kept element, even though Tint was already running and
    // the effect itself does not change.
    read("Tint", 3);
    EXPECT_EQ(r.get_final_effect(), "Tint");
    EXPECT_NE(final_fx().find("name=\"Tint\""), std::string::npos) << final_fx();
}

TEST_F(render_output, LoadingKeepsTheEffectWhenFinalFXIsMissingOrNotInstalled)
{
    write_pack("Tint.fxpack", "void main() { gl_FragColor = vec4(1.0); }\n");
    scan();
    test_render& r = make_render();
    r.effect_list().set_selection_by_text("Tint");
    r.on_child_changed({qel_render::report_effect, 0.0f, 0.0f, 1.0f});
    // Has no children at all, so loading has to cope with every expected element missing, and a
    // missing FinalFX must not fall back to a default effect.
    TiXmlElement none("RenderOutput");
    r.load_xml(&none, 1);
    EXPECT_EQ(r.get_final_effect(), "Tint");
    TiXmlElement other("RenderOutput");
    auto* fx = new TiXmlElement("FinalFX");
    fx->SetAttribute("name", "NotThere");
    other.LinkEndChild(fx);
    r.load_xml(&other, 2);
    EXPECT_EQ(r.get_final_effect(), "Tint");
}

namespace {
// The contents of one reply. Strings keep their order, which matters because a message id has to
// come before the address. The size stays 0 x 0 when the picture cannot be decoded, so the size
// checks in the tests fail then.
struct parsed_reply {
    std::vector<std::string> strings;
    uint64_t time_tag = 0;
    std::string jpeg;
    int jpeg_w = 0, jpeg_h = 0;
};

parsed_reply parse_reply(const std::string& packet)
{
    parsed_reply out;
    osc::ReceivedPacket p(packet.data(), static_cast<osc::osc_bundle_element_size_t>(packet.size()));
    EXPECT_TRUE(p.IsBundle());
    osc::ReceivedBundle bundle(p);
    EXPECT_EQ(bundle.TimeTag(), 1u) << "the immediate time tag";
    EXPECT_EQ(bundle.ElementCount(), 1u);
    // The reply is a bundle around a single message, so reading the first element is enough; the
    // count is checked just above.
    osc::ReceivedMessage m(*bundle.ElementsBegin());
    EXPECT_STREQ(m.AddressPattern(), "/qel/reply");
    // Sorts the arguments by type rather than by place. Arguments of a type not listed here are
    // passed over.
    for (auto a = m.ArgumentsBegin(); a != m.ArgumentsEnd(); ++a) {
        if (a->IsString())
            out.strings.push_back(a->AsString());
        else if (a->IsTimeTag())
            out.time_tag = a->AsTimeTag();
        else if (a->IsBlob()) {
            // The blob pointer leads into the packet, so the bytes are copied into out before the
            // packet can go.
            const void* data = nullptr;
            osc::osc_bundle_element_size_t size = 0;
            a->AsBlob(data, size);
            out.jpeg.assign(static_cast<const char*>(data), size);
        }
    }
    // The stream reads straight from the string's buffer without a copy, so the string must stay
    // unchanged until the stream is closed.
    FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(out.jpeg.data()),
                                            static_cast<DWORD>(out.jpeg.size()));
    if (FIBITMAP* picture = FreeImage_LoadFromMemory(FIF_JPEG, memory)) {
        out.jpeg_w = static_cast<int>(FreeImage_GetWidth(picture));
        out.jpeg_h = static_cast<int>(FreeImage_GetHeight(picture));
        FreeImage_Unload(picture);
    }
    FreeImage_CloseMemory(memory);
    return out;
}
}

TEST_F(render_output, PreviewRepliesCarryAJpegOfTheRenderShape)
{
    render_w = 1024;
    render_h = 768;
    test_render& r = make_render();
    r.tracks = {{flat({255, 0, 0, 255}), 1.0f, fade}};
    frame();

    EXPECT_TRUE(r.handle_osc_message({word("PREVIEW")}, ""));
    ASSERT_EQ(replies.size(), 1u);
    parsed_reply reply = parse_reply(replies[0]);
    EXPECT_EQ(reply.strings, std::vector<std::string>{"/qel/render"});
    EXPECT_EQ(reply.time_tag, 1u);
    // The preview is 128 wide and its height follows the render size: 128 * 768 / 1024 = 96.
    EXPECT_EQ(reply.jpeg_w, 128);
    EXPECT_EQ(reply.jpeg_h, 96);
    EXPECT_LE(reply.jpeg.size(), 4096u);
    EXPECT_EQ(r.get_preview_width(), 128);

    // A message id comes back first, however long it is.
    const std::string id(3000, 'x');
    EXPECT_TRUE(r.handle_osc_message({word(id), word("preview")}, id));
    ASSERT_EQ(replies.size(), 2u);
    reply = parse_reply(replies[1]);
    EXPECT_EQ(reply.strings, (std::vector<std::string>{id, "/qel/render"}));
    EXPECT_EQ(reply.jpeg_w, 128);

    // A 16:9 output is not cut to the used part's 80 x 90.
    render_w = 1280;
    render_h = 720;
    frame();
    r.handle_osc_message({word("preview")}, "");
    ASSERT_EQ(replies.size(), 3u);
    reply = parse_reply(replies[2]);
    EXPECT_EQ(reply.jpeg_w, 128);
    // 128 * 720 / 1280 = 72. The 80 x 90 would come from the texture instead: 128 * 1280 / 2048 =
    // 80 and 128 * 720 / 1024 = 90.
    EXPECT_EQ(reply.jpeg_h, 72);

    osc_exists = false;
    r.handle_osc_message({word("preview")}, "");
    EXPECT_EQ(replies.size(), 3u) << "nobody to answer without an OSC controller";
}

TEST_F(render_output, PreviewRequestsShareOnePicturePerFrameNameTheirAddressAndCostNothingWithoutReplies)
{
    test_render& r = make_render();
    r.tracks = {{flat({255, 0, 0, 255}), 1.0f, fade}};
    frame();

    // With replies switched off nothing is drawn, read back or encoded.
    bool replies_on = false;
    // Captures a local variable by reference, so the hook must be cleared before the test function
    // ends; the last line does that.
    qel_mixer_room_hooks().osc_replies_on = [&] { return replies_on; };
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(r.handle_osc_message({word("preview")}, ""));
    // The request is accepted although nobody will get an answer, but the picture must not be
    // made: reading back and encoding are the costly part.
    EXPECT_EQ(r.previews_made, 0);
    EXPECT_TRUE(replies.empty());

    // Many requests in one frame make one picture and each gets its answer,
    // naming the address it was sent to (an alias included) and its id.
    replies_on = true;
    {
        // Names the address being delivered for as long as it lives, so the braces keep it to one
        // message. The third request below has no such scope and is answered under the output's
        // own address.
        const qel_osc_dispatch_scope delivering("/qel/render");
        r.handle_osc_message({word("MSGID1"), word("preview")}, "MSGID1");
    }
    {
        const qel_osc_dispatch_scope delivering("/qel/track/active/layer/active");
        r.handle_osc_message({word("preview")}, "");
    }
    r.handle_osc_message({word("preview")}, "");
    EXPECT_EQ(r.previews_made, 1);
    ASSERT_EQ(replies.size(), 3u);
    const std::vector<std::vector<std::string>> names = {
        {"MSGID1", "/qel/render"}, {"/qel/track/active/layer/active"}, {"/qel/render"}};
    for (size_t i = 0; i < replies.size(); ++i) {
        const parsed_reply reply = parse_reply(replies[i]);
        EXPECT_EQ(reply.strings, names[i]) << i;
        // The same bytes in each reply, since the picture is encoded from one shared preview and
        // only the id and the address differ.
        EXPECT_EQ(reply.jpeg, parse_reply(replies[0]).jpeg) << i;
    }

    // The next frame draws afresh.
    frame();
    r.handle_osc_message({word("preview")}, "");
    EXPECT_EQ(r.previews_made, 2);
    EXPECT_EQ(replies.size(), 4u);
    qel_mixer_room_hooks().osc_replies_on = nullptr;
}

TEST_F(render_output, PreviewTextureIsMadeOnFirstUseAndReplacedOnASizeChange)
{
    test_render& r = make_render();
    EXPECT_EQ(r.get_preview_texture(), 0u);
    r.tracks = {{flat({0, 255, 0, 255}), 1.0f, fade}};
    frame();
    r.update_preview();
    EXPECT_EQ(r.get_preview_width(), 128);
    // Square although the output is 16:9, because the whole 2048 x 1024 texture is drawn into it.
    // The picture then fills the lower left 80 x 90, and the point checked below lies within that.
    EXPECT_EQ(r.get_preview_height(), 128);
    EXPECT_TRUE(r.has_preview_texture());
    const test_picture preview = read_texture(r.get_preview_texture());
    EXPECT_EQ(preview.w, 128);
    // The whole pool texture fills the preview: the picture's lower left.
    EXPECT_TRUE(near(preview.at(10, 10), {0, 255, 0, 255})) << text_of(preview.at(10, 10));
    r.render_preview(r.get_output_texture(true), 64, 32);
    EXPECT_EQ(read_texture(r.get_preview_texture()).w, 64);
    EXPECT_EQ(r.get_preview_height(), 32);
    // Texture 0 means there is nothing to draw from, so the preview keeps its 64 x 32 texture
    // instead of being replaced by an empty 16 x 16 one.
    r.render_preview(0, 16, 16);
    EXPECT_EQ(r.get_preview_height(), 32) << "no source, no change";
}

TEST(PreviewJpeg, ANoisyPictureIsStillSentAtTheLowestQuality)
{
    std::vector<uint8_t> noise(256u * 256u * 3u);
    // A fixed seed gives the same noise on every run with the same library, so the size comparison
    // does not vary by chance.
    std::srand(7);
    for (uint8_t& b : noise)
        b = static_cast<uint8_t>(std::rand());
    const std::string jpeg = qel_previewable::preview_jpeg(noise, 256, 256, 1.0, 1.0, 100, 100);
    ASSERT_FALSE(jpeg.empty());
    // Random bytes hardly compress, so lowering the quality cannot bring this under 4096. The
    // result has to be a large picture, not an empty string; the flat picture below shows the
    // usual case.
    EXPECT_GT(jpeg.size(), 4096u) << "noise stays large even at quality 10";
    std::vector<uint8_t> flat(128u * 128u * 3u, 90);
    EXPECT_LT(qel_previewable::preview_jpeg(flat, 128, 128, 1.0, 1.0, 100, 100).size(), 4096u);
}

// --- Past pictures, luminance, screenshots ------------------------------------

TEST_F(render_output, AnEffectSamplingOneFrameBackReadsThePreviousFramesOutput)
{
    // Red: this frame; green: the red of the output one frame back.
    write_pack("Past.fxpack", "uniform sampler2D qel_tex_plus_0_qel;\n"
                              "uniform sampler2D qel_tex_render_minus_1_qel;\n"
                              "void main() {\n"
                              "  gl_FragColor = vec4(texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].xy).r,\n"
                              "                      texture2D(qel_tex_render_minus_1_qel, gl_TexCoord[0].xy).r,\n"
                              "                      0.0, 1.0);\n"
                              "}\n");
    scan();
    test_render& r = make_render();
    // The past frames are looked up through this global while the effect runs. The output belongs
    // to the fixture, so the pointer is cleared at the end of the test.
    g_render = &r;
    r.effect_list().set_selection_by_text("Past");
    r.on_child_changed({qel_render::report_effect, 0.0f, 0.0f, 1.0f});
    ASSERT_EQ(r.get_final_effect(), "Past");
    std::vector<test_picture> outputs;
    for (uint8_t red : {40, 80, 120, 160}) {
        r.tracks = {{flat({red, 0, 0, 255}), 1.0f, fade}};
        outputs.push_back(frame());
    }
    EXPECT_EQ(r.history_depth(), 2u);
    EXPECT_EQ(r.history_size(), 2u);
    // The third frame: its own red is 120, and green holds the 80 of the second frame. The first
    // two pictures are not checked, as the history is only being filled then.
    EXPECT_TRUE(near(outputs[2].at(640, 360), {120, 80, 0, 255})) << text_of(outputs[2].at(640, 360));
    EXPECT_TRUE(near(outputs[3].at(640, 360), {160, 120, 0, 255})) << text_of(outputs[3].at(640, 360));
    g_render = nullptr;
}

TEST_F(render_output, HistoryLookupsBetweenFrames)
{
    test_render& r = make_render();
    r.tracks = {{flat({10, 0, 0, 255}), 1.0f, fade}};
    frame();
    const unsigned first = r.get_output_texture(true);
    // This first lookup also raises the depth from 0 to 2, so pictures are kept from the next
    // frame on. An output that nobody asks about its past pays nothing for it.
    EXPECT_EQ(r.get_history_texture(-1), first) << "nothing kept yet: the output";
    EXPECT_EQ(r.history_depth(), 2u);
    EXPECT_EQ(r.history_size(), 0u) << "depth 0 until now: a per-frame texture, nothing copied";
    r.tracks = {{flat({20, 0, 0, 255}), 1.0f, fade}};
    frame();
    r.tracks = {{flat({30, 0, 0, 255}), 1.0f, fade}};
    frame();
    EXPECT_TRUE(near(read_texture(r.get_history_texture(-1)).at(5, 5), {20, 0, 0, 255}));
    EXPECT_TRUE(near(read_texture(r.get_history_texture(0)).at(5, 5), {30, 0, 0, 255}));
    // An offset beyond what is kept is limited to the oldest picture. With frames of red 20 and 30
    // kept, that is the one with 20.
    EXPECT_EQ(r.get_history_texture(-5), r.get_history_texture(-1)) << "two kept: the oldest";

    settings().set_int("/performance/engine/", "output_history_max", 8);
    const int before = reports();
    // Asks for more than the limit of 8, so the depth stops there and one report is made. The
    // still deeper request after it must stay silent.
    r.get_history_texture(-100);
    r.get_history_texture(-200);
    EXPECT_EQ(r.history_depth(), 8u);
    EXPECT_EQ(reports(), before + 1) << "a deeper request is reported once";
}

TEST_F(render_output, LuminanceMeasuresTheOutputsAverageColour)
{
    const struct {
        std::array<uint8_t, 4> colour;
        float luminance;
    } cases[] = {{{255, 255, 255, 255}, 1.0f}, {{0, 0, 0, 255}, 0.0f}, {{255, 0, 0, 255}, 0.299f}};
    for (const auto& c : cases) {
        // A new output for each colour, so that values averaged for the colour before cannot leak
        // into this one.
        test_render& r = make_render();
        r.tracks = {{flat(c.colour), 1.0f, fade}};
        frame();
        r.get_luminance();  // asks for a measurement in the next frame
        frame();
        float l = 0.0f;
        for (int i = 0; i < 5; ++i)  // the five averaged values
            l = r.get_luminance();
        // Pure red counts with the usual video weight of 0.299. The tolerance of 0.005 is just
        // above one step of a byte, 1 / 255 = 0.0039.
        EXPECT_NEAR(l, c.luminance, 0.005f) << int(c.colour[0]) << "," << int(c.colour[1]);
    }
}

TEST_F(render_output, AScreenshotIsThePictureOfTheOutputWindowWrittenOnce)
{
    const std::filesystem::path folder = dir.path() / "shots";
    std::filesystem::create_directories(folder);
    test_render& r = make_render();
    r.tracks = {{make_input(render_w, render_h), 1.0f, fade}};
    // The slash at the end is part of the folder setting, as the name is added directly behind it.
    r.set_screenshot_folder(folder.string() + "/");
    frame();
    // An empty name asks for one made from the time. The request is only noted here and is carried
    // out by the next frame.
    r.request_screenshot("");
    frame();
    EXPECT_FALSE(r.screenshot_requested());
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_EQ(name.rfind("qelvaroth_", 0), 0u) << name;
    // The time in the name cannot be known beforehand, so its length is compared with a sample of
    // the same form.
    EXPECT_EQ(name.size(), std::string("qelvaroth_20261213_074512_123.png").size()) << name;
    EXPECT_EQ(r.last_screenshot(), files[0].string());

    FIBITMAP* shot = FreeImage_Load(FIF_PNG, files[0].c_str());
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(static_cast<int>(FreeImage_GetWidth(shot)), render_w);
    EXPECT_EQ(static_cast<int>(FreeImage_GetHeight(shot)), render_h);
    const test_picture shown = read_texture(r.get_output_texture(false));
    int wrong = 0;
    for (int y = 0; y < render_h; y += 11)
        for (int x = 0; x < render_w; x += 13) {
            RGBQUAD p;
            // FreeImage counts rows from the bottom, as the texture does, so the same x and y name
            // the same pixel in both and a picture saved upside down fails.
            FreeImage_GetPixelColor(shot, static_cast<unsigned>(x), static_cast<unsigned>(y), &p);
            const std::array<int, 4> want = shown.at(x, y);
            wrong += p.rgbRed != want[0] || p.rgbGreen != want[1] || p.rgbBlue != want[2];
        }
    FreeImage_Unload(shot);
    EXPECT_EQ(wrong, 0);
    frame();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "one request, one picture";
}

TEST_F(render_output, AScreenshotThatCannotBeWrittenIsReportedOnceAndNothingIsOverwritten)
{
    const std::filesystem::path folder = dir.path() / "shots";
    std::filesystem::create_directories(folder);
    qel_write_text_file(folder / "taken.png", "keep me");
    // The link points at a file that does not exist. Writing through it would create that file
    // outside the folder, which the last check of the test looks for.
    std::filesystem::create_symlink(dir.path() / "elsewhere.png", folder / "link.png");
    const struct {
        std::string folder, name;
    } cases[] = {
        {(dir.path() / "missing").string() + "/", ""},
        {folder.string() + "/", "taken.png"},
        {folder.string() + "/", "link.png"},
    };
    test_render& r = make_render();
    r.tracks = {{flat({255, 255, 255, 255}), 1.0f, fade}};
    for (const auto& c : cases) {
        r.set_screenshot_folder(c.folder);
        const int before = reports();
        r.request_screenshot(c.name);
        // Three frames after a single request: a failed request has to be dropped, as trying again
        // in each frame would add a report every time.
        frame();
        frame();
        frame();
        EXPECT_EQ(reports(), before + 1) << c.folder << c.name;
        EXPECT_NE(last_report().find("screenshot: cannot write"), std::string::npos) << last_report();
        EXPECT_FALSE(r.screenshot_requested());
    }
    EXPECT_EQ(qel_read_text_file(folder / "taken.png"), "keep me");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere.png")) << "a link is not followed";
}
