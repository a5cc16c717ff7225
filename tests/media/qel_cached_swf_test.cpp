// Flash media on the software rasteriser, with SWF files the tests write:
// what open reports and refuses, the picture read back from the texture, the
// frame a render shows for long and short movies, the mouse, and the GL
// state a render in the middle of an effect pass gives back.
#include "media/qel_cached_swf.h"
#include "media/qel_media_globals.h"
#include "platform/qel_swf_movie.h"
#include "support/qel_test_media.h"
#include "support/qel_test_swf.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace {

// Fixture for Flash tests. Movies are written to the test's folder and opened through the manager,
// so the manager's own reports and path list can be checked as well.
class FlashMedia : public media_report_test {
protected:
    void SetUp() override
    {
        media_report_test::SetUp();
        if (IsSkipped())
            return;
        // Handler 1 is needed for a movie to open: with 0 the manager refuses it, as the table of
        // refusals shows.
        settings().set_int("/media/swf/", "handler", 1);
        qel_frame_count = 1;
    }
    void TearDown() override
    {
        // The frame counter is a global, so it is put back to keep one test's frames out of the
        // next.
        qel_frame_count = 0;
        media_report_test::TearDown();
    }
    std::string path(const std::string& name) const { return (dir.path() / name).string(); }
    // Returns null both when the manager refuses the file and when it opens as another kind of
    // media, so callers check the pointer first.
    qel_cached_swf* open(const std::string& name, const qel_test_swf& swf)
    {
        swf.write(dir.path() / name);
        return dynamic_cast<qel_cached_swf*>(manager->open_media(path(name)));
    }
    // The frame is a copy on purpose: getTexture overwrites it with the texture name, and callers
    // can pass the same clip frame to several movies.
    unsigned texture_of(qel_cached_media* m, int frame)
    {
        m->getTexture(frame, nullptr, 0);
        return static_cast<unsigned>(frame);
    }
    // Whether every pixel of the w x h picture is the colour.
    ::testing::AssertionResult all_of(unsigned texture, int w, int h, uint8_t r, uint8_t g, uint8_t b)
    {
        const auto bgra = qel_read_texture_bgra(texture, w, h);
        // The size is checked first, as the loop below reads four bytes at a time and relies on a
        // full picture.
        if (bgra.size() != static_cast<size_t>(w) * h * 4)
            return ::testing::AssertionFailure() << "read " << bgra.size() << " bytes";
        // Stops at the first wrong pixel and names it by its index from the start: byte 2200 is
        // pixel 550, the first of the second row in a picture 550 wide.
        for (size_t i = 0; i < bgra.size(); i += 4)
            if (bgra[i] != b || bgra[i + 1] != g || bgra[i + 2] != r || bgra[i + 3] != 255)
                return ::testing::AssertionFailure()
                       << "pixel " << i / 4 << " is " << int(bgra[i + 2]) << "," << int(bgra[i + 1]) << ","
                       << int(bgra[i]) << "," << int(bgra[i + 3]);
        return ::testing::AssertionSuccess();
    }
};

TEST_F(FlashMedia, OpenReportsTheHeadersSizeAndFrameTime)
{
    // The plain file comes first and the compressed one second, which the count of paths at the
    // end of the loop relies on.
    for (bool compressed : {false, true}) {
        qel_test_swf s;
        s.compressed = compressed;
        s.frame_count = 5;
        s.frames_of(0, 0, 0);
        qel_cached_swf* m = open(compressed ? "c.swf" : "f.swf", s);
        ASSERT_NE(m, nullptr) << compressed;
        EXPECT_EQ(m->getKind(), 5);
        EXPECT_EQ(m->width, 550u);
        EXPECT_EQ(m->height, 400u);
        EXPECT_EQ(m->frame_count, 5u);
        // 1000 ms / 12 frames per second, rounded to the nearest float. The comparison is exact,
        // so the value must be computed in a way that gives this same float.
        EXPECT_EQ(m->ms_per_frame, 83.333336f);
        EXPECT_FALSE(m->has_alpha);
        EXPECT_EQ(manager->flash_paths().size(), compressed ? 2u : 1u);
    }
    EXPECT_EQ(last_report(), "noerror");
}

