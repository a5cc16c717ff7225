#include "widgets/qel_gltext.h"

#include "core/qel_utf8.h"

#include <GL/glew.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Xlib after every wx header: it defines macros (None, Bool, Status) that
// wx's own headers use as names.
#include <GL/glx.h>

namespace {
const unsigned font_sizes[] = {8, 14, 16, 20};
// Every glyph's advance, and how far right of its rectangle's left edge
// print_in_rect starts a left-aligned text.
constexpr int glyph_px = 6;
constexpr float left_lead_px = 4.0f;

// Switches depth testing off and the modelview to identity for the life of
// the guard; restores both, also when an exception passes.
class text_state_guard {
public:
    text_state_guard()
    {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        depth_ = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
        glDisable(GL_DEPTH_TEST);
    }
    ~text_state_guard()
    {
        if (depth_)
            glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }

private:
    bool depth_ = false;
};

void move_raster(float dx, float dy)
{
    glBitmap(0, 0, 0.0f, 0.0f, dx, dy, nullptr);
}
}

struct qel_gltext::x_font {
    // Non-owning: the display of the GL context the font was loaded for,
    // which stays open for as long as that context (and so the renderer).
    Display* display;
    XFontStruct* font;

    x_font(Display* d, XFontStruct* f) : display(d), font(f) {}
    ~x_font() { XFreeFont(display, font); }
    x_font(const x_font&) = delete;
    x_font& operator=(const x_font&) = delete;
};

qel_gltext::qel_gltext()
{
    for (unsigned size : font_sizes)
        make_font(size);
}

qel_gltext::~qel_gltext()
{
    for (const auto& font : fonts_)
        glDeleteLists(font.second, 256);
    // The X fonts go while their display is still open: the shutdown deletes
    // the renderer before the GL context and its display.
    x_fonts_.clear();
}

void qel_gltext::make_font(unsigned size)
{
    const GLuint base = glGenLists(256);
    fonts_[size] = base;
    filled_[size] = false;
    Display* display = glXGetCurrentDisplay();
    if (!display)
        return;
    XFontStruct* font = XLoadQueryFont(display, "6x10");
    if (!font)
        return;
    // Kept with the lists it filled and freed with the renderer (or when
    // the size is made again).
    x_fonts_[size] = std::make_unique<x_font>(display, font);
    glXUseXFont(font->fid, 0, 255, static_cast<int>(base));
    // Mesa leaves the lists of inkless glyphs (the blank among them) empty,
    // without the advance; give them their advance back.
    for (unsigned c = 0; c < 255; ++c) {
        const XCharStruct* m = nullptr;
        if (c >= font->min_char_or_byte2 && c <= font->max_char_or_byte2)
            m = font->per_char ? &font->per_char[c - font->min_char_or_byte2] : &font->max_bounds;
        if (!m || m->width == 0)
            continue;
        if (m->rbearing - m->lbearing > 0 && m->ascent + m->descent > 0)
            continue;
        static const GLubyte no_ink[4] = {0, 0, 0, 0};
        glNewList(base + c, GL_COMPILE);
        glBitmap(1, 1, 0.0f, 0.0f, static_cast<float>(m->width), 0.0f, no_ink);
        glEndList();
    }
    filled_[size] = true;
}

bool qel_gltext::has_glyphs(unsigned size) const
{
    auto it = filled_.find(size);
    return it != filled_.end() && it->second;
}

unsigned qel_gltext::list_base(unsigned size) const
{
    auto it = fonts_.find(size);
    if (it != fonts_.end())
        return it->second;
    // Every size is drawn with the same 6 x 10 glyphs; any size will do.
    return fonts_.empty() ? 0 : fonts_.begin()->second;
}

void qel_gltext::call_lists(unsigned size, const std::string& text)
{
    const unsigned base = list_base(size);
    if (base == 0 || text.empty())
        return;
    // The lists are indexed by the font's one-byte codes; the text is UTF-8.
    std::string codes = qel_utf8_to_latin1(text);
    if (codes.size() > max_chars)
        codes.resize(max_chars);
    // Glyph bitmaps are textured like any fragment: a caller that left a
    // picture bound and texturing on (the keystone editor does, for its
    // handles) would tint the text with one texel of it, as it tints the
    // box behind, and the text would vanish into its box. The text keeps
    // the raster colour whatever texturing its caller left on.
    glPushAttrib(GL_LIST_BIT | GL_ENABLE_BIT);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_3D);
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glListBase(base);
    glCallLists(static_cast<GLsizei>(codes.size()), GL_UNSIGNED_BYTE, codes.data());
    glPopAttrib();
}

void qel_gltext::printf(unsigned size, const char* format, ...)
{
    // Room for max_chars characters of up to four bytes each, so the cut
    // falls between characters.
    char buffer[4 * max_chars + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    call_lists(size, buffer);
}

void qel_gltext::print(const std::string& text, unsigned size)
{
    text_state_guard guard;
    move_raster(0.0f, 2.0f);
    // Printed as data, so a "%" in the text stays one "%".
    printf(size, "%s", text.c_str());
}

std::pair<float, float> qel_gltext::rect_offsets(const std::string& text, unsigned size, float x1, float y1,
                                                 float x2, float y2, int alignment)
{
    if (size != 8)
        return {left_lead_px, 4.0f};
    const float w = static_cast<float>(text_width_px(text));
    const float d = x2 - x1;
    float dx = left_lead_px;
    if (alignment == 1 && d > w)
        dx = (d - w) / 2.0f;
    else if (alignment == 2 && d > w)
        dx = d - w - 4.0f;
    const float h = y2 - y1;
    const float dy = h > 8.0f ? (h - 8.0f) / 2.0f : 4.0f;
    return {dx, dy};
}

void qel_gltext::print_in_rect(const std::string& text, unsigned size, float x1, float y1, float x2, float y2,
                               int alignment)
{
    text_state_guard guard;
    const auto offset = rect_offsets(text, size, x1, y1, x2, y2, alignment);
    move_raster(offset.first, offset.second);
    // Printed as data, so a "%" in the text stays one "%".
    printf(size, "%s", text.c_str());
}

int qel_gltext::text_width_px(const std::string& text)
{
    return glyph_px * static_cast<int>(qel_utf8_length(text));
}

int qel_gltext::glyphs_in_width(float width_px)
{
    const float room = width_px - left_lead_px;
    return room > 0.0f ? static_cast<int>(room / glyph_px) : 0;
}

int qel_gltext::fit_count(const std::string& text, int width)
{
    double sum = 0.0;
    int count = 0;
    for (size_t pos = 0; pos < text.size(); ++count) {
        const unsigned c = qel_utf8_next(text, pos);
        double w = 0.5;
        if (c == 'I')
            w = 0.2;
        else if (c == 'W')
            w = 0.7;
        else if (c >= 'A' && c <= 'Z')
            w = 0.6;
        else if (c == ' ')
            w = 1.1;
        else if (c == '.' || c == ':' || c == 'f' || c == 'i' || c == 'j' || c == 'l' || c == 'r' || c == 't')
            w = 0.2;
        sum += w;
        if (sum > width)
            return count;
    }
    return count;
}
