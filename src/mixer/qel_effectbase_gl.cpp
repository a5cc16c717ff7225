/*
 * Holds the GL side of an effect: its program and shader, the preparation of a pass, and the
 * textures kept between passes. compile must have linked the program before render can succeed;
 * render then gives each sampler a texture unit, copies widget values and built-in inputs into
 * uniforms, and leaves the program current for the caller to draw. Accumulation textures come from
 * the media manager's pool on first use, stay with their owner from pass to pass, and go back on
 * release or destruction. A pass that cannot be completed ends in fail_pass.
 */
#include "mixer/qel_effectbase.h"

#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "media/qel_cached_media.h"
#include "media/qel_media_client.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_effect_owner.h"
#include "mixer/qel_gl_program_check.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_render.h"
#include "platform/qel_framebuffer.h"
#include "widgets/qel_colorpicker.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <GL/glew.h>
#include <vector>

namespace {
// Measures whichever texture is bound on the active unit, so the caller's last glActiveTexture and
// glBindTexture decide what is read.
void level0_size(int& width, int& height)
{
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
}

// The part of a power-of-two texture that a picture of this size covers: 640 in a texture of 1024
// gives 0.625. A size of 0 or less counts as 0.
float used_fraction(int size)
{
    const unsigned pot = qel_next_power_of_two(static_cast<unsigned>(size > 0 ? size : 0));
    return pot ? static_cast<float>(size) / static_cast<float>(pot) : 0.0f;
}

// Whether a pool texture has the power-of-two shape a texture of w x h gets.
bool fits(unsigned texture, int w, int h)
{
    // The rounded sizes are compared, not the exact ones: a pass that grows from 600 to 640 keeps
    // its 1024 texture and the feedback in it. A texture the pool does not know never fits.
    const qel_pooled_texture* t = g_mediamanager->texture_pool().find(texture);
    return t && static_cast<unsigned>(t->pot_width) == qel_next_power_of_two(static_cast<unsigned>(w)) &&
           static_cast<unsigned>(t->pot_height) == qel_next_power_of_two(static_cast<unsigned>(h));
}

// A fresh pool texture may hold another owner's old pixels: feedback
// starts from transparent black.
void clear_texture(unsigned texture)
{
    // The texture stays bound on the active unit afterwards.
    glBindTexture(GL_TEXTURE_2D, texture);
    int width = 0, height = 0;
    level0_size(width, height);
    if (width <= 0 || height <= 0)
        return;
    // Level 0 is cleared whole, including the part beyond the pass size. Four bytes per texel
    // match GL_BGRA with unsigned bytes.
    const std::vector<unsigned char> zeros(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, zeros.data());
}
}

int qel_max_draw_buffers()
{
    static int n = 0;
    if (n <= 0) {
        // If the query leaves v alone, 1 is the answer. The first answer is kept for good, so the
        // GL context must be current at the first call.
        GLint v = 1;
        glGetIntegerv(GL_MAX_DRAW_BUFFERS, &v);
        n = v > 0 ? v : 1;
    }
    return n;
}

qel_effectbase::qel_effectbase(const std::string& name) : name_(name)
{
    program_ = glCreateProgram();
    shader_ = glCreateShader(GL_FRAGMENT_SHADER);
}

qel_effectbase::~qel_effectbase()
{
    for (qel_effect_sampler& s : tables_.samplers)
        for (auto& entry : s.textures)
            give_back_textures(entry.second);
    // Owners go from the last map key to the first, and each owner's widgets from the last to the
    // first; clearing the containers would leave the order within a list to the library.
    while (!widgets_.empty()) {
        auto& list = std::prev(widgets_.end())->second;
        while (!list.empty())
            list.pop_back();
        widgets_.erase(std::prev(widgets_.end()));
    }
    // Deleting the program detaches the shader, so glDeleteShader can then free it; with the
    // program still there the shader would only be marked for deletion.
    if (program_)
        glDeleteProgram(program_);
    if (shader_)
        glDeleteShader(shader_);
}

void qel_effectbase::give_back_textures(std::vector<unsigned>& textures)
{
    // Each slot is set to 0 afterwards, so a second call on the same list releases nothing twice.
    // Without a media manager the numbers are simply dropped.
    for (auto t = textures.rbegin(); t != textures.rend(); ++t) {
        if (*t && g_mediamanager)
            g_mediamanager->release_texture(*t);
        *t = 0;
    }
}

void qel_effectbase::compile(qel_effect_tables tables)
{
    // The samplers carry the owners' texture numbers, so replacing the tables forgets them: this
    // has to run before the first pass.
    tables_ = std::move(tables);
    const char* text = tables_.source.c_str();
    glShaderSource(shader_, 1, &text, nullptr);
    glCompileShader(shader_);
    glAttachShader(program_, shader_);
    glLinkProgram(program_);
    // linked_ is the gate for render; until it is true no pass gets as far as binding anything.
    linked_ = check_gl_program(name_, program_, shader_);
}

