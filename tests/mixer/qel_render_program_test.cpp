// The output wipe program's generated text, as the driver receives it.
#include "mixer/qel_render.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// The tests build the expected GLSL as plain strings and compare them with what
// wipe_program_sources returns; nothing here compiles a shader. That is why this snippet can
// define coord_fade alone while the expected programs also call color_fade or coord_left_right.
// Its closing newline matters, since the expected text goes on directly after it with the next
// declaration.
const std::string wipe_code = "vec2 coord_fade(float v, vec2 t) { return t; }\n";
// A track's mode is an index into this list: 0 is "fade", 1 "left_right", 2 "up_down". The name is
// appended to "coord_" and "color_" to form the two functions called for the track.
const std::vector<std::string> names = {"fade", "left_right", "up_down"};

// The per-track texture coordinate lines go between this head and the tail. Spacing counts, down
// to the missing blank before "=", because the tests compare whole strings.
const char* vertex_head =
    "void main(void)\n{\ngl_Position= gl_ModelViewProjectionMatrix * gl_Vertex;\ngl_FrontColor = gl_Color;\n";
const char* vertex_tail = "} //vertexshader end\n";
}

// The last argument holds one mode per track, so {1} means a single track using "left_right". The
// digit in TSAMP0, TSTAT0 and c0 is the track's position in that list, not its mode.
TEST(WipeProgram, OneTrackReadsOnlyItsOwnPicture)
{
    const qel_wipe_sources s = qel_render::wipe_program_sources(wipe_code, names, {1});
    EXPECT_EQ(s.vertex, std::string(vertex_head) + "gl_TexCoord[0] = gl_MultiTexCoord0;\n" + vertex_tail);
    // Full equality also fixes the order: TCSCALE comes before the wipe code, because GLSL needs a
    // declaration ahead of its use, and the track uniforms come before main.
    EXPECT_EQ(s.fragment, "uniform vec2 TCSCALE;\n" + wipe_code +
                              "uniform sampler2D TSAMP0;\n"
                              "uniform float TSTAT0;\n"
                              "void main(void)\n{\n"
                              "\tvec4 c0 = texture2D(TSAMP0,coord_left_right(TSTAT0,gl_TexCoord[0].xy));\n"
                              "\tc0 *= color_left_right(TSTAT0, gl_TexCoord[0].xy,c0);\n"
                              "\tvec4 outcol = gl_Color * (c0);\n"
                              "gl_FragColor = outcol;\n}\n");
}

TEST(WipeProgram, TwoTracksAddTheirWipedPictures)
{
    const qel_wipe_sources s = qel_render::wipe_program_sources(wipe_code, names, {0, 2});
    EXPECT_EQ(s.vertex, std::string(vertex_head) +
                            "gl_TexCoord[0] = gl_MultiTexCoord0;\n"
                            "gl_TexCoord[1] = gl_MultiTexCoord1;\n" +
                            vertex_tail);
    // Position and mode part ways here: the second track has mode 2, so it calls the up_down
    // functions with TSAMP1 and TSTAT1. Each picture is weighted first, then the sum is multiplied
    // by gl_Color once.
    EXPECT_EQ(s.fragment, "uniform vec2 TCSCALE;\n" + wipe_code +
                              "uniform sampler2D TSAMP0;\nuniform float TSTAT0;\n"
                              "uniform sampler2D TSAMP1;\nuniform float TSTAT1;\n"
                              "void main(void)\n{\n"
                              "\tvec4 c0 = texture2D(TSAMP0,coord_fade(TSTAT0,gl_TexCoord[0].xy));\n"
                              "\tc0 *= color_fade(TSTAT0, gl_TexCoord[0].xy,c0);\n"
                              "\tvec4 c1 = texture2D(TSAMP1,coord_up_down(TSTAT1,gl_TexCoord[0].xy));\n"
                              "\tc1 *= color_up_down(TSTAT1, gl_TexCoord[0].xy,c1);\n"
                              "\tvec4 outcol = gl_Color * (c0 + c1);\n"
                              "gl_FragColor = outcol;\n}\n");
}

// Three tracks with mode 0 call the same fade functions, each with its own TSTAT value, and the
// wipe code still appears once. The vertex stage passes on four coordinate sets, yet each lookup
// uses gl_TexCoord[0].
TEST(WipeProgram, FourTracksShareModesAndSampleAtTheFirstCoordinates)
{
    const qel_wipe_sources s = qel_render::wipe_program_sources(wipe_code, names, {0, 0, 1, 0});
    EXPECT_EQ(s.vertex, std::string(vertex_head) +
                            "gl_TexCoord[0] = gl_MultiTexCoord0;\ngl_TexCoord[1] = gl_MultiTexCoord1;\n"
                            "gl_TexCoord[2] = gl_MultiTexCoord2;\ngl_TexCoord[3] = gl_MultiTexCoord3;\n" +
                            vertex_tail);
    EXPECT_EQ(s.fragment, "uniform vec2 TCSCALE;\n" + wipe_code +
                              "uniform sampler2D TSAMP0;\nuniform float TSTAT0;\n"
                              "uniform sampler2D TSAMP1;\nuniform float TSTAT1;\n"
                              "uniform sampler2D TSAMP2;\nuniform float TSTAT2;\n"
                              "uniform sampler2D TSAMP3;\nuniform float TSTAT3;\n"
                              "void main(void)\n{\n"
                              "\tvec4 c0 = texture2D(TSAMP0,coord_fade(TSTAT0,gl_TexCoord[0].xy));\n"
                              "\tc0 *= color_fade(TSTAT0, gl_TexCoord[0].xy,c0);\n"
                              "\tvec4 c1 = texture2D(TSAMP1,coord_fade(TSTAT1,gl_TexCoord[0].xy));\n"
                              "\tc1 *= color_fade(TSTAT1, gl_TexCoord[0].xy,c1);\n"
                              "\tvec4 c2 = texture2D(TSAMP2,coord_left_right(TSTAT2,gl_TexCoord[0].xy));\n"
                              "\tc2 *= color_left_right(TSTAT2, gl_TexCoord[0].xy,c2);\n"
                              "\tvec4 c3 = texture2D(TSAMP3,coord_fade(TSTAT3,gl_TexCoord[0].xy));\n"
                              "\tc3 *= color_fade(TSTAT3, gl_TexCoord[0].xy,c3);\n"
                              "\tvec4 outcol = gl_Color * (c0 + c1 + c2 + c3);\n"
                              "gl_FragColor = outcol;\n}\n");
}

