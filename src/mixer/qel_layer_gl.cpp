// The layer's GL side: binding the clip texture with the layer's matrix and
// drawing its preview. Main thread, GL current.
#include "mixer/qel_layer.h"

#include "media/qel_cached_media.h"
#include "mixer/qel_clip.h"

#include <GL/glew.h>

namespace {
void set_wrap_modes(int repeat_mode)
{
    GLenum s = 0, t = 0;
    switch (repeat_mode) {
    case 0: s = GL_CLAMP_TO_BORDER; t = GL_CLAMP_TO_BORDER; break;
    case 1: s = GL_REPEAT; t = GL_CLAMP_TO_BORDER; break;
    case 2: s = GL_CLAMP_TO_BORDER; t = GL_REPEAT; break;
    case 3: s = GL_REPEAT; t = GL_REPEAT; break;
    default: return;  // the texture keeps its own
    }
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLfloat>(s));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLfloat>(t));
}

void apply(const qel_texture_plan& plan)
{
    for (int i = 0; i < plan.count; ++i) {
        const qel_texture_step& s = plan.steps[i];
        switch (s.kind) {
        case qel_texture_step::scale: glScaled(s.x, s.y, s.z); break;
        case qel_texture_step::translate: glTranslated(s.x, s.y, s.z); break;
        case qel_texture_step::rotate: glRotated(s.x, 0.0, 0.0, 1.0); break;
        }
    }
}
}

bool qel_layer::bind_clip_texture()
{
    qel_clip* clip = clip_.raw();
    if (!clip || !clip->get_media())
        return false;
    const GLuint texture = clip->get_output_texture();
    if (!glIsTexture(texture))
        return false;
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint tw = 0, th = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    // A name without storage has nothing to place.
    if (tw <= 0 || th <= 0)
        return false;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    set_wrap_modes(repeat_mode_choice.get_selection());
    apply(plan_texture_matrix(tw, th));
    glMatrixMode(GL_MODELVIEW);
    return true;
}

void qel_layer::update_preview()
{
    bind_clip_texture();
    if (clip_)
        render_preview(clip_->get_output_texture(), 128, 128);
}
