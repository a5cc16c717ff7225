// The keystone stage's life and its per-frame warp (GL, main thread).
#include "keystone/qel_keystone2.h"

#include "core/qel_gl.h"
#include "core/qel_performance_settings.h"
#include "mixer/qel_gl_program_check.h"
#include "mixer/qel_mixer_hooks.h"
#include "platform/qel_framebuffer.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <GL/glew.h>
#include <GL/glx.h>
#include <algorithm>
#include <wx/intl.h>

namespace {
// One program for every stage of the process, in the context it was built
// in: a name from a context that is gone may name another program in the
// current one.
unsigned composite_program = 0;
GLXContext composite_context = nullptr;

// The warped picture (unit 0, at its output pixel) times the mask (unit 1,
// at the mask pixel the mask's surface carries).
constexpr const char* composite_source =
    "#extension GL_ARB_texture_rectangle : enable\n"
    "uniform sampler2DRect TSAMP0;\n"
    "uniform sampler2DRect TSAMP1;\n"
    "void main()\n"
    "{\n"
    "    gl_FragColor = texture2DRect(TSAMP0, gl_FragCoord.xy) * texture2DRect(TSAMP1, gl_TexCoord[0].xy);\n"
    "}\n";

// Each drawing step lies this much nearer than the one before.
constexpr float depth_step = 0.01f;

// Moves the model-view back by what was moved nearer, also when drawing
// ends in an exception.
class depth_offset {
public:
    depth_offset() = default;
    ~depth_offset() { glTranslatef(0.0f, 0.0f, -sum_); }
    depth_offset(const depth_offset&) = delete;
    depth_offset& operator=(const depth_offset&) = delete;
    // Must be called at the matrix level on which the object ends. A step inside a push and pop
    // would be undone by the pop and then once more by the destructor.
    void step()
    {
        glTranslatef(0.0f, 0.0f, depth_step);
        sum_ += depth_step;
    }

private:
    float sum_ = 0.0f;
};
}

// Needs a current GL context, since it asks the driver for its limit. The controls are built
// before the first panorama, and the stage starts with one for a single beamer.
qel_keystone2::qel_keystone2()
    : qel_filesaveable("keystone2", "*.qelkeystone2",
                       wxGetTranslation("Please Select a Keystone File").utf8_string()),
      framebuffer_(std::make_unique<qel_framebuffer>())
{
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES_EXT, &most);
    // What the driver cannot do is not kept in the settings either.
    samples_ = std::min(std::max(most, 0), qel_setting_keystone_multisampling());
    qel_set_keystone_multisampling(samples_);
    set_bbox(0.0f, 0.0f, 30.0f, 30.0f);
    if (g_widgetreg)
        g_widgetreg->add_to_update_set(qel_ptr<qel_widget>(static_cast<qel_widget*>(this)));
    qel_set_keystone_host(this);
    build_editor();
    beamers = 1;
    build_panorama();
}

qel_keystone2::~qel_keystone2()
{
    // Another stage may have become the host since; it must not be unset by this one.
    if (qel_keystone_host() == this)
        qel_set_keystone_host(nullptr);
    clear_elements();
    if (ms_framebuffer_ || ms_colour_ || ms_depth_) {
        // The framebuffer is unbound before its buffers are deleted. This also has to run in the
        // GL context, like the constructor.
        qel_framebuffer::disable();
        if (ms_colour_)
            glDeleteRenderbuffers(1, &ms_colour_);
        if (ms_depth_)
            glDeleteRenderbuffers(1, &ms_depth_);
        if (ms_framebuffer_)
            glDeleteFramebuffers(1, &ms_framebuffer_);
    }
    if (intermediate_ && glIsTexture(intermediate_))
        glDeleteTextures(1, &intermediate_);
}

// Brings the intermediate texture, and the multisample buffers with it, to the render size. It
// runs on every frame and returns early while the size is unchanged.
void qel_keystone2::prepare_intermediate_texture()
{
    int w = 1, h = 1;
    qel_mixer_render_size(w, h);
    // A generated name becomes a texture only when it is bound. A new one reports a size of 0 by 0
    // below and therefore always gets its storage.
    if (!intermediate_ || !glIsTexture(intermediate_))
        glGenTextures(1, &intermediate_);
    glBindTexture(GL_TEXTURE_RECTANGLE, intermediate_);
    GLint tw = 0, th = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_HEIGHT, &th);
    if (tw == w && th == h) {
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        return;
    }
    // The composite shader reads exactly one texel for each output pixel, so no filtering is
    // needed.
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    ++intermediate_rebuilds_;
    // Without multisampling the texture is all that render_output needs.
    if (samples_ < 1)
        return;
    // The multisample buffers follow the render size too.
    if (ms_colour_)
        glDeleteRenderbuffers(1, &ms_colour_);
    if (ms_depth_)
        glDeleteRenderbuffers(1, &ms_depth_);
    qel_framebuffer::disable();
    if (ms_framebuffer_)
        glDeleteFramebuffers(1, &ms_framebuffer_);
    glGenFramebuffers(1, &ms_framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, ms_framebuffer_);
    glGenRenderbuffers(1, &ms_colour_);
    glBindRenderbuffer(GL_RENDERBUFFER, ms_colour_);
    // Colour and depth need the same sample count and size, or the framebuffer would be
    // incomplete.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_RGBA8, w, h);
    glGenRenderbuffers(1, &ms_depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, ms_depth_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_DEPTH_COMPONENT24, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // The new framebuffer stays bound on return. render_output has read the caller's binding
    // before the call and binds its own afterwards.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, ms_colour_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, ms_depth_);
}

