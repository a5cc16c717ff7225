#include "platform/qel_swf_render_handler_gl.h"

#include <GL/glew.h>

void qel_swf_render_handler_gl::begin_display(const qel_swf_rgb& background, int x, int y, int width, int height)
{
    glViewport(x, y, width, height);
    // A clear ignores the viewport but follows the scissor box: keep it
    // inside the viewport, then give the caller its scissor state back.
    GLint box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, width, height);
    glClearColor(background.r / 255.0f, background.g / 255.0f, background.b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissor)
        glDisable(GL_SCISSOR_TEST);
}

void qel_swf_render_handler_gl::end_display() {}
