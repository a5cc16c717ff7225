// Paints the controller pictures of the on-screen controller map and writes
// their face maps at build time, both from one table of faces, so every face
// lies exactly on the control drawn for it:
//   <folder>/keyboardmap.png, keyboardmap.xml  (a computer keyboard)
//   <folder>/midimap.png, midimap.xml          (a MIDI control surface)
// Usage: qel_make_controller_maps <folder>
//
// Coordinates are picture pixels with y from the bottom row, as the map
// draws them. Neither picture has power-of-two sides on purpose: the map
// must draw only the picture's part of its texture.
#include <FreeImage.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
struct rgb {
    uint8_t r, g, b;
};

struct face {
    int x1, y1, x2, y2;
    int keyA, keyB;
    std::string comment;
    std::string claviature;  // "white", "black" or empty
    std::string legend;      // what is painted on the control
    rgb colour;
};

struct controller {
    const char* name;
    const char* iotype;
    int width, height;
    rgb background;
    std::vector<face> faces;
};

// --- The tables ------------------------------------------------------------

// Key pairs as the keyboard device numbers them: keyA the modifiers (none),
// keyB the key code, letters lower case.
constexpr int key_size = 56;
constexpr int key_gap = 8;

std::string key_text(int code)
{
    switch (code) {
    case 8: return "(back)";
    case 9: return "(tab)";
    case 13: return "(return)";
    case 27: return "(esc)";
    case 32: return "(space)";
    case 314: return "(left)";
    case 315: return "(up)";
    case 316: return "(right)";
    case 317: return "(down)";
    default:
        if (code >= 340 && code <= 351)
            return "(f" + std::to_string(code - 339) + ")";
        return std::string(1, static_cast<char>(code));
    }
}

std::string key_legend(int code)
{
    switch (code) {
    case 8: return "BS";
    case 9: return "TAB";
    case 13: return "RET";
    case 27: return "ESC";
    case 32: return "";
    case 314: return "<";
    case 315: return "^";
    case 316: return ">";
    case 317: return "V";
    default:
        if (code >= 340 && code <= 351)
            return "F" + std::to_string(code - 339);
        if (code >= 'a' && code <= 'z')
            return std::string(1, static_cast<char>(code - 'a' + 'A'));
        return std::string(1, static_cast<char>(code));
    }
}

void add_key(controller& c, int x, int y, int w, int code)
{
    const rgb grey{200, 200, 196};
    c.faces.push_back({x, y, x + w, y + key_size, 0, code, key_text(code), "", key_legend(code), grey});
}

controller keyboard()
{
    controller c{"keyboardmap", "keyboard", 1000, 400, {40, 40, 44}, {}};
    const int step = key_size + key_gap;
    // Rows from the top: Esc and F1..F12, digits, QWERTY, ASDF, ZXCV, space.
    int y = 400 - 10 - key_size;
    add_key(c, 10, y, key_size, 27);
    for (int f = 0; f < 12; ++f)
        add_key(c, 10 + step + 16 + f * step, y, key_size, 340 + f);
    y -= step;
    const char* rows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    const int indent[] = {10, 42, 58, 90};
    for (int r = 0; r < 4; ++r, y -= step) {
        int x = indent[r];
        if (r == 1) {
            add_key(c, 10, y, key_size - 16 + 8, 9);
            x = 10 + key_size + key_gap;
        }
        for (const char* k = rows[r]; *k; ++k, x += step)
            add_key(c, x, y, key_size, *k);
        if (r == 0)
            add_key(c, x, y, key_size * 2, 8);
        if (r == 2)
            add_key(c, x, y, key_size * 2, 13);
    }
    add_key(c, 10 + 3 * step, y, 6 * step - key_gap, 32);
    // The arrows, right of the letters.
    const int ax = 1000 - 10 - 3 * step + key_gap;
    const int ay = 10;
    add_key(c, ax, ay, key_size, 314);
    add_key(c, ax + step, ay, key_size, 317);
    add_key(c, ax + 2 * step, ay, key_size, 316);
    add_key(c, ax + step, ay + step, key_size, 315);
    return c;
}

