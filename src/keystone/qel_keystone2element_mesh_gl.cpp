// The mesh settings' GL side: the depth buffer a mesh pass would render
// with, sized when a load is tried.
#include "core/qel_error.h"
#include "core/qel_gl.h"
#include "core/qel_performance_settings.h"
#include "keystone/qel_keystone2element.h"

#include <GL/glew.h>
#include <GL/glx.h>

void qel_keystone2element::load_mesh(const std::string& path)
{
    mesh_fbo_edge = mesh_edge_for(qel_setting_keystone_3ds_fbo_edgesize());
    {
        qel_gl_scope gl;
        // glGenRenderbuffers is a function pointer that stays null until GLEW has loaded it.
        // Without it or a current context, the edge and the path are still stored.
        if (glGenRenderbuffers && glXGetCurrentContext()) {
            // One buffer serves repeated loads; only its storage is made anew at the current edge,
            // and the earlier renderbuffer binding is put back.
            if (!mesh_depth_buffer_)
                glGenRenderbuffers(1, &mesh_depth_buffer_);
            GLint bound = 0;
            glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
            glBindRenderbuffer(GL_RENDERBUFFER, mesh_depth_buffer_);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, mesh_fbo_edge, mesh_fbo_edge);
            glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(bound));
        }
    }
    mesh_file = path;
    qel_report_error("3DS importer: Error: no 3DS for linux yet");
}

void qel_keystone2element::release_mesh_target()
{
    if (!mesh_depth_buffer_)
        return;
    qel_gl_scope gl;
    if (glXGetCurrentContext() && glIsRenderbuffer(mesh_depth_buffer_))
        glDeleteRenderbuffers(1, &mesh_depth_buffer_);
    // The name is forgotten even without a context, so a later load generates a new one.
    mesh_depth_buffer_ = 0;
}
