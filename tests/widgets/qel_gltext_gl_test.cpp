// The bitmap text: glyphs from the X font "6x10" read back as pixels.
#include "support/qel_test_gl.h"
#include "widgets/qel_gltext.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace {
// The lit (bright) pixels' bounding columns and rows in the whole window.
struct extent {
    int count = 0, left = 1 << 30, right = -1, bottom = 1 << 30, top = -1;
};

extent lit_extent(qel_test_gl& gl)
{
    glFinish();
    auto px = gl.read_pixels(0, 0, gl.width(), gl.height());
    extent e;
    for (int y = 0; y < gl.height(); ++y)
        for (int x = 0; x < gl.width(); ++x)
            if (px[(static_cast<size_t>(y) * gl.width() + x) * 4] > 128) {
                ++e.count;
                e.left = std::min(e.left, x);
                e.right = std::max(e.right, x);
                e.bottom = std::min(e.bottom, y);
                e.top = std::max(e.top, y);
            }
    return e;
}

class GLText : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEL_REQUIRE_DISPLAY();
        gl = std::make_unique<qel_test_gl>(256, 64);
        text = std::make_unique<qel_gltext>();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 256, 0, 64, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
    }
    extent draw(const std::string& s, int x = 10, int y = 10)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
        glRasterPos2i(x, y);
        text->print(s, 8);
        return lit_extent(*gl);
    }
    std::unique_ptr<qel_test_gl> gl;
    std::unique_ptr<qel_gltext> text;
};
}

TEST_F(GLText, DrawsSixPixelGlyphsTwoPixelsAboveTheRasterPosition)
{
    for (unsigned size : {8u, 14u, 16u, 20u})
        EXPECT_TRUE(text->has_glyphs(size)) << size;
    const extent e = draw("HHHH");
    ASSERT_GT(e.count, 20);
    EXPECT_GE(e.left, 10);
    EXPECT_LE(e.right, 10 + 4 * 6);
    EXPECT_GT(e.right, 10 + 3 * 6);  // the fourth glyph sits in the fourth cell
    EXPECT_GE(e.bottom, 12);
    EXPECT_LE(e.top, 12 + 10);

    // A blank advances by one cell.
    const int joined = draw("HH").right;
    EXPECT_EQ(draw("H H").right, joined + 6);
}

TEST_F(GLText, PrintsPercentSignsAndFormatsLiterally)
{
    const extent two = draw("5%");
    EXPECT_GT(two.right, 10 + 6);  // the percent sign is drawn
    EXPECT_LE(two.right, 10 + 12);  // once
    const extent fmt = draw("%d%s");
    EXPECT_GT(fmt.right, 10 + 3 * 6);  // four glyphs, no formatting
}

TEST_F(GLText, CentresAndAlignsInsideARectangle)
{
    // 5 glyphs = 30 pixels, centred in 100: starts 35 pixels in.
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    glRasterPos2i(10, 10);
    text->print_in_rect("HHHHH", 8, 10, 10, 110, 30, 1);
    extent e = lit_extent(*gl);
    EXPECT_GE(e.left, 10 + 35);
    EXPECT_LT(e.left, 10 + 35 + 3);
    EXPECT_GE(e.bottom, 10 + 6);  // (20 - 8) / 2 up

    // Too narrow a rectangle: 4 pixels in.
    glClear(GL_COLOR_BUFFER_BIT);
    glRasterPos2i(10, 10);
    text->print_in_rect("HHHHH", 8, 10, 10, 30, 14, 1);
    e = lit_extent(*gl);
    EXPECT_GE(e.left, 10 + 4);
    EXPECT_LT(e.left, 10 + 4 + 3);
}

TEST(GLTextMeasure, OffsetsAndFitCounts)
{
    struct offset_row { float x2, y2; int align; float dx, dy; };
    for (offset_row r : {offset_row{100, 20, 1, 35, 6}, offset_row{20, 20, 1, 4, 6}, offset_row{100, 8, 2, 66, 4},
                         offset_row{20, 4, 2, 4, 4}, offset_row{100, 20, 0, 4, 6}}) {
        auto o = qel_gltext::rect_offsets("HHHHH", 8, 0, 0, r.x2, r.y2, r.align);
        EXPECT_FLOAT_EQ(o.first, r.dx) << r.x2 << " " << r.align;
        EXPECT_FLOAT_EQ(o.second, r.dy) << r.y2;
    }
    EXPECT_EQ(qel_gltext::rect_offsets("HHHHH", 14, 0, 0, 100, 20, 1), std::make_pair(4.0f, 4.0f));

    struct fit_row { const char* text; int width, count; };
    for (fit_row r : {fit_row{"", 1, 0}, fit_row{"Wide", 1, 2}, fit_row{"III", 1, 3}, fit_row{"a b", 1, 1},
                      fit_row{"little", 10, 6}})
        EXPECT_EQ(qel_gltext::fit_count(r.text, r.width), r.count) << r.text;
}

