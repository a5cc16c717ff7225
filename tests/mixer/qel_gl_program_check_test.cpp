// The shader report: which source lines a driver log names, and how the
// report reads.
#include "mixer/qel_gl_program_check.h"

#include <gtest/gtest.h>
#include <string>

namespace {
// Checks the text of qel_shader_report without a GL context: given a driver log and a shader
// source, which source lines it lists and in what layout. The table test builds the expected
// report from head() plus the listed lines and compares it whole; the other test looks for
// separate pieces of one report.
const std::string head_of_x = "Qelvaroth Shader Load Error:\n\n";
std::string head(const std::string& log, const std::string& context)
{
    return head_of_x + log + "\n\nin shader " + context + ".fxpack\n\n---------------------\n\n";
}
const std::string five_lines = "uniform float a;\nvoid main()\n{\n  gl_FragColor = b;\n}";
}

TEST(ShaderReport, ListsTheSourceLinesTheLogNames)
{
    struct row {
        const char* what;
        std::string log;
        std::string source;
        std::string listed;  // what follows the head
    };
    const std::string long_tail(1100, 'x');
    const row rows[] = {
        {"one ERROR line names line 3", "ERROR: 0:3: 'b' : undeclared identifier", five_lines, "(3)\t\t{\n"},
        {"a line named twice is listed once, lines in source order",
         "ERROR: 0:4: 'b' : undeclared\nERROR: 0:2: syntax\nERROR: 0:4: again\n", five_lines,
         "(2)\t\tvoid main()\n(4)\t\t  gl_FragColor = b;\n"},
        {"empty source lines count", "ERROR: 0:4: x", "a;\nb;\n\nd;\ne;", "(4)\t\td;\n"},
        {"the line after the last newline counts", "ERROR: 0:3: x", "a\nb\nlast", "(3)\t\tlast\n"},
        {"no ERROR in the log lists nothing", "error: 0:3: lower case", five_lines, ""},
        {"a link-only message lists nothing", "ERROR: Linking failed: no main", five_lines, ""},
        {"a third field that is no number is skipped", "ERROR: 0:x: y\nERROR: 0:1: z", five_lines,
         "(1)\t\tuniform float a;\n"},
        {"a line past the end of the source is not listed", "ERROR: 0:9: x", five_lines, ""},
        {"Mesa's source:line(column) form", "0:4(17): error: `b' undeclared", five_lines,
         "(4)\t\t  gl_FragColor = b;\n"},
        {"Mesa's warnings name no line", "0:2(1): warning: unused\n0:5(1): error: syntax error, unexpected '}'",
         five_lines, "(5)\t\t}\n"},
        {"both forms in one log", "ERROR: 0:1: x\n0:2(3): error: y", five_lines,
         "(1)\t\tuniform float a;\n(2)\t\tvoid main()\n"},
        {"no source text gives the head only", "ERROR: 0:3: x", "", ""},
    };
    for (const row& r : rows) {
        // Comparing the whole text also catches an extra, repeated or misplaced line.
        EXPECT_EQ(qel_shader_report("qel_render::compile", r.log, r.source), head(r.log, "qel_render::compile") + r.listed)
            << r.what;
    }
}

TEST(ShaderReport, TheContextNamesTheShaderAsAPack)
{
    const std::string report = qel_shader_report("qel_track::compile", "ERROR: 0:1: x", "bad line");
    EXPECT_EQ(report.rfind("Qelvaroth Shader Load Error:", 0), 0u);
    EXPECT_NE(report.find("\n\nin shader qel_track::compile.fxpack\n"), std::string::npos) << report;
    EXPECT_NE(report.find("(1)\t\tbad line\n"), std::string::npos) << report;
}
