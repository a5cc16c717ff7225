/*
 * Turns the text of a fragment shader into the tables that tell an effect what to bind. The scan
 * removes comments, cuts the text after each semicolon and hands the pieces in order to one
 * scanner, which picks out the uniform declarations and sorts them by type, underscore count and
 * name prefix. Because the pieces arrive in text order, the tables keep declaration order, and a
 * sampler's position later serves as its texture unit number. The text without comments is also
 * what goes to the compiler.
 */
#include "mixer/qel_effect_source.h"

#include "core/qel_error.h"
#include "core/qel_helpers.h"
#include "media/qel_cached_media.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace {
// GL_COLOR_ATTACHMENT0: the scan only lists attachments, it draws nothing.
constexpr unsigned colour_attachment0 = 0x8CE0;

const struct {
    const char* word;
    qel_effect_key key;
} built_in_keys[] = {
    {"millis", qel_effect_key::millis},
    {"maxU", qel_effect_key::max_u},
    {"maxV", qel_effect_key::max_v},
    {"reciprocalU", qel_effect_key::reciprocal_u},
    {"reciprocalV", qel_effect_key::reciprocal_v},
    {"framenumber", qel_effect_key::framenumber},
    {"footagesizeX", qel_effect_key::footagesize_x},
    {"footagesizeY", qel_effect_key::footagesize_y},
    {"footageframelength", qel_effect_key::footageframelength},
    {"viewportsizeX", qel_effect_key::viewportsize_x},
    {"viewportsizeY", qel_effect_key::viewportsize_y},
    {"outputLuminance1x1", qel_effect_key::output_luminance},
};