// Warps in two passes. The elements are drawn into the intermediate texture, directly or through
// the multisample buffers; then composite_with_mask draws that picture times the mask into the
// target. On entry the mixed picture must be bound to GL_TEXTURE_2D, as it is taken from that
// binding.
void qel_keystone2::render_output(unsigned target)
{
    GLint caller_draw = 0;
    // Has to be read before prepare_intermediate_texture, which may change the binding. It is the
    // way back when there is no target.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &caller_draw);
    // Kept for the navigator, which shows this texture as its preview.
    last_target_ = target;
    depth_offset nearer;
    nearer.step();
    prepare_intermediate_texture();
    int w = 1, h = 1;
    qel_mixer_render_size(w, h);
    // Parts of the output that no element covers stay opaque black.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // Elements with a picture of their own bind it over the mixed one: each
    // element starts from the mixed picture again.
    GLint mixed = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &mixed);
    // The editor's view draws its elements with this same picture later.
    last_mixed_ = static_cast<unsigned>(mixed);
    auto draw_elements = [&] {
        // An exception from an element must not leave texturing on or a foreign picture bound, so
        // both are put right before it goes on to the caller.
        try {
            for (const qel_ptr<qel_keystone2element>& e : elements_) {
                glEnable(GL_TEXTURE_2D);
                glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(mixed));
                e->bind_source_texture();
                e->render();
                nearer.step();
                glDisable(GL_TEXTURE_2D);
            }
        } catch (...) {
            glDisable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(mixed));
            throw;
        }
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(mixed));
    };

    // Without multisample buffers the elements go straight into the intermediate texture.
    if (samples_ < 1 || !ms_framebuffer_) {
        framebuffer_->attach_rectangle_texture(GL_COLOR_ATTACHMENT0, intermediate_);
        framebuffer_->bind();
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw_elements();
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, ms_framebuffer_);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw_elements();
        framebuffer_->attach_rectangle_texture(GL_COLOR_ATTACHMENT0, intermediate_);
        framebuffer_->bind();
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, ms_framebuffer_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_->id());
        // The blit resolves the samples into the texture. Source and destination have the same
        // size, since GL does not scale while resolving.
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        framebuffer_->bind();
    }

    if (target && glIsTexture(target)) {
        framebuffer_->attach_texture(GL_COLOR_ATTACHMENT0, target);
        framebuffer_->bind();
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
    } else {
        // No texture to warp into: the picture goes where the caller drew.
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(caller_draw));
    }
    glClear(GL_COLOR_BUFFER_BIT);
    glViewport(0, 0, w, h);
    nearer.step();
    composite_with_mask();
}

// Tells whether render_output would leave the mixed picture as it is. That takes no multisampling,
// no pen circle on the output, exactly one element that shows the picture unchanged, and a clear
// mask whose surface covers the output exactly. The mask's content is asked for last, only when
// everything else holds.
bool qel_keystone2::passes_picture_unchanged()
{
    if (samples_ >= 1 || (mask_mode && pen_circle_on_output) || elements_.size() != 1)
        return false;
    const qel_keystone2element* only = elements_.front().raw();
    const qel_keystone2element* mask_surface = mask_.mask_element();
    return only && only->shows_mixed_picture_unchanged() && mask_surface && mask_surface->covers_output_exactly() &&
           mask_.is_clear();
}

// Draws the mask's surface with both textures bound. The shader takes the picture at the output
// pixel itself, so shaping the surface moves the mask but not the picture. Where the surface does
// not reach, or if there is none, the output stays as cleared.
void qel_keystone2::composite_with_mask()
{
    // Compiled once and used again while the same context is current and still knows the program.
    if (!composite_program || composite_context != glXGetCurrentContext() || !glIsProgram(composite_program)) {
        composite_program = make_gl_program_with_fragment_shader(composite_source);
        composite_context = glXGetCurrentContext();
    }
    depth_offset nearer;
    nearer.step();
    glUseProgram(composite_program);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_RECTANGLE);
    glBindTexture(GL_TEXTURE_RECTANGLE, intermediate_);
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_RECTANGLE);
    glBindTexture(GL_TEXTURE_RECTANGLE, mask_.get_texture());
    // Uniforms go to the program in use, so these must come after glUseProgram.
    glUniform1i(glGetUniformLocation(composite_program, "TSAMP0"), 0);
    glUniform1i(glGetUniformLocation(composite_program, "TSAMP1"), 1);
    glActiveTexture(GL_TEXTURE0);
    // Releases both units and leaves unit 0 active. It runs on the normal way out and before an
    // exception is passed on.
    auto leave = [] {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        glDisable(GL_TEXTURE_RECTANGLE);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        glDisable(GL_TEXTURE_RECTANGLE);
        glUseProgram(0);
    };
    try {
        if (qel_keystone2element* surface = mask_.mask_element())
            surface->render();
    } catch (...) {
        leave();
        throw;
    }
    leave();

    // The circle is drawn after the program has been released, so it appears in plain colour and
    // is not multiplied by the mask. The test for a width protects the division below.
    if (mask_mode && pen_circle_on_output && mask_.get_width() > 0) {
        int w = 1, h = 1;
        qel_mixer_render_size(w, h);
        nearer.step();
        nearer.step();
        glPushMatrix();
        qel_set_color({1.0f, 0.0f, 0.0f, 1.0f});
        glTranslated(mask_.cursor_x, mask_.cursor_y, 0.0);
        // A unit of y is shorter on a wide output, so y is stretched: 1920 by 1080 gives 1.78 and
        // a round circle.
        glScalef(1.0f, static_cast<float>(w) / static_cast<float>(h), 1.0f);
        qel_draw_point_circle(0.5f * static_cast<float>(mask_.pen_size) / static_cast<float>(mask_.get_width()),
                              mask_.pen_size * 4);
        glPopMatrix();
    }
}