// A control surface on MIDI channel 0 (keyA), controllers and notes as keyB:
// eight faders (controllers 0..7), eight knobs (controllers 16..23), eight
// pads (notes 36..43) and a two-octave claviature (notes 48..71).
controller midi()
{
    controller c{"midimap", "midi", 1000, 420, {34, 36, 40}, {}};
    const rgb fader{120, 120, 130};
    const rgb knob{170, 170, 180};
    const rgb pad{90, 120, 170};
    for (int i = 0; i < 8; ++i) {
        const int x = 30 + i * 50;
        c.faces.push_back({x, 200, x + 16, 390, 0, i, "Fader " + std::to_string(i + 1), "", "", fader});
    }
    for (int i = 0; i < 8; ++i) {
        const int x = 460 + (i % 4) * 60;
        const int y = i < 4 ? 340 : 280;
        c.faces.push_back({x, y, x + 40, y + 40, 0, 16 + i, "Knob " + std::to_string(i + 1), "", "", knob});
    }
    for (int i = 0; i < 8; ++i) {
        const int x = 720 + (i % 4) * 66;
        const int y = i < 4 ? 330 : 270;
        c.faces.push_back({x, y, x + 56, y + 46, 0, 36 + i, "Pad " + std::to_string(i + 1), "", "", pad});
    }
    // White keys first, then the black keys over them (black wins the pick).
    const int white_w = 60, white_h = 170, black_w = 36, black_h = 105;
    const int x0 = 80, y0 = 10;
    const int white_steps[7] = {0, 2, 4, 5, 7, 9, 11};
    const char* names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    for (int octave = 0; octave < 2; ++octave)
        for (int w = 0; w < 7; ++w) {
            const int note = 48 + octave * 12 + white_steps[w];
            const int x = x0 + (octave * 7 + w) * white_w;
            c.faces.push_back({x, y0, x + white_w - 2, y0 + white_h, 0, note,
                               std::string(names[note % 12]) + std::to_string(note / 12 - 1), "white", "",
                               {236, 236, 230}});
        }
    const int black_after[5] = {0, 1, 3, 4, 5};  // white key index left of each black key
    const int black_steps[5] = {1, 3, 6, 8, 10};
    for (int octave = 0; octave < 2; ++octave)
        for (int b = 0; b < 5; ++b) {
            const int note = 48 + octave * 12 + black_steps[b];
            const int x = x0 + (octave * 7 + black_after[b] + 1) * white_w - black_w / 2 - 1;
            c.faces.push_back({x, y0 + white_h - black_h, x + black_w, y0 + white_h, 0, note,
                               std::string(names[note % 12]) + std::to_string(note / 12 - 1), "black", "",
                               {20, 20, 22}});
        }
    return c;
}

// --- Painting ------------------------------------------------------------------

// A 3 x 5 pixel font for the legends, rows from the top, bit 2 the left.
const char* glyph(char ch)
{
    switch (ch) {
    case 'A': return "\2\5\7\5\5";
    case 'B': return "\6\5\6\5\6";
    case 'C': return "\3\4\4\4\3";
    case 'D': return "\6\5\5\5\6";
    case 'E': return "\7\4\6\4\7";
    case 'F': return "\7\4\6\4\4";
    case 'G': return "\3\4\5\5\3";
    case 'H': return "\5\5\7\5\5";
    case 'I': return "\7\2\2\2\7";
    case 'J': return "\1\1\1\5\2";
    case 'K': return "\5\5\6\5\5";
    case 'L': return "\4\4\4\4\7";
    case 'M': return "\5\7\7\5\5";
    case 'N': return "\6\5\5\5\5";
    case 'O': return "\2\5\5\5\2";
    case 'P': return "\6\5\6\4\4";
    case 'Q': return "\2\5\5\6\3";
    case 'R': return "\6\5\6\5\5";
    case 'S': return "\3\4\2\1\6";
    case 'T': return "\7\2\2\2\2";
    case 'U': return "\5\5\5\5\7";
    case 'V': return "\5\5\5\5\2";
    case 'W': return "\5\5\7\7\5";
    case 'X': return "\5\5\2\5\5";
    case 'Y': return "\5\5\2\2\2";
    case 'Z': return "\7\1\2\4\7";
    case '0': return "\7\5\5\5\7";
    case '1': return "\2\6\2\2\7";
    case '2': return "\6\1\2\4\7";
    case '3': return "\6\1\2\1\6";
    case '4': return "\5\5\7\1\1";
    case '5': return "\7\4\6\1\6";
    case '6': return "\3\4\7\5\7";
    case '7': return "\7\1\2\2\2";
    case '8': return "\7\5\7\5\7";
    case '9': return "\7\5\7\1\6";
    case '<': return "\1\2\4\2\1";
    case '>': return "\4\2\1\2\4";
    case '^': return "\2\5\0\0\0";
    default: return "\0\0\0\0\0";
    }
}

class picture {
public:
    picture(int w, int h, rgb background) : w_(w), h_(h), pixels_(static_cast<size_t>(w * h), background) {}

