// The shared drawing helpers read back from a GL context, and the colour
// state.
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "support/qel_test_gl.h"
#include "core/qel_rect.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <tinyxml.h>
#include <thread>
#include <wx/debug.h>

namespace {
// Each test runs on a new fixture object and so on a new context, which means GL state left over
// from one test cannot reach the next. That does not hold for program globals such as
// qel_clock_ms, which SetUp leaves alone; a test that depends on one sets it itself.
class GLHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEL_REQUIRE_DISPLAY();
        gl = std::make_unique<qel_test_gl>(100, 100);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit equals one pixel in the 100 x 100 context, with y pointing up as in the
        // read-back. The tests can therefore use the same numbers for drawing and for pixel
        // positions.
        glOrtho(0, 100, 0, 100, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // A 1x1 texture of one colour.
    GLuint solid_texture(uint8_t r, uint8_t g, uint8_t b)
    {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        const uint8_t px[4] = {r, g, b, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        // Nearest filtering returns the single texel unblended, so the tests can compare pixels
        // with exactly 255 or 0.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return t;
    }
    std::array<float, 4> gl_colour()
    {
        std::array<float, 4> c{};
        glGetFloatv(GL_CURRENT_COLOR, c.data());
        return c;
    }
    std::unique_ptr<qel_test_gl> gl;
};
}

TEST_F(GLHelpers, TexturedRectShowsTheTextureInsideADarkOutline)
{
    GLuint t = solid_texture(255, 0, 0);
    qel_draw_textured_rect(20, 20, 80, 80, 1, 1, t);
    glFinish();
    auto inside = gl->pixel(50, 50);
    EXPECT_EQ(inside[0], 255);
    EXPECT_EQ(inside[1], 0);
    EXPECT_EQ(gl->pixel(10, 10)[0], 0);
    // The outline is drawn in the dark grey, which stays the current colour.
    EXPECT_FLOAT_EQ(qel_current_color().r, qel_col_dark.r);
    double m[16];
    // OpenGL hands matrices over column by column, so element 14 is the z translation.
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    EXPECT_NEAR(m[14], 0.0, 1e-6);  // net translation undone
    glDeleteTextures(1, &t);
}

TEST_F(GLHelpers, FittedPreviewKeepsTheOutputAspectCentred)
{
    // A 400 x 300 render size: a landscape picture fills the square box's
    // width, centred vertically.
    GLuint t = solid_texture(0, 255, 0);
    // The expected height is 100 * 300 / 400 = 75, which leaves (100 - 75) / 2 = 12.5 units free
    // below and above. The picture spans y 12.5 to 87.5: 15 lies inside it, 8 and 92 outside.
    qel_draw_fitted_preview(t, 0, 1, 1, qel_rect(0, 0, 100, 100), 400, 300);
    glFinish();
    EXPECT_EQ(gl->pixel(50, 50)[1], 255);
    EXPECT_EQ(gl->pixel(50, 15)[1], 255);
    EXPECT_EQ(gl->pixel(50, 8)[1], 0);   // below the 75-unit-high picture
    EXPECT_EQ(gl->pixel(50, 92)[1], 0);  // above it
    glDeleteTextures(1, &t);
}

TEST_F(GLHelpers, ScissorIntersectionAndRestore)
{
    glEnable(GL_SCISSOR_TEST);
    glScissor(10, 10, 30, 30);
    qel_saved_scissor saved;
    // The box in force ends at x = 40 and the new one starts at 60, so a plain subtraction would
    // give a width of -20. glScissor rejects negative sizes and keeps the old box, so the helper
    // has to arrive at an empty one instead.
    qel_save_scissor_intersect(saved, qel_rect(60, 60, 90, 90));  // outside the box
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[2], 0);
    EXPECT_EQ(box[3], 0);
    qel_restore_scissor(saved);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 10);
    EXPECT_EQ(box[2], 30);

    glDisable(GL_SCISSOR_TEST);
    qel_saved_scissor off;
    // With the test disabled, the box left in GL must not take part: intersecting with it would
    // start at x = 10, not 5. The left edge 5.7 is cut to 5, and the width is cut from 20 - 5.7 =
    // 14.3 to 14.
    qel_save_scissor_intersect(off, qel_rect(5.7f, 6, 20, 30));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 5);
    EXPECT_EQ(box[2], 14);
    qel_restore_scissor(off);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

TEST_F(GLHelpers, PointCircleMarksTheCentreAndTheRing)
{
    glTranslatef(50, 50, 0);
    qel_set_color(qel_col_yellow);
    // The circle is drawn around the origin, which the translation has put at (50, 50). With
    // radius 30 the top of the ring is at y = 80.
    qel_draw_point_circle(30, 32);
    glFinish();
    auto centre = gl->pixel(50, 50);
    EXPECT_EQ(centre[0], 0);  // the black inner point
    auto ring = gl->pixel(50, 80);
    // A threshold instead of 255 lets a ring pixel that is partly blended with the black
    // background pass.
    EXPECT_GT(ring[0], 100);
    EXPECT_GT(ring[1], 100);
    EXPECT_FLOAT_EQ(qel_current_color().g, qel_col_yellow.g);  // the colour is restored
}

