#include "mixer/qel_gl_program_check.h"

#include "core/qel_error.h"

#include <GL/glew.h>
#include <sstream>
#include <vector>

namespace {
// The info log of a shader or a program, through the matching pair of GL
// queries.
template <class GetInt, class GetLog>
std::string info_log(GLuint object, GetInt get_int, GetLog get_log)
{
    GLint length = 0;
    get_int(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1)
        return std::string();
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    get_log(object, length, nullptr, text.data());
    return text.data();
}

std::string error_text(const std::string& context, const std::string& log)
{
    std::ostringstream out;
    out << "Qelvaroth Shader Load Error: " << context;
    std::istringstream lines(log);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        out << "\n" << ++n << ": " << line;
    }
    return out.str();
}
}

bool check_gl_program(const std::string& context, unsigned program, unsigned shader)
{
    GLint compiled = GL_FALSE;
    GLint linked = GL_FALSE;
    if (shader && glIsShader(shader))
        glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (program && glIsProgram(program))
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (compiled == GL_TRUE && linked == GL_TRUE)
        return true;
    std::string log;
    if (shader && glIsShader(shader))
        log += info_log(shader, glGetShaderiv, glGetShaderInfoLog);
    if (program && glIsProgram(program)) {
        if (!log.empty() && log.back() != '\n')
            log += "\n";
        log += info_log(program, glGetProgramiv, glGetProgramInfoLog);
    }
    qel_report_error(error_text(context, log));
    return false;
}
