// Building and checking GLSL programs: every generated or loaded program
// (effects, tracks, the output wipe, the keystone stage) goes through these.
// The GL functions run on the main thread with the main context current; the
// report builder is plain text.
#pragma once
#include <string>

// A program from one fragment shader (no vertex shader: the fixed-function
// vertex stage runs), compiled, attached and linked, then checked with
// check_gl_program under "make_gl_program_with_fragment_shader:". The program
// id comes back whether or not it linked; the shader stays attached. The
// caller owns both.
unsigned make_gl_program_with_fragment_shader(const char* fragment_source);

// A program from a vertex and a fragment shader, both compiled, attached and
// linked, then checked with check_gl_program(context, program, fragment).
// The ids come back whether or not it linked; the caller owns them and frees
// them with delete_gl_program.
void make_gl_program(const std::string& context, const std::string& vertex_source, const std::string& fragment_source,
                     unsigned& program, unsigned& vertex, unsigned& fragment);

// Deletes the program and the shaders that are still GL objects and sets
// all three ids to 0. Does nothing when GL was never set up.
void delete_gl_program(unsigned& program, unsigned& vertex, unsigned& fragment);

// Whether the program linked. When it did not, reads the shader's compile
// log (at most 1023 characters) and its source back from the driver and
// reports qel_shader_report(context, log, source). The caller keeps and uses
// its program either way; drawing with it then draws nothing useful.
bool check_gl_program(const std::string& context, unsigned program, unsigned shader);

// The operator's report of a program that failed: a head, the driver's log,
// the context (named as if it were an effect pack, "<context>.fxpack"), a
// separator, then each source line a log line names, once, in source order,
// as "(N)\t\t<line>\n". Two log forms name lines: "ERROR: 0:N: ..." (read only
// when the log holds "ERROR") and Mesa's "0:N(column): error: ...".
std::string qel_shader_report(const std::string& context, const std::string& log, const std::string& source);
