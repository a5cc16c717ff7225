/*
 * Each operation goes to either the core or the EXT entry points; an object settles which when it
 * is constructed, while the static functions choose again on every call. GL reads and changes
 * attachments only through the current binding, so those members hold a bind_scope, which binds
 * the object and puts the earlier binding back. bind() and disable() are the calls whose binding
 * change lasts. An object whose id_ stayed 0 makes no framebuffer calls.
 */
#include "platform/qel_framebuffer.h"

#include <GL/glew.h>

namespace {
bool has_arb()
{
    return GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object;
}

bool has_ext()
{
    return GLEW_EXT_framebuffer_object != 0;
}

qel_fbo_api resolve(qel_fbo_api api)
{
    // With neither kind present this still answers ext, so a caller must check available() before
    // using the result.
    if (api == qel_fbo_api::automatic)
        return has_arb() ? qel_fbo_api::arb : qel_fbo_api::ext;
    return api;
}

void bind_framebuffer(qel_fbo_api api, GLuint id)
{
    if (api == qel_fbo_api::arb)
        glBindFramebuffer(GL_FRAMEBUFFER, id);
    else
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, id);
}

// Acts on whichever framebuffer is bound, so the right one must be bound first.
void attach(qel_fbo_api api, GLenum attachment, GLuint texture, GLenum target = GL_TEXTURE_2D)
{
    if (api == qel_fbo_api::arb)
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, target, texture, 0);
    else
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, attachment, target, texture, 0);
}

GLint attachment_parameter(qel_fbo_api api, GLenum attachment, GLenum pname)
{
    // A query that GL rejects writes nothing, and the 0 left here equals GL_NONE, so it reads as
    // an empty attachment.
    GLint value = 0;
    if (api == qel_fbo_api::arb)
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, pname, &value);
    else
        glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, attachment, pname, &value);
    return value;
}
}

// Separate draw and read bindings exist only with the core functions; the
// EXT functions bind one framebuffer for both.
class qel_framebuffer::bind_scope {
public:
    explicit bind_scope(const qel_framebuffer& fb) : api_(fb.api_)
    {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &draw_);
        read_ = draw_;
        // Asks the driver rather than api_: an EXT object can also meet separate draw and read
        // bindings where the core functions exist.
        if (has_arb())
            glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
        // With this object as 5, draw 5 and read 0 still count as changed, and the destructor
        // brings back that pair.
        changed_ = draw_ != static_cast<GLint>(fb.id_) || read_ != draw_;
        if (changed_)
            bind_framebuffer(api_, fb.id_);
    }
    ~bind_scope()
    {
        if (!changed_)
            return;
        if (has_arb()) {
            // Two calls, because GL_FRAMEBUFFER would set both bindings to one name.
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
            glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
        } else {
            bind_framebuffer(api_, static_cast<GLuint>(draw_));
        }
    }
    bind_scope(const bind_scope&) = delete;
    bind_scope& operator=(const bind_scope&) = delete;

private:
    qel_fbo_api api_;
    GLint draw_ = 0;
    GLint read_ = 0;
    bool changed_ = false;
};

bool qel_framebuffer::available(qel_fbo_api api)
{
    switch (api) {
    case qel_fbo_api::arb:
        return has_arb();
    case qel_fbo_api::ext:
        return has_ext();
    case qel_fbo_api::automatic:
        return has_arb() || has_ext();
    }
    return false;
}

qel_framebuffer::qel_framebuffer(qel_fbo_api api) : api_(resolve(api))
{
    // GLEW leaves missing entry points null, so id_ stays 0 and the members test it before calling
    // one.
    if (!available(api_))
        return;
    GLuint id = 0;
    if (api_ == qel_fbo_api::arb)
        glGenFramebuffers(1, &id);
    else
        glGenFramebuffersEXT(1, &id);
    id_ = id;
}

qel_framebuffer::~qel_framebuffer()
{
    if (!id_)
        return;
    // Deleting the bound framebuffer binds the window's: GL does it.
    GLuint id = id_;
    if (api_ == qel_fbo_api::arb)
        glDeleteFramebuffers(1, &id);
    else
        glDeleteFramebuffersEXT(1, &id);
}

void qel_framebuffer::bind()
{
    if (id_)
        bind_framebuffer(api_, id_);
}

void qel_framebuffer::disable()
{
    // Name 0 is the window's framebuffer under both kinds, so the object's own choice does not
    // matter here.
    if (available(qel_fbo_api::automatic))
        bind_framebuffer(resolve(qel_fbo_api::automatic), 0);
}

unsigned qel_framebuffer::attached_texture(unsigned attachment) const
{
    if (!id_)
        return 0;
    bind_scope scope(*this);
    // Asking for the name of an empty attachment is an error in older GL.
    if (attachment_parameter(api_, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE) != GL_TEXTURE)
        return 0;
    return static_cast<unsigned>(attachment_parameter(api_, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME));
}

void qel_framebuffer::attach_texture(unsigned attachment, unsigned texture)
{
    attach_target(attachment, texture, GL_TEXTURE_2D);
}

void qel_framebuffer::attach_rectangle_texture(unsigned attachment, unsigned texture)
{
    attach_target(attachment, texture, GL_TEXTURE_RECTANGLE);
}

void qel_framebuffer::attach_target(unsigned attachment, unsigned texture, unsigned target)
{
    if (!id_)
        return;
    bind_scope scope(*this);
    const GLint type = attachment_parameter(api_, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE);
    if (type == GL_NONE && texture == 0)
        return;
    // The type is tested first because render buffers have their own names: render buffer 7 must
    // not pass for texture 7. The name alone settles the rest, since a texture keeps its first
    // target and the level is always 0.
    if (type == GL_TEXTURE &&
        static_cast<unsigned>(attachment_parameter(api_, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME)) == texture)
        return;
    attach(api_, attachment, texture, target);
}

void qel_framebuffer::detach_colour_attachments(int first, int end)
{
    // first 1 and end 4 empty attachments 1, 2 and 3; an end at or below first does nothing.
    for (int n = first; n < end; ++n)
        attach_texture(GL_COLOR_ATTACHMENT0_EXT + static_cast<unsigned>(n), 0);
}

unsigned qel_framebuffer::status() const
{
    if (!id_)
        return 0;
    // The scope outlives the check in the return statement, so the earlier binding comes back only
    // after the status is taken.
    bind_scope scope(*this);
    return api_ == qel_fbo_api::arb ? glCheckFramebufferStatus(GL_FRAMEBUFFER)
                                    : glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
}

void qel_framebuffer::attach_to_bound(unsigned attachment, unsigned texture)
{
    if (available(qel_fbo_api::automatic))
        attach(resolve(qel_fbo_api::automatic), attachment, texture);
}

int qel_framebuffer::max_colour_attachments()
{
    // Stays 1 if the query fails, so callers get at least one attachment.
    GLint n = 1;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS_EXT, &n);
    return n > 0 ? n : 1;
}
