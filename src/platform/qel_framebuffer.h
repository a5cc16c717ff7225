// A framebuffer object: the render target of effect passes (one per effect
// registry) and of Flash frames. Textures are attached to its colour
// attachments; binding it sends drawing there, disable() sends drawing back
// to the window.
//
// Main thread with a GL context current, GLEW initialised. Either the core
// (ARB) framebuffer functions or the older EXT ones are used; the enums of
// both are the same numbers, so callers pass GL_COLOR_ATTACHMENT0 + n of
// either naming.
#pragma once

enum class qel_fbo_api {
    automatic,  // ARB when the driver has it, else EXT
    arb,
    ext,
};

class qel_framebuffer {
public:
    // Generates the framebuffer (nothing bound, nothing attached). With no
    // framebuffer functions at all the object stays empty: id() is 0 and
    // every operation does nothing.
    explicit qel_framebuffer(qel_fbo_api api = qel_fbo_api::automatic);
    // Deletes the GL framebuffer; binding the window's if it was bound.
    ~qel_framebuffer();
    qel_framebuffer(const qel_framebuffer&) = delete;
    qel_framebuffer& operator=(const qel_framebuffer&) = delete;

    // Whether the driver offers that kind of framebuffer object.
    static bool available(qel_fbo_api api);
    qel_fbo_api api() const { return api_; }
    unsigned id() const { return id_; }

    // Makes this the draw and read framebuffer.
    void bind();
    // Binds no framebuffer: drawing goes to the window's buffers again.
    static void disable();

    // Puts level 0 of the 2D texture at the colour attachment (texture 0
    // empties it). Nothing changes when that texture is attached there
    // already. The framebuffer bound before the call is bound again after it.
    void attach_texture(unsigned attachment, unsigned texture);
    // The same for a rectangle texture (GL_TEXTURE_RECTANGLE).
    void attach_rectangle_texture(unsigned attachment, unsigned texture);
    // Empties colour attachments first .. end - 1 (attachment numbers, not
    // enums), restoring the binding as attach_texture does.
    void detach_colour_attachments(int first, int end);
    // The texture at that colour attachment, 0 when none (or a render buffer).
    unsigned attached_texture(unsigned attachment) const;
    // GL_FRAMEBUFFER_COMPLETE or the incompleteness reason, 0 without one.
    unsigned status() const;

    // Attaches level 0 of a 2D texture to whichever framebuffer is bound now
    // (the pass's extra outputs while a pass is drawn).
    static void attach_to_bound(unsigned attachment, unsigned texture);
    // How many colour attachments a framebuffer may have.
    static int max_colour_attachments();

private:
    void attach_target(unsigned attachment, unsigned texture, unsigned target);
    // Binds this framebuffer for a change and rebinds the previous one when
    // it goes.
    class bind_scope;

    qel_fbo_api api_;
    unsigned id_ = 0;
};
