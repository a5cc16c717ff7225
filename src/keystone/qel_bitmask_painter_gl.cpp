// The mask painter's GL side: the painter view with its picking pass, the
// dab's upload, and drawing polygons and comments into the mask through a
// frame buffer. Main thread, GL current.
#include "keystone/qel_bitmask.h"

#include "core/qel_configstore.h"
#include "core/qel_gl.h"
#include "core/qel_helpers.h"
#include "keystone/qel_mask_polygon.h"
#include "mixer/qel_gl_program_check.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_render.h"
#include "mixer/qel_track.h"
#include "platform/qel_framebuffer.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>
#include <vector>

namespace {

// Encodes the texture coordinate, in mask pixels, as a colour: x in red
// (coarse) and green (fine), y in blue and alpha. Where the surface is not
// drawn the target keeps the clear colour, whose zero reads as "not on the
// mask".
constexpr const char* picking_source =
    "#extension GL_ARB_texture_rectangle : enable\n"
    "uniform float bitmapsize_x;\n"
    "uniform float bitmapsize_y;\n"
    "void main()\n"
    "{\n"
    "    vec4 c;\n"
    "    c.rg = fract(vec2(1.0, 256.0) * (gl_TexCoord[0].x / bitmapsize_x));\n"
    "    c.ba = fract(vec2(1.0, 256.0) * (gl_TexCoord[0].y / bitmapsize_y));\n"
    "    gl_FragColor = c;\n"
    "}\n";

// Leaves the capability as it found it.
class capability_keep {
public:
    explicit capability_keep(GLenum cap) : cap_(cap), on_(glIsEnabled(cap) == GL_TRUE) {}
    // Runs on exceptions too, so a throwing draw cannot leave the capability changed for the rest
    // of the frame.
    ~capability_keep()
    {
        if (on_)
            glEnable(cap_);
        else
            glDisable(cap_);
    }
    capability_keep(const capability_keep&) = delete;
    capability_keep& operator=(const capability_keep&) = delete;

private:
    GLenum cap_;
    bool on_;
};

}  // namespace

// Draws the surface with a program that writes mask coordinates as colours, then reads back one
// pixel. Warped corners need no inverse calculation this way. Whatever the target already holds
// off the surface must be black, or it would be read as a position.
void qel_bitmask::pick_at(int x, int y)
{
    qel_keystone2element* surface = element_.raw();
    if (!surface || pixels_.empty()) {
        picked_x = picked_y = -1.0;
        return;
    }
    if (!picking_program_ || !glIsProgram(picking_program_))
        picking_program_ = make_gl_program_with_fragment_shader(picking_source);
    {
        // Alpha carries the fine part of y, so blending would mix the coordinates with what lies
        // beneath.
        capability_keep blend(GL_BLEND);
        glDisable(GL_BLEND);
        glUseProgram(picking_program_);
        glUniform1f(glGetUniformLocation(picking_program_, "bitmapsize_x"), static_cast<float>(width_));
        glUniform1f(glGetUniformLocation(picking_program_, "bitmapsize_y"), static_cast<float>(height_));
        // Leaves just the surface itself to write coordinates. It is switched back on both ways
        // out, since draw shows the outline and corners through the same element.
        surface->show_construction = false;
        try {
            surface->draw();
        } catch (...) {
            surface->show_construction = true;
            glUseProgram(0);
            throw;
        }
        surface->show_construction = true;
        glUseProgram(0);
    }
    unsigned char c[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, c);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Alpha is not tested, so a black background counts as off the mask whatever its alpha.
    if (c[0] + c[1] + c[2] != 0) {
        // Coarse byte plus fine byte: at 960.5 of 1920 pixels red reads 128 and green 17, giving
        // 0.5 + 0.00026. The largest result is 65535/65536, so a pick stays below 1 and scales to
        // a pixel inside the mask.
        picked_x = c[0] / 256.0 + c[1] / 65536.0;
        picked_y = c[2] / 256.0 + c[3] / 65536.0;
    } else {
        picked_x = picked_y = -1.0;
    }
}

