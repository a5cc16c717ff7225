// The check of a GLSL program after its shader was compiled and the program
// linked. Main thread, GL current.
#pragma once
#include <string>

// True when the shader compiled and the program linked. Otherwise reports
// "Qelvaroth Shader Load Error: " + context, followed by the compiler's and
// the linker's logs, each line numbered from 1, and returns false. context
// names what was built (the effect's name).
bool check_gl_program(const std::string& context, unsigned program, unsigned shader);

