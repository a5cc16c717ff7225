/*
 * Builds GLSL programs, reports the ones that fail to link and frees them. Both builders compile
 * without looking at the result, attach, link and then call check_gl_program; a shader that did
 * not compile makes the link fail, so the link status covers both steps. On failure the shader's
 * log and source are read back from the driver and passed through qel_shader_report to
 * qel_report_error.
 */
#include "mixer/qel_gl_program_check.h"

#include "core/qel_error.h"

#include <GL/glew.h>
#include <new>
#include <vector>

namespace {
// The driver's buffers as the report reads them: the log cut at 1023
// characters, the source at 1 MiB.
constexpr GLsizei log_buffer_bytes = 1024;
constexpr GLsizei source_buffer_bytes = 1048576;

std::string shader_log(GLuint shader)
{
    // GLEW's entry points are pointers that stay null until it is initialised.
    if (!glGetShaderInfoLog)
        return std::string();
    char text[log_buffer_bytes] = {};
    glGetShaderInfoLog(shader, log_buffer_bytes, nullptr, text);
    return text;
}

std::string shader_source(GLuint shader)
{
    if (!glGetShaderSource)
        return std::string();
    std::vector<char> text;
    try {
        text.assign(source_buffer_bytes, '\0');
    } catch (const std::bad_alloc&) {
        return std::string();  // reported with the log only
    }
    GLsizei length = 0;
    // A failed call leaves length at 0, which gives an empty source and a report without quoted
    // lines.
    glGetShaderSource(shader, source_buffer_bytes, &length, text.data());
    return std::string(text.data(), static_cast<size_t>(length > 0 ? length : 0));
}

GLuint compiled_shader(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    // The null length array means the text is read up to its terminating zero. GL copies it, so
    // the caller's string need not outlive the call.
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}
}

bool check_gl_program(const std::string& context, unsigned program, unsigned shader)
{
    GLint linked = GL_FALSE;
    // An id that is no program leaves linked at GL_FALSE and so takes the failure path.
    if (program && glIsProgram(program))
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_FALSE)
        return true;
    const bool have_shader = shader && glIsShader(shader);
    const std::string log = have_shader ? shader_log(shader) : std::string();
    const std::string source = have_shader ? shader_source(shader) : std::string();
    qel_report_error(qel_shader_report(context, log, source));
    return false;
}

unsigned make_gl_program_with_fragment_shader(const char* fragment_source)
{
    const GLuint program = glCreateProgram();
    const GLuint shader = compiled_shader(GL_FRAGMENT_SHADER, fragment_source ? fragment_source : "");
    glAttachShader(program, shader);
    glLinkProgram(program);
    check_gl_program("make_gl_program_with_fragment_shader:", program, shader);
    return program;
}

void make_gl_program(const std::string& context, const std::string& vertex_source, const std::string& fragment_source,
                     unsigned& program, unsigned& vertex, unsigned& fragment)
{
    program = glCreateProgram();
    vertex = compiled_shader(GL_VERTEX_SHADER, vertex_source.c_str());
    fragment = compiled_shader(GL_FRAGMENT_SHADER, fragment_source.c_str());
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    check_gl_program(context, program, fragment);
}

void delete_gl_program(unsigned& program, unsigned& vertex, unsigned& fragment)
{
    if (!glDeleteProgram)
        return;  // no GL was ever set up, so nothing was made
    // The program goes first because deleting it detaches its shaders; a shader still attached
    // would only be marked for deletion.
    if (program && glIsProgram(program))
        glDeleteProgram(program);
    if (vertex && glIsShader(vertex))
        glDeleteShader(vertex);
    if (fragment && glIsShader(fragment))
        glDeleteShader(fragment);
    // With the ids at 0, a second call deletes nothing.
    program = vertex = fragment = 0;
}