bool qel_effectbase::fail_pass()
{
    // Reached from the middle of the sampler loop too, when sizes_ holds pairs for the earlier
    // samplers alone, so sizes() fits the samplers only after render returned true.
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, g_mediamanager ? g_mediamanager->null_texture() : 0);
    return false;
}

bool qel_effectbase::render(qel_cached_media* media, unsigned input_texture, const qel_ptr<qel_widget>& owner_ptr,
                            double width, double height)
{
    qel_widget* owner = owner_ptr.raw();
    // The input texture is examined only when there is no media; with media it may be 0.
    if (!owner || !g_mediamanager || (!media && !glIsTexture(input_texture)))
        return fail_pass();
    // A program that did not link has no uniforms to bind: drawing with it
    // would show the fixed pipeline's picture instead.
    if (!linked_)
        return fail_pass();

    sizes_.clear();
    // Without accumulation buffers the list is empty and the framebuffer's draw buffer setting is
    // left as the caller had it.
    if (!tables_.draw_buffers.empty())
        glDrawBuffers(static_cast<GLsizei>(tables_.draw_buffers.size()), tables_.draw_buffers.data());
    // The glUniform calls below act on the current program, so this has to come before them.
    glUseProgram(program_);

    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The pass size comes from the viewport and can differ from width and height, which describe
    // the input: a waiting preload clip is rendered smaller than its media.
    const int pass_w = viewport[2];
    const int pass_h = viewport[3];
    const auto* frame_owner = dynamic_cast<const qel_effect_owner*>(owner);
    const float frame = frame_owner ? frame_owner->effect_frame() : 0.0f;
    auto* client = dynamic_cast<qel_media_client*>(owner);
    const unsigned null_texture = g_mediamanager->null_texture();

    // Sampler i, texture unit i and the pair starting at 2i in sizes_ belong together, so each way
    // on to the next sampler must push exactly one pair. Sampler 2 uses unit 2 and entries 4 and
    // 5.
    for (size_t i = 0; i < tables_.samplers.size(); ++i) {
        qel_effect_sampler& s = tables_.samplers[i];
        const GLint location = glGetUniformLocation(program_, s.uniform.c_str());
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        // The compiler drops a declared sampler the shader never reads; its
        // unit and size entry stay so that the later units keep their place.
        // An accumulation buffer is still made and attached: its draw buffer
        // is written whether or not the shader reads the old contents.
        if (location == -1 && s.kind != qel_sampler_kind::accumulation) {
            sizes_.push_back(w);
            sizes_.push_back(h);
            continue;
        }
        glEnable(GL_TEXTURE_2D);
        if (location != -1)
            glUniform1i(location, static_cast<GLint>(i));

        switch (s.kind) {
        case qel_sampler_kind::picture: {
            // getTexture takes the frame number in this variable and replaces it with the
            // texture's name; a picture asks for frame 0. s.media must be set before the first
            // pass.
            int texture = 0;
            s.media->getTexture(texture, client, 0);
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
            sizes_.push_back(static_cast<int>(s.media->width));
            sizes_.push_back(static_cast<int>(s.media->height));
            break;
        }
        case qel_sampler_kind::history: {
            // Without a render output the sampler reads the null texture, and the pass still goes
            // on.
            glBindTexture(GL_TEXTURE_2D, g_render ? g_render->get_history_texture(s.value) : null_texture);
            // The output fills the render size of its texture, not all of it.
            int rw = 0, rh = 0;
            qel_mixer_render_size(rw, rh);
            sizes_.push_back(rw);
            sizes_.push_back(rh);
            break;
        }
        case qel_sampler_kind::accumulation: {
            // The first pass for an owner creates its entry here; release_owner removes it. The
            // list is sized once, so that the buffer number can index it directly.
            std::vector<unsigned>& slots = s.textures[owner];
            if (slots.empty())
                slots.assign(static_cast<size_t>(qel_max_draw_buffers()), 0);
            // A reference, so that a texture made below is stored in the owner's slot and found
            // again by the next pass.
            unsigned& texture = slots[static_cast<size_t>(s.value)];
            // The buffer is written through the pass's viewport and read at
            // the same texels: it has the viewport's size, and is made anew
            // when the pass size changed (a preload clip going live).
            if (texture && !fits(texture, pass_w, pass_h))
                g_mediamanager->release_texture(texture);
            if (!texture) {
                texture = g_mediamanager->get_texture(pass_w, pass_h, qel_usage::held, qel_texture_type::raw, GL_BGRA);
                // Never draw into the shared null texture.
                if (texture == null_texture) {
                    // A null texture left in the slot would be released along with the owner's own
                    // textures.
                    texture = 0;
                    return fail_pass();
                }
                // Done only for a new texture: an existing one still holds what the previous pass
                // wrote, and that is the feedback the shader reads.
                clear_texture(texture);
            }
            glBindTexture(GL_TEXTURE_2D, texture);
            sizes_.push_back(pass_w);
            sizes_.push_back(pass_h);
            // Buffer N goes to attachment 1 + N, the same number the scan put into draw_buffers,
            // so the shader's output lands in this texture.
            qel_framebuffer::attach_to_bound(GL_COLOR_ATTACHMENT1_EXT + static_cast<unsigned>(s.value), texture);
            break;
        }
        case qel_sampler_kind::neighbour:
            if (media) {
                // The variable first holds a frame index and, after getTexture, a texture name. At
                // frame 10.4 an offset of -2 asks wrap_frame_index for 8.4.
                int texture = static_cast<int>(media->wrap_frame_index(frame + static_cast<float>(s.value)));
                media->getTexture(texture, client, s.value);
                // One missing neighbour gives up the whole pass, so that no picture is drawn from
                // an incomplete set of frames.
                if (texture == 0 || static_cast<unsigned>(texture) == null_texture)
                    return fail_pass();
                glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
                sizes_.push_back(static_cast<int>(media->width));
                sizes_.push_back(static_cast<int>(media->height));
            } else {
                // An input texture has no other frames, so every offset reads this same picture.
                glBindTexture(GL_TEXTURE_2D, input_texture);
                sizes_.push_back(w);
                sizes_.push_back(h);
            }
            break;
        }
    }

    // The first pass for an owner may come before any access to its widgets, so they are made here
    // with their starting values.
    make_widgets(owner);
    const auto& widgets = widgets_[owner];
    for (size_t i = 0; i < tables_.parameters.size() && i < widgets.size(); ++i) {
        qel_widget* widget = widgets[i].get();
        if (!widget)
            continue;
        // A uniform the compiler dropped has location -1, which glUniform ignores silently, so it
        // needs no test here or for the inputs below.
        const GLint location = glGetUniformLocation(program_, tables_.parameters[i].uniform.c_str());
        switch (widget->get_type()) {
        case qel_type_slider:
            glUniform1f(location, widget->get_value());
            break;
        case qel_type_colorpicker: {
            const qel_color c = dynamic_cast<qel_colorpicker&>(*widget).get_color();
            // The shader receives alpha 1 whatever the picker holds.
            glUniform4f(location, c.r, c.g, c.b, 1.0f);
            break;
        }
        default:
            break;
        }
    }

    // The used part of the texture in texture coordinates: the media's own scale, or the share of
    // the power-of-two size worked out from the input.
    const float u = media ? media->u_scale : used_fraction(w);
    const float v = media ? media->v_scale : used_fraction(h);
    const int owner_type = owner->get_type();
    for (const qel_effect_input& in : tables_.inputs) {
        if (in.key == qel_effect_key::none)
            continue;
        const GLint location = glGetUniformLocation(program_, in.uniform.c_str());
        float value = 0.0f;
        switch (in.key) {
        case qel_effect_key::millis:
            value = static_cast<float>(qel_clock_ms);
            break;
        case qel_effect_key::max_u:
            value = u;
            break;
        case qel_effect_key::max_v:
            value = v;
            break;
        case qel_effect_key::reciprocal_u:
            // For u = 0.625 this is 1.6; the test keeps a size of 0 from sending infinity to the
            // shader.
            value = u != 0.0f ? 1.0f / u : 0.0f;
            break;
        case qel_effect_key::reciprocal_v:
            value = v != 0.0f ? 1.0f / v : 0.0f;
            break;
        case qel_effect_key::framenumber:
            // Other owners, such as the render output, and passes without media get 0.
            if (media && (owner_type == qel_type_clip || owner_type == qel_type_preloadclip))
                value = frame;
            break;
        case qel_effect_key::footagesize_x:
        case qel_effect_key::footagesize_y: {
            int fw = 0, fh = 0;
            if (media) {
                // The padded texture size, not the used width and height that sizes_ reports.
                fw = static_cast<int>(media->pot_width);
                fh = static_cast<int>(media->pot_height);
            } else {
                level0_size(fw, fh);
            }
            value = static_cast<float>(in.key == qel_effect_key::footagesize_x ? fw : fh);
            break;
        }
        case qel_effect_key::footageframelength:
            value = media ? static_cast<float>(media->frame_count) : 0.0f;
            break;
        case qel_effect_key::viewportsize_x:
        case qel_effect_key::viewportsize_y: {
            int rw = 0, rh = 0;
            // The size of the render output, not the viewport of this pass, which may be smaller.
            qel_mixer_render_size(rw, rh);
            value = static_cast<float>(in.key == qel_effect_key::viewportsize_x ? rw : rh);
            break;
        }
        case qel_effect_key::output_luminance:
            value = g_render ? g_render->get_luminance() : 0.0f;
            break;
        // Not reached, since such inputs are skipped above; it completes the switch over the enum.
        case qel_effect_key::none:
            break;
        }
        // One call serves all keys, because the scan accepts built-in inputs only as float
        // uniforms.
        glUniform1f(location, value);
    }
    return true;
}