// The length test comes first: a name shorter than the prefix is no match, and substr then cuts
// exactly the prefix's length.
bool starts_with_ignoring_case(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && qel_equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// The text between the first and the last underscore.
std::string inner_part(const std::string& name)
{
    // "qel_maxU_qel" gives "maxU". With one underscore or none, first equals last (both npos when
    // there is none) and the result is empty.
    const size_t first = name.find('_');
    const size_t last = name.rfind('_');
    return last > first ? name.substr(first + 1, last - first - 1) : std::string();
}

// The leading decimal number of a token (0 when there is none), read in the
// C locale whatever the program's locale is; complete tells whether the
// whole token was the number.
double leading_number(const std::string& token, bool& complete)
{
    double value = 0.0;
    const char* end = token.data() + token.size();
    const auto result = std::from_chars(token.data(), end, value);
    // from_chars reports text that is no number as well as a value out of range; either way the
    // result is 0 and complete is false. "5abc" gives 5 and is not complete.
    if (result.ec != std::errc())
        value = 0.0;
    complete = result.ec == std::errc() && result.ptr == end;
    return value;
}

// A frame offset or buffer number. The text may say anything ("1e300",
// "nan"): bounded before it becomes an int, far beyond any use.
int frame_offset_number(const std::string& token)
{
    constexpr double bound = 1 << 20;
    bool complete = false;
    const double n = leading_number(token, complete);
    // Only nan differs from itself. clamp would let it through, and converting it to int is
    // undefined; infinity is caught by the clamp.
    if (!(n == n))
        return 0;
    return static_cast<int>(std::clamp(n, -bound, bound));
}

// Collects the declarations of one shader; piece is called once per statement, in text order. It
// fills everything in tables except source, which the caller sets at the end.
class scanner {
public:
    scanner(const std::string& effect_name, int max_draw_buffers)
        : name_(effect_name), max_draw_buffers_(max_draw_buffers)
    {
    }

    void piece(const std::string& text)
    {
        std::string type, name;
        if (!qel_match_uniform(text, type, name))
            return;
        if (name.compare(0, 4, "qel_") != 0 || name.find("_qel") == std::string::npos)
            return;
        // The counts tell the forms apart: "qel_millis_qel" has 2,
        // "qel_vertslider_Gain_0_2_0x5_qel" has 6, and a colour, with one number more, has 7. A
        // label that holds an underscore changes the count, and the declaration is then passed
        // over without a message.
        const auto underscores = std::count(name.begin(), name.end(), '_');
        if (type == "float" && underscores == 2)
            input(name);
        else if ((type == "float" && underscores == 6) || (type == "vec4" && underscores == 7))
            parameter(name, type == "vec4");
        else if (type == "sampler2D")
            sampler(name);
    }

    qel_effect_tables tables;

private:
    void input(const std::string& name)
    {
        const std::string key = inner_part(name);
        const qel_effect_key k = qel_effect_key_of(key);
        // An unknown key is reported but still listed with key none; render skips such entries.
        if (k == qel_effect_key::none)
            qel_report_error("unknown uniform named " + key + " " + name_);
        tables.inputs.push_back({name, k});
    }

    void parameter(const std::string& name, bool colour)
    {
        std::string inner = inner_part(name);
        std::replace(inner.begin(), inner.end(), 'x', '.');
        // "vertslider_Gain_0_2_0.5" splits into the widget word, the label and, from index 2 on,
        // the numbers, so p becomes {0, 2, 0.5, 0}.
        const std::vector<std::string> tokens = qel_split(inner, '_');
        qel_effect_parameter p;
        p.uniform = name;
        p.label = tokens.size() > 1 ? tokens[1] : std::string();
        const char* const word = colour ? "colorcontrol" : "vertslider";
        if (qel_equal_ignoring_case(tokens[0], word)) {
            p.widget_kind = colour ? qel_parameter_widget::colour : qel_parameter_widget::slider;
        } else {
            qel_report_error("unknown effect widget type (token,fx name) " + tokens[0] + "," + name_);
            // The parameter is kept even without a widget, so that its index stays the same in the
            // table and in each owner's widget list.
            p.widget_kind = qel_parameter_widget::none;
        }
        const size_t numbers = colour ? 4 : 3;
        for (size_t i = 0; i < numbers && i + 2 < tokens.size(); ++i) {
            bool complete = false;
            p.p[i] = leading_number(tokens[i + 2], complete);
            // The readable start of the number is stored in spite of the message.
            if (!complete)
                qel_report_error("ill formatted number (token,fx name) " + tokens[i + 2] + "," + name_);
        }
        tables.parameters.push_back(p);
    }

    void sampler(const std::string& name)
    {
        qel_effect_sampler s;
        s.uniform = name;
        // The prefixes with a meaning of their own are tested first; the last branch takes
        // whatever remains as a picture name.
        if (starts_with_ignoring_case(name, "qel_tex_plus_") || starts_with_ignoring_case(name, "qel_tex_minus_")) {
            s.kind = qel_sampler_kind::neighbour;
            // Cutting the 8 characters of "qel_tex_" leaves "plus_2_qel" or "minus_2_qel" for
            // signed_offset.
            s.value = signed_offset(name.substr(8));
            // Each frame a movie keeps for a neighbour holds a texture.
            if (std::abs(s.value) > qel_max_neighbour_offset) {
                qel_report_error("neighbour frame out of range (token,fx name) " + std::to_string(s.value) + "," +
                                 name_ + "; " + std::to_string(qel_max_neighbour_offset) + " frames are the most");
                // The sampler stays in use with the nearest permitted offset, unlike an
                // accumulation buffer out of range, which is dropped.
                s.value = std::clamp(s.value, -qel_max_neighbour_offset, qel_max_neighbour_offset);
            }
        } else if (starts_with_ignoring_case(name, "qel_accum_buffer_")) {
            s.kind = qel_sampler_kind::accumulation;
            s.value = frame_offset_number(qel_split(name.substr(17), '_')[0]);
            // One draw buffer carries the picture; each further one a buffer.
            if (s.value < 0 || s.value > max_draw_buffers_ - 2) {
                qel_report_error("accumulation buffer out of range (token,fx name) " + std::to_string(s.value) +
                                 "," + name_);
                // Nothing is recorded, so the declaration takes no texture unit. With 8 draw
                // buffers N may be 0 to 6, which gives attachments 1 to 7.
                return;
            }
            if (tables.draw_buffers.empty())
                tables.draw_buffers.push_back(colour_attachment0);
            // The outputs follow declaration order, not buffer number: declaring buffer 2 and then
            // buffer 0 gives attachments 0, 3, 1, so gl_FragData[1] writes buffer 2.
            tables.draw_buffers.push_back(colour_attachment0 + 1 + static_cast<unsigned>(s.value));
        } else if (starts_with_ignoring_case(name, "qel_tex_render_")) {
            s.kind = qel_sampler_kind::history;
            s.value = signed_offset(name.substr(15));
        } else {
            s.kind = qel_sampler_kind::picture;
            // qel_tex_STEM_EXTENSION_qel: the stem may hold underscores.
            const size_t last = name.rfind('_');
            // "qel_tex_my_pic_png_qel" leaves "my_pic_png", which its last underscore turns into
            // "my_pic.png". The test on last keeps the length from wrapping below 0 for short
            // names.
            const std::string rest = last > 8 ? name.substr(8, last - 8) : std::string();
            const size_t dot = rest.rfind('_');
            s.picture = dot == std::string::npos ? rest + "." : rest.substr(0, dot) + "." + rest.substr(dot + 1);
            tables.samplers.push_back(s);
            return;
        }
        tables.samplers.push_back(s);
        tables.sources.push_back(name);
    }

    // "plus_N_qel" is +N; any other first word (even "Plus") is -N.
    static int signed_offset(const std::string& rest)
    {
        const std::vector<std::string> tokens = qel_split(rest, '_');
        // A missing or unreadable number counts as offset 0.
        const int n = tokens.size() > 1 ? frame_offset_number(tokens[1]) : 0;
        return tokens[0] == "plus" ? n : -n;
    }

    std::string name_;
    int max_draw_buffers_;
};
}