// Layers are stacked by moving 0.01 forward before each. The picking pass comes first and is
// covered by the later ones, and a waiting release is handled before the mask is drawn, so its
// paint shows in this same frame.
void qel_bitmask::draw()
{
    glPushMatrix();
    // Zero in all channels is what pick_at reads as off the mask.
    qel_set_color({0.0f, 0.0f, 0.0f, 0.0f});
    qel_widget::draw();

    // The pick comes from this pass before the visible layers cover it.
    glTranslatef(0.0f, 0.0f, 0.01f);
    const qel_int_point mouse = qel_mouse_gl_position();
    pick_at(mouse.x, mouse.y);
    // handle_mouse_event compares a release with this position to decide whether the current pick
    // already answers it.
    picked_once_ = true;
    picked_at_x_ = mouse.x;
    picked_at_y_ = mouse.y;
    if (waiting_release_) {
        // The pointer may have moved on since the release; the pick under
        // where it was let go is what the release means.
        const qel_mouse_event e = *waiting_release_;
        waiting_release_.reset();
        if (e.x != mouse.x || e.y != mouse.y)
            pick_at(e.x, e.y);
        handle_release(e);
    }

    // The output as the audience sees it.
    glTranslatef(0.0f, 0.0f, 0.01f);
    if (g_render) {
        float s = 1.0f, t = 1.0f;
        qel_track::render_texcoord_scale(s, t);
        capability_keep tex(GL_TEXTURE_2D);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, g_render->get_output_texture(false));
        qel_set_color({1.0f, 1.0f, 1.0f, 1.0f});
        qel_draw_output_unwarped(s, t);
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    // The mask on its surface, with the outline and corners to drag.
    glTranslatef(0.0f, 0.0f, 0.01f);
    if (qel_keystone2element* surface = element_.raw()) {
        capability_keep rect(GL_TEXTURE_RECTANGLE);
        glEnable(GL_TEXTURE_RECTANGLE);
        glBindTexture(GL_TEXTURE_RECTANGLE, texture_);
        // Written to the element itself, so it stays set after this draw.
        surface->opacity = preview_opacity;
        surface->draw();
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    }

    // The polygon so far, on to the cursor; solid once letting go would
    // close it.
    glTranslatef(0.0f, 0.0f, 0.01f);
    // Uses the cursor positions, which lie where the user clicked in the view; the picked mask
    // positions differ from them wherever the surface is warped.
    if (!polygon_cursor_.empty()) {
        capability_keep smooth(GL_LINE_SMOOTH);
        capability_keep depth(GL_DEPTH_TEST);
        capability_keep stipple(GL_LINE_STIPPLE);
        glEnable(GL_LINE_SMOOTH);
        // Keeps the line visible over the layers already drawn.
        glDisable(GL_DEPTH_TEST);
        if (is_near_first_point()) {
            glDisable(GL_LINE_STIPPLE);
        } else {
            glEnable(GL_LINE_STIPPLE);
            glLineStipple(1, 0xF0F0);
        }
        qel_set_color({0.6f, 0.0f, 0.0f, 1.0f});
        glBegin(GL_LINE_STRIP);
        for (size_t i = 0; i + 1 < polygon_cursor_.size(); i += 2)
            glVertex2d(polygon_cursor_[i], polygon_cursor_[i + 1]);
        glVertex2d(cursor_x, cursor_y);
        glEnd();
    }
    glPopMatrix();
}

// Uploads just the touched rectangle, and nothing when the dab missed the mask. For a part
// starting at (885, 465) in a 1920 wide mask the data begins at byte (465 * 1920 + 885) * 4 =
// 3574740; upload_region steps over the rest of each row.
void qel_bitmask::paint_at_cursor()
{
    const qel_rect part = dab_pixels();
    if (part.x2 <= part.x1 || part.y2 <= part.y1)
        return;
    const auto x = static_cast<size_t>(part.x1), y = static_cast<size_t>(part.y1);
    upload_region(part.x1, part.y1, part.x2 - part.x1, part.y2 - part.y1,
                  pixels_.data() + (y * static_cast<size_t>(width_) + x) * 4u);
}