TEST_F(FlashMedia, RefusalsSayWhatTheyShould)
{
    qel_test_swf good;
    good.frames_of(0, 0, 0);
    qel_test_swf no_rate = good;
    no_rate.rate_8_8 = 0;
    // The copy brought the tags of the good movie along, so they are removed before the frames are
    // written again.
    no_rate.tags.clear();
    no_rate.frames_of(0, 0, 0);
    auto short_file = good.bytes();
    // An SWF file starts with 8 bytes of signature, version and length; 6 bytes end inside the
    // length.
    short_file.resize(6);
    struct row {
        const char* name;
        std::vector<uint8_t> bytes;
        int handler;
        bool open_setting;
        std::string report;  // after "not opening <path> "
        std::string first_report;
    };
    const row rows[] = {
        {"handler0.swf", good.bytes(), 0, true, "", ""},
        {"closed.swf", good.bytes(), 1, false, "", ""},
        {"short.swf", short_file, 1, true, "/ the file is shorter than an SWF header", "flash error: can't get info"},
        {"rate0.swf", no_rate.bytes(), 1, true, "/ flash error: the movie's frame rate is 0", ""},
    };
    for (const row& r : rows) {
        settings().set_int("/media/swf/", "handler", r.handler);
        settings().set_bool("/media/swf/", "open", r.open_setting);
        // Both error counts start from 0 for each row, so that reports() counts only what this one
        // open caused.
        settings().set_int("/stability/", "allerrcount", 0);
        settings().set_int("/stability/", "lasterrcount", 0);
        qel_write_bytes(dir.path() / r.name, r.bytes);
        EXPECT_EQ(manager->open_media(path(r.name)), nullptr) << r.name;
        // A row with an empty report still expects the space after the path, because the message
        // ends there.
        EXPECT_EQ(last_report(), "not opening " + path(r.name) + " " + r.report) << r.name;
        // A first_report stands for a second message, sent before the manager's own, and only its
        // presence is used here. Its wording is checked in UnreadableHeaderIsReportedAtOnce.
        EXPECT_EQ(reports(), r.first_report.empty() ? 1 : 2) << r.name;
    }
    EXPECT_TRUE(manager->flash_paths().empty());
}

TEST_F(FlashMedia, UnreadableHeaderIsReportedAtOnce)
{
    // Signature, version 9 and a length of 30, low byte first, and then the file ends: 8 bytes
    // that pass as a start but hold no frame size.
    qel_write_bytes(dir.path() / "x.swf", {'F', 'W', 'S', 9, 30, 0, 0, 0});
    // Opened without the manager, whose "not opening" message would otherwise replace the one
    // checked here as the last report.
    qel_cached_swf media;
    EXPECT_FALSE(media.open(path("x.swf")));
    EXPECT_EQ(last_report(), "flash error: can't get info");
    EXPECT_EQ(media.error, "the header ends before the frame size");
}

TEST_F(FlashMedia, TextureShowsTheBackgroundOfTheFrameShown)
{
    // 300 frames: red up to frame 149, then blue; the clip's frame decides.
    qel_test_swf s;
    s.frame_count = 300;
    s.background(200, 30, 10);
    for (int i = 0; i < 150; ++i)
        s.show_frame();
    // A background holds for the frames shown after it, so frames 0 to 149 are red and 150 to 299
    // blue.
    s.background(5, 40, 220);
    for (int i = 150; i < 300; ++i)
        s.show_frame();
    s.end();
    qel_cached_swf* m = open("colours.swf", s);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->undrawn(), "");
    const unsigned first = texture_of(m, 20);
    ASSERT_NE(first, manager->null_texture());
    EXPECT_TRUE(all_of(first, 550, 400, 200, 30, 10));
    // Asked again in the same frame: the same texture, not rendered again
    // (the clip's frame of a second caller does not count).
    EXPECT_EQ(texture_of(m, 200), first);
    // Still 20 although 200 was asked for: within one program frame the first caller decides which
    // picture is shown.
    EXPECT_EQ(m->movie_instance()->current_frame(), 20);

    // A new program frame takes both steps: the counter moves on and the manager does its update.
    // Only then does the next request render frame 200.
    ++qel_frame_count;
    manager->per_frame_update();
    const unsigned second = texture_of(m, 200);
    EXPECT_EQ(m->movie_instance()->current_frame(), 200);
    EXPECT_TRUE(all_of(second, 550, 400, 5, 40, 220));
    EXPECT_EQ(last_report(), "noerror");
}

TEST_F(FlashMedia, LongMoviesFollowTheClipShortOnesRunOnTheirOwn)
{
    // The limit separates the two kinds of movie: 300 frames are above it and follow the clip,
    // while exactly 10 still run on their own.
    settings().set_int("/media/swf/", "ASlimit", 10);
    qel_test_swf long_movie;
    long_movie.frame_count = 300;
    long_movie.frames_of(1, 1, 1);
    qel_test_swf short_movie;
    short_movie.frame_count = 10;
    short_movie.frames_of(1, 1, 1);
    qel_cached_swf* follows = open("long.swf", long_movie);
    qel_cached_swf* own = open("short.swf", short_movie);
    ASSERT_TRUE(follows && own);

    // The movies' clocks start at their first render, not at the program's.
    qel_clock_ms = 100000;
    int clip_frame = 7;
    // 12 frames per second, 250 ms per render: 3 frames a render; passing
    // the last frame restarts the movie.
    const int own_frames[] = {0, 3, 6, 9, 0, 3};
    // The clip frames are 7, 80, 11, 108, 207 and 30, so the second render expects 80 + 3 = 83.
    // The short movie would reach 12 at the fifth render, past its last frame 9, and starts again
    // at 0.
    for (int render = 0; render < 6; ++render) {
        texture_of(follows, clip_frame);
        texture_of(own, clip_frame);
        // The clip's frame, then the time since the last render (none at the
        // first).
        EXPECT_EQ(follows->movie_instance()->current_frame(), clip_frame + (render ? 3 : 0)) << render;
        EXPECT_EQ(own->movie_instance()->current_frame(), own_frames[render]) << render;
        clip_frame = (clip_frame * 7 + 31) % 290;  // never past the end, which would restart
        ++qel_frame_count;
        // A quarter of a second at 83.33 ms a frame is 3 frames, the step that both expectations
        // are built on.
        qel_clock_ms += 250;
        manager->per_frame_update();
    }
}

