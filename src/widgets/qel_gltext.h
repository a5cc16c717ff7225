// The interface's bitmap text: the X font "6x10" turned into GL display lists
// through GLX and drawn at the current raster position, in the raster's
// colour whatever texturing the caller left on. The one instance is
// created by start-up with the main GL context current and deleted by the
// shutdown before the context goes; the X fonts it loaded are freed then, on
// the display they came from. Main thread only.
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>

class qel_gltext {
public:
    // Builds the fonts for the sizes 8, 14, 16 and 20 (all from "6x10").
    qel_gltext();
    ~qel_gltext();
    qel_gltext(const qel_gltext&) = delete;
    qel_gltext& operator=(const qel_gltext&) = delete;

    // 256 display lists for the size, filled from the X font of the current
    // GLX context's display; they stay empty without a display or the font.
    void make_font(unsigned size);
    // Whether the size's lists hold glyphs.
    bool has_glyphs(unsigned size) const;

    // Texts are UTF-8; each character is drawn with the font's Latin-1 glyph
    // ('?' for one it lacks), and at most this many characters of a text.
    static constexpr size_t max_chars = 255;

    // Formats printf-style and draws at the current raster position.
    void printf(unsigned size, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Draws the text literally, two pixels above the current raster position.
    void print(const std::string& text, unsigned size);
    // Draws the text literally inside the pixel rectangle whose lower left
    // corner is the current raster position. alignment: 1 centred, 2 right,
    // anything else left.
    void print_in_rect(const std::string& text, unsigned size, float x1, float y1, float x2, float y2,
                       int alignment);

    // Every glyph of "6x10" is 6 pixels wide: 6 per character.
    static int text_width_px(const std::string& text);
    // How many glyphs print_in_rect shows whole, left-aligned, in a
    // rectangle this many pixels wide (after its lead of 4 pixels).
    static int glyphs_in_width(float width_px);
    // The raster offsets print_in_rect uses, in pixels.
    static std::pair<float, float> rect_offsets(const std::string& text, unsigned size, float x1, float y1,
                                                float x2, float y2, int alignment);
    // How many leading characters (not bytes) fit into width, by the
    // per-character estimate the text buttons use.
    static int fit_count(const std::string& text, int width);

private:
    unsigned list_base(unsigned size) const;
    void call_lists(unsigned size, const std::string& text);

    // An X font and the display it was loaded from; freed with the renderer.
    struct x_font;

    std::map<unsigned, unsigned> fonts_;  // size -> first of 256 lists
    std::map<unsigned, bool> filled_;     // size -> glyphs were loaded
    std::map<unsigned, std::unique_ptr<x_font>> x_fonts_;  // size -> the font its lists came from
};