TEST(WipeProgram, NoTracksGiveBlackAndAModePastTheNamesTakesTheLast)
{
    const qel_wipe_sources none = qel_render::wipe_program_sources(wipe_code, names, {});
    EXPECT_EQ(none.vertex, std::string(vertex_head) + vertex_tail);
    // With no terms to add, the parentheses would be empty and the GLSL invalid, so a constant
    // opaque black takes the place of the sum.
    EXPECT_EQ(none.fragment, "uniform vec2 TCSCALE;\n" + wipe_code +
                                 "void main(void)\n{\n\tvec4 outcol = gl_Color * (vec4(0.0, 0.0, 0.0, 1.0));\n"
                                 "gl_FragColor = outcol;\n}\n");
    // Each mode is limited to the list by itself: 7 becomes index 2, "up_down", for the first
    // track, and -1 becomes index 0, "fade", for the second.
    const qel_wipe_sources past = qel_render::wipe_program_sources(wipe_code, names, {7, -1});
    EXPECT_NE(past.fragment.find("coord_up_down(TSTAT0"), std::string::npos) << past.fragment;
    EXPECT_NE(past.fragment.find("coord_fade(TSTAT1"), std::string::npos) << past.fragment;
}

// A track whose wipe mode cannot name functions never puts "coord_" or
// "color_" with an empty or broken name into the program: it is weighted by
// its fader, or takes the nearest existing mode, and the first such track
// is named in the problem text (none when there was no table at all: the
// track manager has reported the missing file already).
TEST(WipeProgram, AModeThatCannotBeUsedFallsBackAndSaysWhy)
{
    // vec4(TSTAT0) repeats the fader value in all four components, so at 0.25 colour and alpha
    // both drop to a quarter. The coordinates go in unchanged.
    const std::string weighted = "\tvec4 c0 = texture2D(TSAMP0,gl_TexCoord[0].xy);\n\tc0 *= vec4(TSTAT0);\n";
    const struct {
        const char* what;
        std::vector<std::string> names;
        int mode;
        std::string body;     // the first track's lines
        // The message counts tracks from 1, while the shader names count from 0, so "track 1" here
        // is the one read through TSAMP0.
        std::string problem;  // empty: none
    } cases[] = {
        {"no table", {}, 0, weighted, ""},
        {"no table, mode 3", {}, 3, weighted, ""},
        {"past the table", names, 7,
         "\tvec4 c0 = texture2D(TSAMP0,coord_up_down(TSTAT0,gl_TexCoord[0].xy));\n"
         "\tc0 *= color_up_down(TSTAT0, gl_TexCoord[0].xy,c0);\n",
         "Wipe mode 7 of track 1 does not exist; it uses \"up_down\""},
        {"negative", names, -1,
         "\tvec4 c0 = texture2D(TSAMP0,coord_fade(TSTAT0,gl_TexCoord[0].xy));\n"
         "\tc0 *= color_fade(TSTAT0, gl_TexCoord[0].xy,c0);\n",
         "Wipe mode -1 of track 1 does not exist; it uses \"fade\""},
        {"empty name", {""}, 0, weighted,
         "Wipe mode \"\" of track 1 cannot name GLSL functions (letters, digits and \"_\" only); the track is "
         "faded by its fader instead"},
        {"blank in the name", {"left right"}, 0, weighted,
         "Wipe mode \"left right\" of track 1 cannot name GLSL functions (letters, digits and \"_\" only); the "
         "track is faded by its fader instead"},
    };
    for (const auto& c : cases) {
        // The second track has mode 0 in each row. In the last two rows its name is unusable as
        // well, so the exact comparison of the problem text also shows that only the first track
        // is reported.
        const qel_wipe_sources s = qel_render::wipe_program_sources(wipe_code, c.names, {c.mode, 0});
        // The search text begins at main's opening brace, so the first track's lines must follow
        // it directly.
        EXPECT_NE(s.fragment.find("void main(void)\n{\n" + c.body), std::string::npos) << c.what << "\n" << s.fragment;
        // These three searches cover the whole fragment text, and so also the second track, whose
        // lines the body check leaves out.
        EXPECT_EQ(s.fragment.find("coord_("), std::string::npos) << c.what;
        EXPECT_EQ(s.fragment.find("color_("), std::string::npos) << c.what;
        EXPECT_EQ(s.fragment.find("coord_left right"), std::string::npos) << c.what;
        // A track that falls back still takes part in the mix: both terms stay in the sum.
        EXPECT_NE(s.fragment.find("\tvec4 outcol = gl_Color * (c0 + c1);\n"), std::string::npos) << c.what;
        EXPECT_EQ(s.problem, c.problem) << c.what;
    }
}
