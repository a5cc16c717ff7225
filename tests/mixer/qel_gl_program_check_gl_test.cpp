// Building a program from a fragment shader and reporting one that fails, on
// the real driver.
#include "mixer/qel_gl_program_check.h"
#include "support/qel_test_media.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <string>

namespace {
// Compiles fragment shaders on a real context and checks what ends up in the lasterror setting.
// That entry is preset to noerror before each test, so a report shows as a changed value and
// silence as an unchanged one. Each test deletes the program it made, even when the shader failed.
class gl_program_check : public media_gl_test {
protected:
    void SetUp() override
    {
        media_gl_test::SetUp();
        // A skip in the base SetUp returns only from that function, so this one has to check for
        // it before going on.
        if (!IsSkipped())
            settings().set_string("/stability/", "lasterror", "noerror");
    }
    std::string last_report() { return settings().get_string("/stability/", "lasterror", ""); }
};
}

TEST_F(gl_program_check, AGoodShaderLinksAndIsNotReported)
{
    const unsigned program = make_gl_program_with_fragment_shader("void main() { gl_FragColor = vec4(1.0); }\n");
    ASSERT_NE(program, 0u);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    EXPECT_TRUE(check_gl_program("anything", program, 0));
    EXPECT_EQ(last_report(), "noerror");
    glDeleteProgram(program);
}

TEST_F(gl_program_check, AFailingShaderIsReportedWithItsLineAndTheProgramIsStillReturned)
{
    const char* source = "uniform float a;\n\nvoid main()\n{\n  gl_FragColor = vec4(nothing_here);\n}\n";
    const unsigned program = make_gl_program_with_fragment_shader(source);
    EXPECT_NE(program, 0u) << "the caller keeps its program";
    const std::string report = last_report();
    EXPECT_EQ(report.rfind("Qelvaroth Shader Load Error:\n\n", 0), 0u) << report;
    EXPECT_NE(report.find("\n\nin shader make_gl_program_with_fragment_shader:.fxpack\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("(5)\t\t  gl_FragColor = vec4(nothing_here);\n"), std::string::npos) << report;
    glDeleteProgram(program);
}

TEST_F(gl_program_check, ALogLongerThanTheBufferLosesTheLinesNamedInItsCutPart)
{
    // One undeclared name per line: each adds a log line of some 50
    // characters, so the later ones fall beyond the 1023 the report reads.
    std::string source = "void main()\n{\n";
    for (int i = 0; i < 60; ++i)
        source += "  float v" + std::to_string(i) + " = undeclared_name_" + std::to_string(i) + ";\n";
    source += "  gl_FragColor = vec4(0.0);\n}\n";
    const unsigned program = make_gl_program_with_fragment_shader(source.c_str());
    const std::string report = last_report();
    EXPECT_NE(report.find("(3)\t\t  float v0 = undeclared_name_0;\n"), std::string::npos) << report;
    // The two tabs tie the match to the report's own listing, since the log text may hold a 62 as
    // well.
    EXPECT_EQ(report.find("(62)\t\t"), std::string::npos) << report;
    // The report's opening is 30 characters, so with at most 1023 of log the marker starts by
    // 1053, under the 1056 allowed. A missing marker gives npos and fails too.
    EXPECT_LT(report.find("\n\nin shader "), 1024u + 32u) << "the log is cut";
    glDeleteProgram(program);
}
