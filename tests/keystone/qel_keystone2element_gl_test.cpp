// Warp elements drawn into a framebuffer object with the 0..1 projection the
// stage uses, read back: the default element shows its source unchanged, a
// moved corner bends the edge, and soft edges darken towards their edge
// with the ramp built from the curve.
#include "qel_keystone_fixture.h"

#include "core/qel_gl.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "platform/qel_framebuffer.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_toolkit.h"
#include "widgets/qel_splinecontrol.h"

#include <tinyxml.h>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {
// Fixture for drawing tests. Elements created in a test body are locals, so they release their
// textures while the GL context held here still exists; the context only goes in TearDown.
class ElementDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEL_REQUIRE_DISPLAY();
        gl = std::make_unique<qel_test_gl>(64, 64);
        // Ctrl counts as released in every drawing test, so the result doesn't depend on the real
        // keyboard.
        qel_ctrl_query = [] { return false; };
    }
    void TearDown() override
    {
        qel_ctrl_query = nullptr;
        // TearDown also runs when SetUp ended early; resetting an empty pointer does nothing, so
        // no check is needed.
        gl.reset();
    }

    // Draws into a w x h target cleared to the colour; BGRA bytes back,
    // bottom row first.
    std::vector<uint8_t> draw_into(int w, int h, float clear, const std::function<void()>& body)
    {
        const unsigned target =
            qel_test_texture(w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 0).data(), false);
        {
            // The inner scope ends the framebuffer object before its texture is read back and
            // deleted.
            qel_framebuffer fbo;
            fbo.attach_texture(GL_COLOR_ATTACHMENT0, target);
            fbo.bind();
            glViewport(0, 0, w, h);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            // Maps the unit square onto the whole target with the origin at the lower left, so x =
            // 0.25 falls at a quarter of the width whatever size the caller chose.
            glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glClearColor(clear, clear, clear, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            body();
            glFinish();
            // The body may leave texturing and blending on. Both go off here so that a second call
            // in the same test starts from the same state.
            glDisable(GL_TEXTURE_2D);
            glDisable(GL_BLEND);
            qel_framebuffer::disable();
        }
        std::vector<uint8_t> out = qel_read_texture_bgra(target, w, h);
        GLuint t = target;
        glDeleteTextures(1, &t);
        return out;
    }
    // Returns the four bytes of pixel x, y in a tightly packed image w pixels wide. For w = 200, x
    // = 3, y = 2 the offset is (2 * 200 + 3) * 4 = 1612. The pointer is valid only as long as img
    // lives, and x and y are not range checked.
    static const uint8_t* at(const std::vector<uint8_t>& img, int w, int x, int y)
    {
        return &img[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
    }

    registry_fixture registry;
    std::unique_ptr<qel_test_gl> gl;
};
}  // namespace

TEST_F(ElementDraw, DefaultElementReproducesTheSourcePixelForPixel)
{
    // The render texture is a power-of-two texture whose lower-left
    // 200 x 100 pixels hold the picture.
    render_size_scope size(200, 100);
    std::vector<uint8_t> picture(256u * 128u * 4u);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t* p = &picture[(static_cast<size_t>(y) * 256 + static_cast<size_t>(x)) * 4];
            // The bytes wrap at 256: x = 100, y = 0 gives 700, stored as 188. Neighbouring columns
            // differ by 7 here, so a picture shifted by one pixel can't pass as equal.
            p[0] = static_cast<uint8_t>(x * 7 + y * 3);
            p[1] = static_cast<uint8_t>(x ^ y);
            p[2] = static_cast<uint8_t>((x / 4 + y / 4) % 2 ? 255 : 0);
            p[3] = 255;
        }
    const unsigned source = qel_test_texture(256, 128, picture.data(), false);
    // The default element is one quad; a 3 x 3 grid of the same area goes
    // through the evaluators.
    for (int n : {2, 3}) {
        SCOPED_TRACE(n);
        auto e = make_element(n, 10);
        EXPECT_EQ(e->is_affine_quad(), n == 2);
        const std::vector<uint8_t> got = draw_into(200, 100, 0.0f, [&] {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, source);
            e->render();
        });
        int wrong = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                const uint8_t* g = at(got, 200, x, y);
                const uint8_t* p = &picture[(static_cast<size_t>(y) * 256 + static_cast<size_t>(x)) * 4];
                // The source bytes were laid out red first while the readback is blue first, so
                // bytes 0 and 2 are compared crosswise.
                if (g[2] != p[0] || g[1] != p[1] || g[0] != p[2]) {
                    // Only the first four wrong pixels are named; the rest are just counted, which
                    // keeps a fully wrong picture from printing 20000 failures.
                    if (++wrong < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y;
                }
            }
        EXPECT_EQ(wrong, 0);
    }
    GLuint t = source;
    glDeleteTextures(1, &t);
}