namespace {
// The lit pixels of a drawn text, as a set of (x, y) offsets from its left.
std::vector<std::pair<int, int>> lit_pixels(qel_test_gl& gl)
{
    glFinish();
    auto px = gl.read_pixels(0, 0, gl.width(), gl.height());
    std::vector<std::pair<int, int>> lit;
    for (int y = 0; y < gl.height(); ++y)
        for (int x = 0; x < gl.width(); ++x)
            if (px[(static_cast<size_t>(y) * gl.width() + x) * 4] > 128)
                lit.emplace_back(x, y);
    return lit;
}
}

TEST_F(GLText, Utf8TextIsDrawnOneGlyphPerCharacter)
{
    // "Café" is four glyphs: it ends inside the fourth cell, as "Cafe" does.
    const extent utf8 = draw("Caf\xC3\xA9");
    const extent ascii = draw("Cafe");
    EXPECT_GT(utf8.right, 10 + 3 * 6);
    EXPECT_LE(utf8.right, 10 + 4 * 6);
    EXPECT_EQ(utf8.left, ascii.left);

    // The é is the font's own Latin-1 glyph, the same as a Latin-1 byte
    // draws, and not the two glyphs "Ã©".
    draw("\xC3\xA9");
    const auto e_utf8 = lit_pixels(*gl);
    draw("\xE9");
    const auto e_latin1 = lit_pixels(*gl);
    draw("\xC3\x83\xC2\xA9");  // "Ã©" spelled in UTF-8
    const auto mojibake = lit_pixels(*gl);
    ASSERT_FALSE(e_utf8.empty());
    EXPECT_EQ(e_utf8, e_latin1);
    EXPECT_NE(e_utf8, mojibake);

    // A character the font lacks is a question mark, one cell wide.
    draw("?");
    const auto question = lit_pixels(*gl);
    draw("\xE2\x82\xAC");  // the euro sign
    EXPECT_EQ(lit_pixels(*gl), question);

    // Centring counts characters: "Été" is 3 glyphs = 18 pixels, so in 100
    // it starts 41 in (its 5 bytes would put it at 35).
    glClear(GL_COLOR_BUFFER_BIT);
    glRasterPos2i(10, 10);
    text->print_in_rect("\xC3\x89t\xC3\xA9", 8, 10, 10, 110, 30, 1);
    const extent centred = lit_extent(*gl);
    EXPECT_GE(centred.left, 10 + 41);
    EXPECT_LT(centred.left, 10 + 41 + 3);
    EXPECT_LE(centred.right, 10 + 41 + 3 * 6);
}

// A caller may leave a picture bound with texturing on (the keystone editor
// draws its handles and name labels so). The text still comes out in the
// raster colour, glyph for glyph as without texturing, and the caller's
// texturing is on again afterwards.
TEST_F(GLText, TextKeepsTheRasterColourWhateverTexturingTheCallerLeftOn)
{
    const auto draw_name = [&](bool in_rect) {
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
        glRasterPos2i(10, 10);
        if (in_rect)
            text->print_in_rect("Net Grabber", 8, 10, 10, 110, 22, 0);
        else
            text->print("Net Grabber", 8);
    };
    // One black texel: a tinted glyph would be black on black.
    const uint8_t black[4] = {0, 0, 0, 255};
    struct row {
        const char* name;
        GLenum target;
    };
    for (const row& r : {row{"2D", GL_TEXTURE_2D}, row{"rectangle", GL_TEXTURE_RECTANGLE_ARB}}) {
        for (bool in_rect : {false, true}) {
            SCOPED_TRACE(std::string(r.name) + (in_rect ? " print_in_rect" : " print"));
            draw_name(in_rect);
            const auto reference = lit_pixels(*gl);
            ASSERT_GT(reference.size(), 30u);
            GLuint t = 0;
            glGenTextures(1, &t);
            glBindTexture(r.target, t);
            glTexParameteri(r.target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(r.target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexImage2D(r.target, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, black);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glEnable(r.target);
            draw_name(in_rect);
            EXPECT_EQ(glIsEnabled(r.target), GL_TRUE) << "the caller's texturing is back on";
            glDisable(r.target);
            glBindTexture(r.target, 0);
            glDeleteTextures(1, &t);
            EXPECT_EQ(lit_pixels(*gl), reference);
        }
    }
}