qel_effect_key qel_effect_key_of(const std::string& key)
{
    for (const auto& k : built_in_keys)
        if (qel_equal_ignoring_case(key, k.word))
            return k.key;
    return qel_effect_key::none;
}

std::string qel_strip_shader_comments(const std::string& text)
{
    std::string s = text;
    // Each round removes one comment and searches again from the start. An opening mark without a
    // closing one ends the loop and stays in the text.
    for (;;) {
        const size_t open = s.find("/*");
        if (open == std::string::npos)
            break;
        // Searching from open + 2 keeps the star of the opening mark from serving as the star of
        // the closing mark too.
        const size_t close = s.find("*/", open + 2);
        if (close == std::string::npos)
            break;
        s.erase(open, close + 2 - open);
    }
    // The line end stays: a comment after a preprocessor line ("#version 120
    // // ...") must not pull the next line into the directive.
    for (;;) {
        const size_t open = s.find("//");
        if (open == std::string::npos)
            break;
        const size_t end = s.find('\n', open);
        if (end == std::string::npos) {
            s.erase(open);
            break;
        }
        s.erase(open, end - open);
    }
    return s;
}

bool qel_match_uniform(const std::string& piece, std::string& type, std::string& name)
{
    const size_t semicolon = piece.rfind(';');
    if (semicolon == std::string::npos)
        return false;
    // The leading ".{0,}" is greedy: try the last "uniform" first and step
    // back while the rest does not fit.
    size_t at = piece.rfind("uniform", semicolon);
    // In "uniform float my_uniform;" the last match ends right at the semicolon and does not fit,
    // so the search steps back to the first one. When nothing fits, type and name are left
    // untouched.
    while (at != std::string::npos) {
        const size_t after = at + 7;
        if (after < semicolon && (piece[after] == ' ' || piece[after] == '\t')) {
            const std::string rest = piece.substr(after + 1, semicolon - after - 1);
            const size_t blank = rest.find_last_of(" \t");
            if (blank != std::string::npos) {
                type = rest.substr(0, blank);
                name = rest.substr(blank + 1);
                return true;
            }
        }
        // Going on from 0 would wrap at - 1 to npos, which rfind takes as the end of the piece,
        // and the loop would never finish.
        if (at == 0)
            break;
        at = piece.rfind("uniform", at - 1);
    }
    return false;
}

qel_effect_tables qel_scan_effect_source(const std::string& text, const std::string& effect_name,
                                         int max_draw_buffers)
{
    scanner scan(effect_name, max_draw_buffers);
    const std::string source = qel_strip_shader_comments(text);
    size_t start = 0;
    // A piece includes its semicolon, because qel_match_uniform finds no declaration without one;
    // text after the last semicolon is handed over too and yields nothing.
    while (start < source.size()) {
        const size_t semicolon = source.find(';', start);
        const size_t end = semicolon == std::string::npos ? source.size() : semicolon + 1;
        scan.piece(source.substr(start, end - start));
        start = end;
    }
    scan.tables.source = source + "\r\n\r\n";
    // tables is a member of scan, so without the move the return would copy it.
    return std::move(scan.tables);
}