TEST_F(ElementDraw, MovedCornerBendsTheRightEdge)
{
    render_size_scope size(256, 256);
    const unsigned white = qel_test_texture(256, 256, std::vector<uint8_t>(256u * 256u * 4u, 255).data(), false);
    auto e = make_element(2, 10);
    // Column 1, row 1 is the top right corner of the 2 x 2 grid. The position is given in the 0..1
    // coordinates of the projection, so the right edge now runs from x = 1 at the bottom to x =
    // 0.75 at the top.
    e->pivot_at(1, 1)->set_position(0.75, 1.0);
    EXPECT_FALSE(e->is_affine_quad());
    const std::vector<uint8_t> got = draw_into(256, 256, 0.0f, [&] {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, white);
        e->render();
    });
    for (int row : {32, 128, 224}) {
        const double v = (row + 0.5) / 256.0;
        // The edge is taken at the centre of the pixel row. Row 128 gives v = 128.5 / 256 = 0.502
        // and (1 - 0.1255) * 256 = 223.9, so edge is 223. Checking columns 221 and 225 leaves two
        // pixels for rasterisation differences.
        const int edge = static_cast<int>(std::floor((1.0 - 0.25 * v) * 256.0));
        SCOPED_TRACE(row);
        EXPECT_EQ(at(got, 256, edge - 2, row)[1], 255);
        EXPECT_EQ(at(got, 256, edge + 2, row)[1], 0);
        // The left edge must stay where it was, since only a right corner moved.
        EXPECT_EQ(at(got, 256, 0, row)[1], 255);
    }
    GLuint t = white;
    glDeleteTextures(1, &t);
}

TEST_F(ElementDraw, SoftEdgesDarkenTowardsTheirEdgeOverWhite)
{
    render_size_scope size(256, 256);
    struct row {
        unsigned kind;
        int dark_from, dark_to;  // columns that stay black
        int light;               // a column that stays white
    };
    // With the straight curve the ramp is fully opaque where 1.1 * x reaches 1, at x = 0.909. Kind
    // 6 counts x from the right, so that covers columns up to 23; kind 5 counts from the left and
    // gets there at column 233. The table stays a column or two inside these limits.
    const row rows[] = {{6, 0, 21, 255}, {5, 234, 255, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.kind);
        auto e = make_element(2, 10, r.kind);
        ASSERT_NE(e->get_softedge_texture(), 0u);
        // The target starts white because the ramp is black with varying alpha: blending leaves 1
        // - alpha of the white, so full alpha reads as 0 and zero alpha as 255.
        const std::vector<uint8_t> got = draw_into(256, 16, 1.0f, [&] {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glEnable(GL_TEXTURE_2D);
            e->bind_source_texture();
            e->render();
        });
        for (int x = r.dark_from; x <= r.dark_to; ++x)
            EXPECT_LE(at(got, 256, x, 8)[1], 1) << x;
        EXPECT_GE(at(got, 256, r.light, 8)[1], 254);
        // Between the two the picture brightens steadily away from the edge.
        const int step = r.kind == 6 ? 1 : -1;
        // Walks from just outside the black columns to the light one, comparing each column with
        // its neighbour further from the edge. Stopping at r.light keeps x + step inside the
        // target, and the 1 allows for rounding in the blend.
        for (int x = r.kind == 6 ? 24 : 231; x != r.light; x += step)
            EXPECT_LE(at(got, 256, x, 8)[1], at(got, 256, x + step, 8)[1] + 1) << x;
    }
}