    void set(int x, int y, rgb c)
    {
        if (x >= 0 && y >= 0 && x < w_ && y < h_)
            pixels_[static_cast<size_t>(y * w_ + x)] = c;
    }
    // x2 and y2 excluded; a one-pixel darker frame.
    void fill(int x1, int y1, int x2, int y2, rgb c)
    {
        const rgb edge{static_cast<uint8_t>(c.r / 2), static_cast<uint8_t>(c.g / 2), static_cast<uint8_t>(c.b / 2)};
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                set(x, y, x == x1 || y == y1 || x + 1 == x2 || y + 1 == y2 ? edge : c);
    }
    // The legend centred in the rectangle, `scale` pixels per font pixel.
    void text(int x1, int y1, int x2, int y2, const std::string& s, rgb c, int scale)
    {
        const int tw = static_cast<int>(s.size()) * 4 * scale - scale;
        const int x0 = (x1 + x2 - tw) / 2;
        const int top = (y1 + y2 + 5 * scale) / 2;
        for (size_t i = 0; i < s.size(); ++i) {
            const char* g = glyph(s[i]);
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 3; ++col)
                    if (g[row] & (4 >> col))
                        for (int dy = 0; dy < scale; ++dy)
                            for (int dx = 0; dx < scale; ++dx)
                                set(x0 + (static_cast<int>(i) * 4 + col) * scale + dx, top - row * scale - dy - 1, c);
        }
    }
    bool save_png(const std::string& path) const
    {
        FIBITMAP* bitmap = FreeImage_Allocate(w_, h_, 24);
        if (!bitmap)
            return false;
        // FreeImage's scan line 0 is the bottom row, as our y.
        for (int y = 0; y < h_; ++y) {
            BYTE* line = FreeImage_GetScanLine(bitmap, y);
            for (int x = 0; x < w_; ++x) {
                const rgb& c = pixels_[static_cast<size_t>(y * w_ + x)];
                line[x * 3 + FI_RGBA_RED] = c.r;
                line[x * 3 + FI_RGBA_GREEN] = c.g;
                line[x * 3 + FI_RGBA_BLUE] = c.b;
            }
        }
        const bool ok = FreeImage_Save(FIF_PNG, bitmap, path.c_str(), PNG_DEFAULT);
        FreeImage_Unload(bitmap);
        return ok;
    }

private:
    int w_, h_;
    std::vector<rgb> pixels_;
};

void paint_face(picture& p, const face& f)
{
    if (f.claviature.empty() && f.legend.empty() && f.x2 - f.x1 == f.y2 - f.y1) {
        // A knob: a disc with the face's box around it.
        const int cx = (f.x1 + f.x2) / 2, cy = (f.y1 + f.y2) / 2, r = (f.x2 - f.x1) / 2;
        for (int y = f.y1; y < f.y2; ++y)
            for (int x = f.x1; x < f.x2; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    p.set(x, y, f.colour);
        return;
    }
    p.fill(f.x1, f.y1, f.x2, f.y2, f.colour);
    if (!f.legend.empty())
        p.text(f.x1, f.y1, f.x2, f.y2, f.legend, {30, 30, 30}, f.legend.size() > 2 ? 3 : 4);
}

std::string escaped(const std::string& s)
{
    std::string out;
    for (char ch : s) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += ch;
        }
    }
    return out;
}

bool write_face_map(const controller& c, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    std::fprintf(f, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n");
    std::fprintf(f, "<%s iotype=\"%s\">\n", c.name, c.iotype);
    for (const face& x : c.faces) {
        std::fprintf(f, "    <face x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" keyA=\"%d\" keyB=\"%d\" comment=\"%s\"", x.x1,
                     x.y1, x.x2, x.y2, x.keyA, x.keyB, escaped(x.comment).c_str());
        if (!x.claviature.empty())
            std::fprintf(f, " claviature=\"%s\"", x.claviature.c_str());
        std::fprintf(f, " />\n");
    }
    std::fprintf(f, "</%s>\n", c.name);
    return std::fclose(f) == 0;
}

bool make(const controller& c, const std::string& folder)
{
    picture p(c.width, c.height, c.background);
    for (const face& f : c.faces)
        paint_face(p, f);
    const std::string base = folder + "/" + c.name;
    if (!p.save_png(base + ".png")) {
        std::fprintf(stderr, "cannot write %s.png\n", base.c_str());
        return false;
    }
    if (!write_face_map(c, base + ".xml")) {
        std::perror((base + ".xml").c_str());
        return false;
    }
    return true;
}
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    FreeImage_Initialise(FALSE);
    const bool ok = make(keyboard(), argv[1]) && make(midi(), argv[1]);
    FreeImage_DeInitialise();
    return ok ? 0 : 1;
}