TEST_F(FlashMedia, MouseReachesTheMovieInPixelsOfItsPicture)
{
    qel_test_swf s;
    s.frames_of(0, 0, 0);
    qel_cached_swf* m = open("mouse.swf", s);
    ASSERT_NE(m, nullptr);
    // The rows run on one movie and build on each other: position and buttons carry over, so their
    // order matters.
    qel_swf_movie& movie = *m->movie_instance();
    struct row { float x, y; int kind; int px, py, buttons; };
    for (row r : {row{0.0f, 1.0f, 0, 0, 0, 1}, row{0.0f, 1.0f, 1, 0, 0, 0}, row{0.5f, 0.25f, -1, 275, 300, 0},
                  row{0.999f, 0.0f, 0, 549, 400, 1}, row{0.1f, 0.1f, 3, 549, 400, 1},  // leaving: ignored
                  row{0.2f, 0.5f, 2, 110, 200, 0}}) {
        // x is scaled by 550 and y is turned over, since it counts from the bottom: (0.5, 0.25)
        // gives 275 and (1 - 0.25) x 400 = 300. At y = 0 the result is 400, one past the last row.
        // Kind 0 presses, 1 releases, -1 only moves, and 3 changes nothing, so its row repeats the
        // values before it.
        m->mouseInput(r.x, r.y, r.kind);
        EXPECT_EQ(movie.mouse_x(), r.px) << r.x << "," << r.y << " kind " << r.kind;
        EXPECT_EQ(movie.mouse_y(), r.py) << r.x << "," << r.y << " kind " << r.kind;
        EXPECT_EQ(movie.mouse_buttons(), r.buttons) << r.x << "," << r.y << " kind " << r.kind;
    }
}

TEST_F(FlashMedia, RenderInsideAnEffectPassGivesItsStateBack)
{
    qel_test_swf s;
    s.frames_of(0, 255, 0);
    qel_cached_swf* m = open("pass.swf", s);
    ASSERT_NE(m, nullptr);

    // An effect pass as the registry sets one up: its own framebuffer with
    // a target, a viewport, a program in use, a matrix and clear colour.
    GLuint fbo = 0, target = 0;
    glGenFramebuffers(1, &fbo);
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    // Storage without contents is enough: the target only has to exist for the framebuffer to be
    // complete.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    // Values that no default would give, so a render that set the viewport to some standard size
    // instead of restoring it would be noticed.
    glViewport(3, 4, 20, 21);
    const GLuint program = glCreateProgram();
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    // Paints white. If this program stayed in use during the render, the movie's picture would not
    // come out green.
    const char* source = "void main() { gl_FragColor = vec4(1.0); }";
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    glLinkProgram(program);
    glUseProgram(program);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2, 2, -2, 2, -1, 1);
    // Switched away from the projection, so that a render which leaves another matrix mode behind
    // is caught.
    glMatrixMode(GL_MODELVIEW);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);

    // The render happens inside this call, with the pass's state set up above still active.
    const unsigned texture = texture_of(m, 0);
    // The starting values differ from the expected ones, so a query that writes nothing cannot
    // pass by chance.
    GLint bound = -1, used = -1, viewport[4] = {}, mode = 0, draw = 0;
    GLfloat clear[4] = {}, projection[16] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    glGetIntegerv(GL_CURRENT_PROGRAM, &used);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glGetIntegerv(GL_DRAW_BUFFER, &draw);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_EQ(bound, static_cast<GLint>(fbo));
    EXPECT_EQ(used, static_cast<GLint>(program));
    // The parentheses are needed because the macro would otherwise take the commas inside the
    // braces as separators between its arguments.
    EXPECT_EQ((std::array<GLint, 4>{viewport[0], viewport[1], viewport[2], viewport[3]}),
              (std::array<GLint, 4>{3, 4, 20, 21}));
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_EQ(draw, GL_COLOR_ATTACHMENT0);
    EXPECT_FLOAT_EQ(clear[2], 0.75f);
    // glOrtho puts 2 / (right - left) in the first element: 2 / 4 = 0.5.
    EXPECT_FLOAT_EQ(projection[0], 0.5f);
    // GL keeps an error until it is read, so this also covers the set-up and the queries above.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Program and framebuffer are released before the picture is read back, so the pass's state
    // cannot affect the reading.
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_TRUE(all_of(texture, 550, 400, 0, 255, 0));
    glDeleteProgram(program);
    glDeleteShader(shader);
    glDeleteTextures(1, &target);
    glDeleteFramebuffers(1, &fbo);
}

}  // namespace