TEST_F(ElementDraw, RampHoldsTheCurveRaisedToTheFifthInEveryRow)
{
    for (unsigned kind : {5u, 6u}) {
        SCOPED_TRACE(kind);
        auto e = make_element(2, 10, kind);
        ASSERT_NE(e->get_spline(), nullptr);
        unsigned char alpha[256];
        e->softedge_alpha(alpha);
        for (int i = 0; i < 256; ++i) {
            // Kind 5 runs from 0 to 255/256 and kind 6 from 1 down to 1/256, so x is exactly 0
            // only for column 0 of kind 5.
            const double x = kind == 5 ? i / 256.0 : 1.0 - i / 256.0;
            // The factor 1.1 lets the ramp reach full alpha before the outermost column. On a
            // straight curve x = 0.5 gives 0.55^5 = 0.0503, times 255 is 12.8, which is truncated
            // to 12 and not rounded.
            const double a = std::pow(1.1 * e->get_spline()->evaluate(x), 5.0);
            if (x == 0.0)
                EXPECT_EQ(alpha[i], 0) << i;
            else if (x >= 1.0 / 1.1)
                EXPECT_EQ(alpha[i], 255) << i;
            else
                EXPECT_EQ(alpha[i], static_cast<int>(std::trunc(std::min(a, 1.0) * 255.0))) << i;
        }
        const std::vector<uint8_t> texels = qel_read_texture_bgra(e->get_softedge_texture(), 256, 256);
        for (int y : {0, 128, 255})
            for (int i = 0; i < 256; ++i) {
                const uint8_t* p = at(texels, 256, i, y);
                // ASSERT ends the test at the first bad texel, where EXPECT could report hundreds
                // of them.
                ASSERT_EQ(p[3], alpha[i]) << i << "," << y;
                ASSERT_EQ(p[0] | p[1] | p[2], 0) << i << "," << y;
            }
    }
}