TEST_F(GLHelpers, FullscreenQuadCoversTheViewport)
{
    // With both matrices at identity, vertex coordinates are clip coordinates, and the quad has to
    // reach from -1 to 1 to touch both corners read below.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    GLuint t = solid_texture(0, 0, 255);
    glEnable(GL_TEXTURE_2D);
    // The default texture environment multiplies the texel by the current colour, so white leaves
    // the blue unchanged.
    glColor4f(1, 1, 1, 1);
    qel_draw_fullscreen_quad(1, 1, 1);
    glDisable(GL_TEXTURE_2D);
    glFinish();
    EXPECT_EQ(gl->pixel(0, 0)[2], 255);
    EXPECT_EQ(gl->pixel(99, 99)[2], 255);
    glDeleteTextures(1, &t);
}

TEST_F(GLHelpers, GlStatePushAndPopBalanceTheStacks)
{
    GLint proj_before = 0, model_before = 0, attrib_before = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &proj_before);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &model_before);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attrib_before);
    qel_saved_gl_buffers saved;
    qel_push_gl_state(saved);
    GLint mode = 0;
    // The push leaves the texture matrix selected. Code that runs after it must choose its own
    // matrix mode before it loads or multiplies a matrix.
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_TEXTURE);
    qel_pop_gl_state(saved);
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);  // the attributes bring back the mode of the push
    GLint proj = 0, model = 0, attrib = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &proj);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &model);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attrib);
    EXPECT_EQ(proj, proj_before);
    EXPECT_EQ(model, model_before);
    EXPECT_EQ(attrib, attrib_before);

    // After this pair the highlight colour is current, both in the program's record and in GL, so
    // a caller that wants another colour must set it afterwards.
    qel_scoped_attrib_push();
    qel_scoped_attrib_pop();
    EXPECT_FLOAT_EQ(qel_current_color().r, qel_col_highlight.r);
    EXPECT_FLOAT_EQ(gl_colour()[0], qel_col_highlight.r);
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
}

TEST_F(GLHelpers, CapabilityScopesRestoreTheStateTheyFound)
{
    struct row {
        GLenum capability;
        bool before;
        bool inside;
    };
    for (const row r : {row{GL_DEPTH_TEST, false, false}, row{GL_DEPTH_TEST, false, true},
                        row{GL_DEPTH_TEST, true, false}, row{GL_DEPTH_TEST, true, true},
                        row{GL_TEXTURE_2D, false, true}, row{GL_BLEND, true, false}}) {
        // Every row sets its own starting state, because the row before may have left the
        // capability either way.
        if (r.before)
            glEnable(r.capability);
        else
            glDisable(r.capability);
        {
            qel_gl_capability_scope scope(r.capability, r.inside);
            EXPECT_EQ(glIsEnabled(r.capability) == GL_TRUE, r.inside) << r.capability;
            {
                // Nested scopes unwind to the outer one's state.
                qel_gl_capability_scope inner(r.capability, !r.inside);
            }
            EXPECT_EQ(glIsEnabled(r.capability) == GL_TRUE, r.inside) << r.capability;
        }
        EXPECT_EQ(glIsEnabled(r.capability) == GL_TRUE, r.before)
            << r.capability << " was " << r.before << ", set " << r.inside;
    }
}

TEST_F(GLHelpers, ColourStateAndBlinking)
{
    qel_set_color(qel_col_text);
    EXPECT_FLOAT_EQ(gl_colour()[0], 0.95f);
    // Blinking sends a pulsed colour but keeps the current colour record.
    qel_clock_ms = 0;
    qel_set_blinking_color(qel_col_light);
    // At clock 0 the offset is -0.15, so GL receives a red of 0.75 - 0.15 = 0.60 while the record
    // still holds the text colour's 0.95.
    EXPECT_NEAR(gl_colour()[0], 0.75f - 0.15f, 1e-5);
    EXPECT_FLOAT_EQ(qel_current_color().r, 0.95f);
    struct row { int clock; float offset; };
    // The offset rises by 0.3 over the first second: at 999 ms it is -0.15 + 0.3 * 0.999 = 0.1497.
    // At 1500 ms it is at the midpoint again, as at 500.
    for (row r : {row{500, 0.0f}, row{0, -0.15f}, row{999, 0.1497f}, row{1500, 0.0f}})
        EXPECT_NEAR(qel_blink_offset(r.clock), r.offset, 1e-6) << r.clock;
}

namespace {
// The toolkit takes the assert handler as a plain function pointer, which cannot capture a local,
// so the count lives at namespace scope.
int assert_count = 0;
void count_assert(const wxString&, int, const wxString&, const wxString&, const wxString&)
{
    ++assert_count;
}
}

TEST(GLContextOwner, OnlyTheMainThreadMayMakeTheMainContextCurrent)
{
    EXPECT_TRUE(qel_is_main_thread());
    auto previous = wxSetAssertHandler(count_assert);
    // Both flags start as true, so the false expected below can only come from the worker.
    bool made_current = true;
    bool main_there = true;
    std::thread worker([&] {
        main_there = qel_is_main_thread();
        made_current = qel_gl_make_current();
    });
    worker.join();
    // Put back only after the join, so that the worker's assert still reaches the counter.
    wxSetAssertHandler(previous);
    EXPECT_FALSE(main_there);
    EXPECT_FALSE(made_current);
    EXPECT_EQ(qel_gl_nesting(), 0);  // a refused call counts nothing
    EXPECT_EQ(assert_count, 1);
}
