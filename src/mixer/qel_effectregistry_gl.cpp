/*
 * Runs one effect pass: picks the target size for the owner, takes a per-frame texture from the
 * media manager, lets the effect set up its shader and sources, and draws one quad covering the
 * viewport. The quad's texture coordinates come from the sizes the effect holds, so they are set
 * after its render call has succeeded. Afterwards the enable flags, texture units and shader
 * program are put back, while the framebuffer, viewport and matrix mode stay as the pass left
 * them.
 */
#include "mixer/qel_effectregistry.h"

#include "core/qel_gl.h"
#include "media/qel_cached_media.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_effect_owner.h"
#include "mixer/qel_effectregistry_impl.h"
#include "mixer/qel_mixer_hooks.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <GL/glew.h>
#include <algorithm>

namespace {
// The size of the pass's target for the owner.
void pass_size(qel_widget* owner, double width, double height, int& w, int& h)
{
    // One zero is enough to replace both values, so a request of 640 x 0 does not keep its 640.
    if (width == 0.0 || height == 0.0) {
        int rw = 0, rh = 0;
        qel_mixer_render_size(rw, rh);
        width = rw;
        height = rh;
    }
    const int type = owner->get_type();
    if (type == qel_type_render) {
        qel_mixer_render_size(w, h);
        return;
    }
    if (type == qel_type_preloadclip) {
        const auto* o = dynamic_cast<const qel_effect_owner*>(owner);
        // An owner that is not a qel_effect_owner fails the cast and keeps the full size. Both
        // sides share one divisor, which keeps the aspect ratio.
        if (o && !o->preload_is_live()) {
            const double d = qel_preload_divisor(width);
            width /= d;
            height /= d;
        }
    }
    // Clips, preload clips and any other owner: the size asked for.
    w = static_cast<int>(width);
    h = static_cast<int>(height);
}

float scaled(float c, int size)
{
    // With a used size of 640 and a power of two of 1024, c = 1 gives 0.625, the edge of the used
    // part.
    const unsigned pot = qel_next_power_of_two(static_cast<unsigned>(std::max(size, 0)));
    return pot ? c * static_cast<float>(size) / static_cast<float>(pot) : 0.0f;
}
}

void qel_effectregistry::set_unit_texcoords(const qel_effectbase& effect, float s, float t)
{
    const std::vector<int>& sizes = effect.sizes();
    // Sizes lie in pairs, width then height: k = 2 and 3 belong to texture unit 1. The k + 1 test
    // keeps the height's index inside the vector.
    for (size_t k = 0; k + 1 < sizes.size(); k += 2)
        glMultiTexCoord2f(GL_TEXTURE0 + static_cast<GLenum>(k / 2), scaled(s, sizes[k]), scaled(t, sizes[k + 1]));
}

unsigned qel_effectregistry::apply(qel_cached_media* media, unsigned input_texture, const std::string& name,
                                   const qel_ptr<qel_widget>& owner, double width, double height)
{
    if (!g_mediamanager)
        return 0;
    const unsigned null_texture = g_mediamanager->null_texture();
    // Past this test find cannot give null, so its result is dereferenced directly below.
    if (!owner || !ensure_loaded(name))
        return null_texture;
    qel_fxpack& effect = *find(name);

    int w = 0, h = 0;
    pass_size(owner.raw(), width, height, w, h);
    // Tested after the conversion to int, which also catches fractions: a width of 0.5 has become
    // 0.
    if (w <= 0 || h <= 0)
        return null_texture;
    const unsigned target = g_mediamanager->get_texture(w, h, qel_usage::per_frame, qel_texture_type::raw, GL_RGBA);
    if (target == null_texture)
        return null_texture;  // never draw into the shared null texture

    // The pass writes exactly what the shader gives, whatever the caller's
    // blending, depth test or scissor box are; they come back afterwards.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_ALPHA_TEST);

    qel_framebuffer& fb = *impl_->framebuffer;
    fb.bind();
    fb.attach_texture(GL_COLOR_ATTACHMENT0_EXT, target);
    // Starts at 1 to keep the target just attached at 0; the shared framebuffer may still hold
    // further attachments from an earlier pass.
    fb.detach_colour_attachments(1, std::min(qel_max_draw_buffers(), qel_framebuffer::max_colour_attachments()));
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glViewport(0, 0, w, h);
    GLfloat clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The clear colour is not part of GL_ENABLE_BIT, so glPopAttrib would not bring it back; it is
    // saved and restored by hand.
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glMatrixMode(GL_PROJECTION);
    glOrtho(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);

    const bool ok = effect.render(media, input_texture, owner, width, height);
    if (ok) {
        // Movies store their frames top down.
        const bool flipped = media && media->getKind() == qel_media_kind::movie;
        const float t0 = flipped ? 1.0f : 0.0f;
        const float t1 = flipped ? 0.0f : 1.0f;
        glBegin(GL_QUADS);
        // glVertex2f takes the texture coordinates current at that moment, so each corner's must
        // be set before its vertex.
        set_unit_texcoords(effect, 0.0f, t0);
        glVertex2f(-1.0f, -1.0f);
        set_unit_texcoords(effect, 0.0f, t1);
        glVertex2f(-1.0f, 1.0f);
        set_unit_texcoords(effect, 1.0f, t1);
        glVertex2f(1.0f, 1.0f);
        set_unit_texcoords(effect, 1.0f, t0);
        glVertex2f(1.0f, -1.0f);
        glEnd();
    }
    glPopAttrib();
    qel_reset_texture_units();
    glUseProgram(0);
    g_mediamanager->release_scratch_textures();
    return ok ? target : null_texture;
}