TEST_F(ElementDraw, AChangedCurveRebuildsTheRamp)
{
    auto e = make_element(2, 10, 5);
    // Asks the element for its texture on every call, so the reading stays right even if a rebuild
    // gives it another texture id.
    auto texel = [&](int i) { return qel_read_texture_bgra(e->get_softedge_texture(), 256, 1)[i * 4 + 3]; };
    const int before = texel(128);
    // The middle point pulled down darkens less in the middle.
    e->get_spline()->pivots()[1]->transY = 0.2f;
    e->get_spline()->mark_dirty();
    EXPECT_EQ(texel(128), before);  // nothing told the element yet
    // The first number is the report id of the curve, 10001. This report is what makes the element
    // build the ramp again; marking the curve dirty only concerns the curve itself.
    e->on_child_changed({10001.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_LT(texel(128), before);
}

TEST_F(ElementDraw, SoftEdgeKeepsItsCurveThroughTheSavedForm)
{
    auto e = make_element(2, 10, 6);
    e->get_spline()->pivots()[1]->transY = 0.8f;
    e->get_spline()->mark_dirty();
    e->on_child_changed({10001.0f, 0.0f, 0.0f, 1.0f});
    // Stores two states with different positions, so that the round trip has to carry states as
    // well as the curve.
    e->get_pivots()[0]->store_state(0);
    e->get_pivots()[0]->transX = -0.4f;
    e->get_pivots()[0]->store_state(1);
    TiXmlElement root("Root");
    e->save_xml(&root);
    const TiXmlElement* x = root.FirstChildElement("Keystone2Element");
    ASSERT_NE(x, nullptr);
    const TiXmlElement* last = nullptr;
    // Finds the last child element, because the curve is expected to be written after all the
    // points.
    for (const TiXmlElement* c = x->FirstChildElement(); c; c = c->NextSiblingElement())
        last = c;
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->Value(), "SplineCurve");

    // Loaded into an element that had no curve of its own.
    auto loaded = make_element(2, 10, 0);
    loaded->load_xml(x, 2);
    ASSERT_NE(loaded->get_spline(), nullptr);
    EXPECT_EQ(loaded->get_kind(), 6u);
    ASSERT_EQ(loaded->get_spline()->pivots().size(), 3u);
    EXPECT_FLOAT_EQ(loaded->get_spline()->pivots()[1]->transY, 0.8f);
    EXPECT_EQ(loaded->get_pivots()[0]->get_states().size(), 2u);
    unsigned char want[256], got[256];
    e->softedge_alpha(want);
    loaded->softedge_alpha(got);
    // Copied into vectors so that the 256 values are compared; comparing the arrays directly would
    // compare their addresses.
    EXPECT_EQ(std::vector<unsigned char>(want, want + 256), std::vector<unsigned char>(got, got + 256));
    ASSERT_NE(loaded->get_softedge_texture(), 0u);
    // Loading must also have built the texture from the loaded curve, so one column is checked
    // against the computed alpha.
    EXPECT_EQ(qel_read_texture_bgra(loaded->get_softedge_texture(), 256, 1)[100 * 4 + 3], got[100]);
    // The curve reports to its new element.
    EXPECT_EQ(loaded->get_spline()->get_report_id(), 10001);
    EXPECT_EQ(loaded->get_spline()->get_receiver().raw(), loaded.get());

    TiXmlElement again("Root");
    loaded->save_xml(&again);
    TiXmlPrinter a, b;
    root.Accept(&a);
    again.Accept(&b);
    EXPECT_EQ(without_ids(b.CStr()), without_ids(a.CStr()));

    // Without "SplineCurve" a soft edge keeps its straight default curve.
    TiXmlElement* bare = root.FirstChildElement("Keystone2Element");
    // The last child is the curve, as asserted above. RemoveChild deletes the node, so the pointer
    // in last must not be used after this.
    bare->RemoveChild(bare->LastChild());
    auto plain = make_element(2, 10, 6);
    plain->load_xml(bare, 3);
    ASSERT_NE(plain->get_spline(), nullptr);
    EXPECT_FLOAT_EQ(plain->get_spline()->pivots()[1]->transY, 0.5f);
}

TEST_F(ElementDraw, RampComesFromTheTexturePoolWhenThereIsOne)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no toolkit";
    qel_temp_dir dir;
    // Declared after dir and so destroyed first, which ends the use of the directory before dir
    // itself goes.
    qel_chdir_scope cwd(dir.path());
    // The manager must exist before the elements ask for their ramps, and the elements must be
    // gone before it is deleted; the block below ensures the second.
    g_mediamanager = new qel_mediamanager();
    {
        auto e = make_element(2, 10, 6);
        const unsigned ramp = e->get_softedge_texture();
        ASSERT_NE(ramp, 0u);
        const std::vector<uint8_t> texels = qel_read_texture_bgra(ramp, 256, 1);
        // Kind 6 is opaque at its left edge. At column 255 x is 1/256, whose fifth power is far
        // below one step of 255, so the alpha there is 0.
        EXPECT_EQ(texels[3], 255);
        EXPECT_EQ(texels[255 * 4 + 3], 0);
        // Held from the pool: a second element gets a texture of its own.
        auto other = make_element(2, 10, 5);
        EXPECT_NE(other->get_softedge_texture(), ramp);
    }
    delete g_mediamanager;
    g_mediamanager = nullptr;
}

TEST_F(ElementDraw, EditorViewShowsTheSurfaceAtItsPreviewOpacity)
{
    render_size_scope size(256, 256);
    const unsigned white = qel_test_texture(4, 4, std::vector<uint8_t>(4u * 4u * 4u, 255).data(), false);
    for (unsigned kind : {0u, 6u}) {
        SCOPED_TRACE(kind);
        auto e = make_element(3, 10, kind);
        e->show_construction = true;
        // Empties the GL error flags left by earlier calls, so that the check after drawing speaks
        // only for this drawing.
        while (glGetError() != GL_NO_ERROR) {
        }
        const std::vector<uint8_t> got = draw_into(64, 64, 0.0f, [&] {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glBindTexture(GL_TEXTURE_2D, white);
            // Draws twice in a row, so that the second pass runs with whatever GL state the first
            // one left behind.
            e->draw();
            e->draw();
        });
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        if (kind == 0) {
            // Two previews at alpha 0.2 over black: 1 - 0.8^2 of white.
            const uint8_t* p = at(got, 64, 40, 20);
            // Each pass keeps 0.8 of the black below, so 0.64 remains after two and white makes up
            // 0.36 of the pixel: 0.36 * 255 = 91.8.
            EXPECT_NEAR(p[1], 92, 3);
        }
    }
    GLuint t = white;
    glDeleteTextures(1, &t);
}
