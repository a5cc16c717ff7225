// What a shader's uniform declarations ask the system to bind: the tables the
// scan builds from a source text, and the messages it gives for what it
// cannot read.
#include "media/qel_cached_media.h"
#include "mixer/qel_effect_source.h"
#include "support/qel_test_media.h"

#include <gtest/gtest.h>

namespace {
// With 8 draw buffers and attachment 0 taken by the picture, accumulation buffers 0 to 6 fit on
// attachments 1 to 7; the accumulation test counts on this when it asks for buffer 7.
constexpr int draw_buffers = 8;
// GL numbers its colour attachments consecutively, so attachment0 + n names attachment n.
constexpr unsigned attachment0 = 0x8CE0;  // GL_COLOR_ATTACHMENT0

// Reads the scan's messages back from the settings, where the last one is kept under "/stability/"
// and "lasterror". The key is set to "noerror" beforehand, so a silent scan can be told from one
// that complained.
class effect_source : public media_folder_test {
protected:
    void SetUp() override
    {
        media_folder_test::SetUp();
        settings().set_string("/stability/", "lasterror", "noerror");
    }
    // The name "fx" is what the expected messages end in or carry after the token, so changing it
    // here breaks the report columns of the tables below.
    qel_effect_tables scan(const std::string& text) { return qel_scan_effect_source(text, "fx", draw_buffers); }
    // Holds one message, the latest. The fallback is empty rather than "noerror", so a lost key
    // fails the comparison instead of passing as silence.
    std::string last_report() { return settings().get_string("/stability/", "lasterror", ""); }
};

// The key is compared only when inputs is not 0; in the other rows it is a filler.
struct input_case {
    const char* source;
    int inputs;  // how many input entries
    qel_effect_key key;
    const char* report;  // "noerror" when nothing is said
};

// A name of the form qel_word_qel with an unknown word still makes an entry, with key none and a
// message. Names of another shape, such as qel_a_b_qel with its extra underscore, make no entry
// and no message.
TEST_F(effect_source, BuiltInInputsAreMatchedByNameAndDeclarationShape)
{
    // Letter case in the name does not matter, and a single tab separates as well as a single
    // space. Two spaces, or a precision word before the type, are enough for the declaration to be
    // passed over.
    const input_case cases[] = {
        {"uniform float qel_millis_qel;", 1, qel_effect_key::millis, "noerror"},
        {"uniform float qel_MILLIS_qel;", 1, qel_effect_key::millis, "noerror"},
        {"uniform\tfloat\tqel_framenumber_qel;", 1, qel_effect_key::framenumber, "noerror"},
        {"uniform float qel_outputluminance1x1_qel;", 1, qel_effect_key::output_luminance, "noerror"},
        // A comment between "uniform" and the type joins the words.
        {"uniform/* c */float qel_millis_qel;", 0, qel_effect_key::none, "noerror"},
        {"uniform /* c */ float qel_millis_qel;", 0, qel_effect_key::none, "noerror"},
        {"// uniform float qel_millis_qel;\n", 0, qel_effect_key::none, "noerror"},
        {"/* uniform float qel_millis_qel; */", 0, qel_effect_key::none, "noerror"},
        // An unterminated block comment leaves the rest as it is.
        {"/* uniform float qel_millis_qel;", 1, qel_effect_key::millis, "noerror"},
        {"uniform  float qel_millis_qel;", 0, qel_effect_key::none, "noerror"},
        {"uniform lowp float qel_millis_qel;", 0, qel_effect_key::none, "noerror"},
        {"uniform float qel_millis;", 0, qel_effect_key::none, "noerror"},
        {"uniform float qel_a_b_qel;", 0, qel_effect_key::none, "noerror"},
        {"uniform float millis_qel_x;", 0, qel_effect_key::none, "noerror"},
        {"uniform float qel_speed_qel;", 1, qel_effect_key::none, "unknown uniform named speed fx"},
    };
    for (const auto& c : cases) {
        // A message stays in the settings until it is overwritten, so without this reset a silent
        // row would show the report of a row before it.
        settings().set_string("/stability/", "lasterror", "noerror");
        const qel_effect_tables t = scan(std::string("void f();\n") + c.source + "\nvoid main() {}\n");
        // Has to be an ASSERT: the next check reads inputs[0], which an empty list does not have.
        ASSERT_EQ(t.inputs.size(), static_cast<size_t>(c.inputs)) << c.source;
        if (c.inputs) {
            EXPECT_EQ(t.inputs[0].key, c.key) << c.source;
        }
        EXPECT_TRUE(t.samplers.empty() && t.parameters.empty()) << c.source;
        EXPECT_EQ(last_report(), c.report) << c.source;
    }
}

// For a slider, p holds the low end, the high end and the start as a fraction of the range, with
// the fourth number left 0; for a colour it holds the four channels. A widget_kind of 0 means the
// parameter is kept although its word does not fit its type.
struct parameter_case {
    const char* source;
    int widget_kind;  // -1: no parameter at all
    const char* label;
    double p[4];
    const char* report;
};

// The x is replaced in the label too, which is why "max" comes out as "ma.". An unreadable number
// keeps its leading digits, so 4o gives 4 and q gives 0, and the parameter stays in the list.
TEST_F(effect_source, ParametersReadLabelRangeAndStartWithXAsTheDecimalPoint)
{
    const parameter_case cases[] = {
        {"uniform float qel_vertslider_gain_0_4_0x25_qel;", 3, "gain", {0, 4, 0.25, 0}, "noerror"},
        {"uniform float qel_vertslider_speed_2_10_0x5_qel;", 3, "speed", {2, 10, 0.5, 0}, "noerror"},
        {"uniform float qel_VertSlider_fade_0_1_1_qel;", 3, "fade", {0, 1, 1, 0}, "noerror"},
        {"uniform float qel_vertslider_max_0_1_1_qel;", 3, "ma.", {0, 1, 1, 0}, "noerror"},
        {"uniform vec4 qel_colorcontrol_tint_1_0x5_0_0x2_qel;", 35, "tint", {1, 0.5, 0, 0.2}, "noerror"},
        {"uniform float qel_knob_gain_0_4_1_qel;", 0, "gain", {0, 4, 1, 0},
         "unknown effect widget type (token,fx name) knob,fx"},
        {"uniform vec4 qel_vertslider_tint_1_1_1_1_qel;", 0, "tint", {1, 1, 1, 1},
         "unknown effect widget type (token,fx name) vertslider,fx"},
        {"uniform float qel_vertslider_gain_0_4o_1_qel;", 3, "gain", {0, 4, 1, 0},
         "ill formatted number (token,fx name) 4o,fx"},
        {"uniform float qel_vertslider_gain_0_q_1_qel;", 3, "gain", {0, 0, 1, 0},
         "ill formatted number (token,fx name) q,fx"},
        // Wrong underscore counts for their type: ignored without a word.
        {"uniform vec4 qel_colorcontrol_tint_1_1_1_qel;", -1, "", {0, 0, 0, 0}, "noerror"},
        {"uniform float qel_vertslider_gain_0_4_qel;", -1, "", {0, 0, 0, 0}, "noerror"},
    };
    for (const auto& c : cases) {
        settings().set_string("/stability/", "lasterror", "noerror");
        const qel_effect_tables t = scan(c.source);
        // Checked before the branch below, so the ignored declarations are also shown to be
        // silent.
        EXPECT_EQ(last_report(), c.report) << c.source;
        if (c.widget_kind < 0) {
            EXPECT_TRUE(t.parameters.empty()) << c.source;
            continue;
        }
        ASSERT_EQ(t.parameters.size(), 1u) << c.source;
        const qel_effect_parameter& p = t.parameters[0];
        EXPECT_EQ(p.widget_kind, c.widget_kind) << c.source;
        EXPECT_EQ(p.label, c.label) << c.source;
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(p.p[i], c.p[i]) << c.source << " number " << i;
    }
}

// In a picture name the last underscore turns into the full stop, so my_noise_png asks for
// my_noise.png.
TEST_F(effect_source, SamplersTellTheirKindOffsetAndSources)
{
    const qel_effect_tables t = scan("uniform sampler2D qel_tex_plus_0_qel;\n"
                                     "uniform sampler2D qel_tex_minus_1_qel;\n"
                                     "uniform sampler2D qel_tex_Plus_1_qel;\n"
                                     "uniform sampler2D qel_tex_render_minus_2_qel;\n"
                                     "uniform sampler2D qel_tex_render_plus_3_qel;\n"
                                     "uniform sampler2D qel_tex_my_noise_png_qel;\n");
    struct expected {
        qel_sampler_kind kind;
        int value;
        const char* picture;
    };
    // In the order of the declarations, since the loop below compares by index.
    const expected want[] = {
        {qel_sampler_kind::neighbour, 0, ""},   {qel_sampler_kind::neighbour, -1, ""},
        {qel_sampler_kind::neighbour, -1, ""},  // only the exact word "plus" counts forward
        {qel_sampler_kind::history, -2, ""},    {qel_sampler_kind::history, 3, ""},
        {qel_sampler_kind::picture, 0, "my_noise.png"},
    };
    ASSERT_EQ(t.samplers.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(t.samplers[i].kind, want[i].kind) << i;
        EXPECT_EQ(t.samplers[i].value, want[i].value) << i;
        EXPECT_EQ(t.samplers[i].picture, want[i].picture) << i;
    }
    // Pictures are no source of their own.
    EXPECT_EQ(t.sources.size(), 5u);
    // Without an accumulation buffer the list stays empty; it does not even name attachment 0.
    EXPECT_TRUE(t.draw_buffers.empty());
}

TEST_F(effect_source, FrameOffsetsAreBoundedWhateverTheNameSays)
{
    // The rows with 8 and 9 stand on either side of this limit, so they hold only while it is 8.
    const int most = qel_max_neighbour_offset;
    const std::string out_of_range = "neighbour frame out of range (token,fx name) ";
    struct offset_case {
        const char* uniform;
        qel_sampler_kind kind;
        int value;
        std::string report;
    };
    // The number is first held within 1 << 20 either way, then a neighbour is cut to the limit. So
    // 1e300 is reported as 1048576 and ends as most, while 100000 is reported unchanged.
    // Converting a double too large for an int is undefined in C++, so the first bound has to come
    // before the conversion.
    const offset_case cases[] = {
        {"qel_tex_minus_8_qel", qel_sampler_kind::neighbour, -most, "noerror"},
        {"qel_tex_plus_9_qel", qel_sampler_kind::neighbour, most,
         out_of_range + "9,fx; " + std::to_string(most) + " frames are the most"},
        {"qel_tex_minus_100000_qel", qel_sampler_kind::neighbour, -most,
         out_of_range + "-100000,fx; " + std::to_string(most) + " frames are the most"},
        {"qel_tex_plus_1e300_qel", qel_sampler_kind::neighbour, most,
         out_of_range + "1048576,fx; " + std::to_string(most) + " frames are the most"},
        {"qel_tex_minus_nan_qel", qel_sampler_kind::neighbour, 0, "noerror"},
        // The output's history has its own limit where it is drawn; the
        // number only has to stay an int.
        {"qel_tex_render_minus_1e300_qel", qel_sampler_kind::history, -(1 << 20), "noerror"},
        {"qel_tex_render_plus_inf_qel", qel_sampler_kind::history, 1 << 20, "noerror"},
    };
    for (const offset_case& c : cases) {
        SCOPED_TRACE(c.uniform);
        settings().set_string("/stability/", "lasterror", "noerror");
        const qel_effect_tables t = scan(std::string("uniform sampler2D ") + c.uniform + ";");
        ASSERT_EQ(t.samplers.size(), 1u);
        EXPECT_EQ(t.samplers[0].kind, c.kind);
        EXPECT_EQ(t.samplers[0].value, c.value);
        EXPECT_EQ(last_report(), c.report);
    }
    // A buffer number far out of range is refused as any other.
    EXPECT_TRUE(scan("uniform sampler2D qel_accum_buffer_1e300_qel;").samplers.empty());
}

TEST_F(effect_source, AccumulationBuffersAddDrawBuffersAfterThePicture)
{
    const qel_effect_tables t = scan("uniform sampler2D qel_accum_buffer_0_qel;\n"
                                     "uniform sampler2D qel_accum_buffer_1_qel;\n");
    // Buffer n is drawn to attachment n + 1, so two buffers give three entries with the picture's
    // attachment in front.
    EXPECT_EQ(t.draw_buffers, (std::vector<unsigned>{attachment0, attachment0 + 1, attachment0 + 2}));
    EXPECT_EQ(t.sources, (std::vector<std::string>{"qel_accum_buffer_0_qel", "qel_accum_buffer_1_qel"}));

    // Attachment 0 carries the picture, so the last buffer is one below the
    // draw-buffer count; beyond it the declaration binds nothing.
    const qel_effect_tables over = scan("uniform sampler2D qel_accum_buffer_7_qel;");
    // Buffer 7 would need attachment 8, a ninth draw buffer.
    EXPECT_TRUE(over.samplers.empty());
    EXPECT_TRUE(over.draw_buffers.empty());
    EXPECT_EQ(last_report(), "accumulation buffer out of range (token,fx name) 7,fx");
}

TEST_F(effect_source, CompiledTextKeepsLinesAndLosesComments)
{
    // The line end inside the block comment goes with the comment, the space before the line
    // comment stays, and two "\r\n" pairs are added at the end.
    const qel_effect_tables t = scan("#version 120 // needs gl_FragData\n/* block\n */void main() {}\n");
    // The line end after a line comment stays, so the directive ends there.
    EXPECT_EQ(t.source, "#version 120 \nvoid main() {}\n\r\n\r\n");
}
}