// Copies the mask into a temporary texture, lets the callback draw over it, then reads the result
// into pixels_ and uploads it. Since draw can reach this in mid-frame through handle_release,
// matrices, viewport, buffers and bindings are saved and put back. Without pixels, a texture or
// frame buffer support it returns with nothing changed.
void qel_bitmask::render_into_mask(void (qel_bitmask::*callback)(), bool remember_before)
{
    if (pixels_.empty() || !texture_ || !qel_framebuffer::available(qel_fbo_api::automatic))
        return;
    // Must come before the read-back below overwrites pixels_.
    if (remember_before)
        remember_before_change();

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLint draw_buffer = 0, read_buffer = 0, bound_rect = 0;
    glGetIntegerv(GL_DRAW_BUFFER, &draw_buffer);
    glGetIntegerv(GL_READ_BUFFER, &read_buffer);
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &bound_rect);
    GLint bound_fbo = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound_fbo);

    // A separate target is needed because the mask's own texture is sampled while drawing, and GL
    // leaves reading and writing one texture at the same time undefined.
    GLuint target = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_RECTANGLE, target);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, width_, height_, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    {
        // The inner block destroys the frame buffer object before the earlier one is bound again
        // and the target texture is deleted.
        qel_framebuffer fbo;
        fbo.attach_rectangle_texture(GL_COLOR_ATTACHMENT0, target);
        fbo.bind();
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glMatrixMode(GL_PROJECTION);
        // Makes callback coordinates run 0..1 with y = 0 at the bottom, matching picked positions
        // and the bottom-first rows of pixels_.
        glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glViewport(0, 0, width_, height_);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        {
            capability_keep blend(GL_BLEND);
            capability_keep depth(GL_DEPTH_TEST);
            capability_keep rect(GL_TEXTURE_RECTANGLE);
            capability_keep tex2d(GL_TEXTURE_2D);
            // The copy has to replace the target's contents, alpha included, rather than mix with
            // them.
            glDisable(GL_BLEND);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_TEXTURE_2D);
            glEnable(GL_TEXTURE_RECTANGLE);
            glBindTexture(GL_TEXTURE_RECTANGLE, texture_);
            qel_set_color({1.0f, 1.0f, 1.0f, 1.0f});
            // Rectangle textures are addressed in pixels, so each target pixel centre, such as
            // 10.5, falls on the matching texel centre. Linear filtering then returns that texel
            // alone and untouched parts of the mask survive the round trip.
            glBegin(GL_POLYGON);
            glTexCoord2f(0.0f, 0.0f);
            glVertex2f(0.0f, 0.0f);
            glTexCoord2f(static_cast<float>(width_), 0.0f);
            glVertex2f(1.0f, 0.0f);
            glTexCoord2f(static_cast<float>(width_), static_cast<float>(height_));
            glVertex2f(1.0f, 1.0f);
            glTexCoord2f(0.0f, static_cast<float>(height_));
            glVertex2f(0.0f, 1.0f);
            glEnd();
            glBindTexture(GL_TEXTURE_RECTANGLE, 0);
            // Texturing ends before the callback, whose plain coloured shapes would otherwise be
            // tinted by the mask.
            glDisable(GL_TEXTURE_RECTANGLE);
            (this->*callback)();
        }
        glFinish();
        glBindTexture(GL_TEXTURE_RECTANGLE, target);
        // Rows are width * 4 bytes, already a multiple of 4, so no padding is added and the
        // picture fills pixels_ exactly.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels_.data());
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        // Brings the mask's own texture level with pixels_ and makes is_clear look again.
        upload();
    }
    // Draw and read buffers belong to the bound frame buffer, so the earlier one has to be bound
    // before they are restored.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound_fbo));
    glDrawBuffer(static_cast<GLenum>(draw_buffer));
    glReadBuffer(static_cast<GLenum>(read_buffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glDeleteTextures(1, &target);
    glBindTexture(GL_TEXTURE_RECTANGLE, static_cast<GLuint>(bound_rect));
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    // Ends in modelview mode, which the translations and the closing glPopMatrix in draw rely on.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// Cuts the outline into triangles because GL fills only convex polygons reliably, and a drawn
// outline may be concave. Points are mask coordinates, so this fits the projection set by
// render_into_mask.
void qel_bitmask::draw_polygon_fill()
{
    std::vector<qel_polygon_point> outline;
    for (size_t i = 0; i + 1 < polygon_mask_.size(); i += 2)
        outline.push_back({static_cast<float>(polygon_mask_[i]), static_cast<float>(polygon_mask_[i + 1])});
    std::vector<qel_polygon_point> triangles;
    // A crossing outline fills the triangles found before the clipping
    // got stuck.
    triangulatePolygon(outline, triangles);
    capability_keep smooth(GL_POLYGON_SMOOTH);
    glEnable(GL_POLYGON_SMOOTH);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    const float grey = static_cast<float>(level) / 256.0f;
    qel_set_color({grey, grey, grey, 1.0f});
    glBegin(GL_TRIANGLES);
    // Each run of three points is one triangle.
    for (size_t i = 0; i < triangles.size(); ++i)
        glVertex2f(triangles[i].x, triangles[i].y);
    glEnd();
}

void qel_bitmask::draw_comment()
{
    qel_configref config;
    const std::string comment = config->get_string("/keystone/", "crosshair_comment", "screen 1");
    // The colour is set before the raster position because GL stores the current colour with that
    // position; a later change would not reach bitmap text.
    qel_set_color({0.6f, 0.0f, 0.0f, 1.0f});
    glRasterPos2d(picked_x, picked_y);
    // Without a text object nothing is stamped, and the crosshair dab in handle_release still
    // follows.
    if (g_gltext)
        g_gltext->print(comment, 8);
}
