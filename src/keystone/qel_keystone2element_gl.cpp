// The element's surface, its ramp texture and its editor view (GL, main
// thread, while the stage draws or updates).
#include "keystone/qel_keystone2element.h"

#include "core/qel_gl.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_render.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_skin.h"
#include "widgets/qel_splinecontrol.h"
#include "widgets/qel_textbutton.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>

namespace {
// softedge_alpha() fills exactly 256 entries, so the buffer that update_softedge_texture() sizes
// by this constant must not become smaller.
constexpr int ramp_size = 256;

bool is_softedge(unsigned kind)
{
    return kind == qel_kind_softedge_right || kind == qel_kind_softedge_left;
}

// Saves a capability and restores it when the scope ends.
class capability_scope {
public:
    // Reads the state at construction, so the scope has to be declared before the glEnable() or
    // glDisable() it guards. Declared later, it would restore the changed state.
    explicit capability_scope(GLenum cap) : cap_(cap), was_(glIsEnabled(cap)) {}
    ~capability_scope()
    {
        if (was_)
            glEnable(cap_);
        else
            glDisable(cap_);
    }

private:
    GLenum cap_;
    GLboolean was_;
};
}

// Tells evaluate_surface() whether one plain quad gives the same result as the evaluated mesh. A
// quad is usually drawn as two triangles that interpolate linearly, which matches the bilinear
// patch only if position, texture coordinate and colour are all affine and the points lie flat at
// z 0.
bool qel_keystone2element::is_affine_quad() const
{
    if (pivot_count != 2 || pivots.size() != 4)
        return false;
    // Points column by column: (col 1, row 1), (1, 2), (2, 1), (2, 2). The
    // bilinear patch is affine exactly when opposite corners sum alike.
    const qel_keystone2pivot* p[4];
    for (int i = 0; i < 4; ++i)
        p[i] = pivots[static_cast<size_t>(i)].raw();
    // With x values 0, 0, 1, 1 the test is 0 + 1 == 0 + 1 and holds; dragging the last corner to
    // 1.2 gives 1.2 against 1, and the mesh is used. The comparison is exact, so a rounding
    // difference also selects the mesh.
    auto affine = [](double a, double b, double c, double d) { return a + d == b + c; };
    if (!affine(p[0]->transX, p[1]->transX, p[2]->transX, p[3]->transX) ||
        !affine(p[0]->transY, p[1]->transY, p[2]->transY, p[3]->transY))
        return false;
    double u[4], v[4];
    float c[4][4];
    for (int i = 0; i < 4; ++i) {
        p[i]->get_texcoord(u[i], v[i]);
        p[i]->get_color(c[i][0], c[i][1], c[i][2], c[i][3]);
    }
    if (!affine(u[0], u[1], u[2], u[3]) || !affine(v[0], v[1], v[2], v[3]))
        return false;
    for (int k = 0; k < 4; ++k) {
        if (!affine(c[0][k], c[1][k], c[2][k], c[3][k]))
            return false;
    }
    return p[0]->transZ == 0.0f && p[1]->transZ == 0.0f && p[2]->transZ == 0.0f && p[3]->transZ == 0.0f;
}

bool qel_keystone2element::covers_output_exactly() const
{
    if (pivot_count != 2 || pivots.size() != 4)
        return false;
    // Column by column: left bottom, left top, right bottom, right top.
    static const double corners[4][2] = {{0.0, 0.0}, {0.0, 1.0}, {1.0, 0.0}, {1.0, 1.0}};
    for (size_t i = 0; i < 4; ++i) {
        const qel_keystone2pivot* p = pivots[i].raw();
        double x = 0.0, y = 0.0;
        p->get_position(x, y);
        if (x != corners[i][0] || y != corners[i][1] || p->transZ != 0.0f)
            return false;
    }
    return true;
}

// True only if each corner shows the spot of the picture that it sits on, in opaque white, so a
// modulating vertex colour changes nothing. An own source picture or any other kind rules it out
// before the points are read.
bool qel_keystone2element::shows_mixed_picture_unchanged() const
{
    if (kind != qel_kind_keystone || !source_picture.empty() || !covers_output_exactly())
        return false;
    static const double corners[4][2] = {{0.0, 0.0}, {0.0, 1.0}, {1.0, 0.0}, {1.0, 1.0}};
    for (size_t i = 0; i < 4; ++i) {
        const qel_keystone2pivot* p = pivots[i].raw();
        double u = 0.0, v = 0.0;
        p->get_texcoord(u, v);
        float r, g, b, a;
        p->get_color(r, g, b, a);
        if (u != corners[i][0] || v != corners[i][1] || r != 1.0f || g != 1.0f || b != 1.0f || a != 1.0f)
            return false;
    }
    return true;
}

// Copies the points into flat arrays and hands them to GL as Bezier control points of degree
// pivot_count - 1 each way; inner points pull the surface without having to lie on it. This must
// run before evaluate_surface(), whose mesh uses the maps and grid set here and whose plain quad
// reads the arrays. If pivots does not hold pivot_count squared points, it returns and the earlier
// maps stay in force.
void qel_keystone2element::setup_evaluators(bool editor_view)
{
    const int n = pivot_count;
    const size_t count = pivots.size();
    if (n < 2 || count != static_cast<size_t>(n) * static_cast<size_t>(n))
        return;
    double sx = 1.0, sy = 1.0;
    source_extent(sx, sy);
    map_positions.resize(count * 3);
    map_texcoords.resize(count * 2);
    map_colors.resize(count * 4);
    // In the editor, kinds up to qel_kind_mask show the element's opacity in place of each point's
    // alpha; render() passes false and keeps the point's alpha.
    const bool preview_alpha = editor_view && kind <= qel_kind_mask;
    for (size_t i = 0; i < count; ++i) {
        const qel_keystone2pivot* p = pivots[i].raw();
        map_positions[i * 3] = p->transX;
        map_positions[i * 3 + 1] = p->transY;
        map_positions[i * 3 + 2] = p->transZ;
        double u = 0.0, v = 0.0;
        p->get_texcoord(u, v);
        map_texcoords[i * 2] = static_cast<float>(u * sx);
        map_texcoords[i * 2 + 1] = static_cast<float>(v * sy);
        float r, g, b, a;
        p->get_color(r, g, b, a);
        map_colors[i * 4] = r;
        map_colors[i * 4 + 1] = g;
        map_colors[i * 4 + 2] = b;
        map_colors[i * 4 + 3] = preview_alpha ? opacity : a;
    }
    // The points lie column by column, so u steps to the next row (stride 3 floats) and v to the
    // next column (stride 3 * n). With n = 3, the point in column 2, row 1 has index 3 and starts
    // at float 9.
    glMap2f(GL_MAP2_VERTEX_3, 0.0f, 1.0f, 3, n, 0.0f, 1.0f, 3 * n, n, map_positions.data());
    glMap2f(GL_MAP2_TEXTURE_COORD_2, 0.0f, 1.0f, 2, n, 0.0f, 1.0f, 2 * n, n, map_texcoords.data());
    glMap2f(GL_MAP2_COLOR_4, 0.0f, 1.0f, 4, n, 0.0f, 1.0f, 4 * n, n, map_colors.data());
    // evaluate_surface() repeats this clamp and the two have to agree, or the mesh would cover
    // only part of the surface or run past its end. Zero steps would be a GL error.
    const int steps = std::clamp(precision, 1, max_precision);
    glMapGrid2f(steps, 0.0f, 1.0f, steps, 0.0f, 1.0f);
}

void qel_keystone2element::evaluate_surface(bool white)
{
    const int steps = std::clamp(precision, 1, max_precision);
    if (is_affine_quad()) {
        // The maps hold the four corners (col 1 row 1, 1 2, 2 1, 2 2).
        static const int corner_order[4] = {0, 2, 3, 1};
        // Walks around the outline: left bottom, right bottom, right top, left top for untouched
        // corners. The stored order 0, 1, 2, 3 would cross itself and give a bow tie.
        glBegin(GL_QUADS);
        for (int k : corner_order) {
            const size_t i = static_cast<size_t>(k);
            if (white)
                glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            else
                glColor4fv(&map_colors[i * 4]);
            glTexCoord2fv(&map_texcoords[i * 2]);
            glVertex3fv(&map_positions[i * 3]);
        }
        glEnd();
        return;
    }
    if (white) {
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glEvalMesh2(GL_FILL, 0, steps, 0, steps);
        return;
    }
    glEnable(GL_MAP2_COLOR_4);
    glEvalMesh2(GL_FILL, 0, steps, 0, steps);
    glDisable(GL_MAP2_COLOR_4);
}

// Draws with whatever texture is bound; choosing one is the part of bind_source_texture().
// Multisampling and both maps end up disabled, whatever they were before, while draw() restores
// the multisampling state.
void qel_keystone2element::render()
{
    if (pivots.empty())
        return;
    glEnable(GL_MAP2_VERTEX_3);
    glEnable(GL_MAP2_TEXTURE_COORD_2);
    glPushMatrix();
    glTranslatef(transX, transY, 0.0f);
    setup_evaluators(false);
    glEnable(GL_MULTISAMPLE);
    evaluate_surface(is_softedge(kind));
    glDisable(GL_MULTISAMPLE);
    glPopMatrix();
    glDisable(GL_MAP2_TEXTURE_COORD_2);
    glDisable(GL_MAP2_VERTEX_3);
}

// Picks by priority: the element's own picture, then the ramp for the soft edges, then history
// texture 0 of g_render. If source_image() gives nothing, the choice falls through to the next.
// The mask, kinds above qel_kind_grabber_ip and a null g_render leave the caller's binding in
// place.
void qel_keystone2element::bind_source_texture()
{
    if (kind == qel_kind_mask || kind > qel_kind_grabber_ip)
        return;
    if (!source_picture.empty()) {
        if (const qel_skin_image* image = source_image()) {
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(image->texture));
            return;
        }
    }
    if (is_softedge(kind)) {
        glBindTexture(GL_TEXTURE_2D, softedge_texture);
        return;
    }
    if (g_render)
        glBindTexture(GL_TEXTURE_2D, g_render->get_history_texture(0));
}

// A pool texture goes back to the pool, and only one made here is deleted. If the manager is
// already gone, the pool's name is just dropped. Clearing both fields makes a second call do
// nothing.
void qel_keystone2element::release_softedge_texture()
{
    if (!softedge_texture)
        return;
    if (softedge_from_pool) {
        if (g_mediamanager)
            g_mediamanager->release_texture(softedge_texture);
    } else {
        GLuint t = softedge_texture;
        glDeleteTextures(1, &t);
    }
    softedge_texture = 0;
    softedge_from_pool = false;
}

void qel_keystone2element::update_softedge_texture()
{
    if (!softedge_texture || !glIsTexture(softedge_texture)) {
        softedge_texture = 0;
        if (g_mediamanager) {
            softedge_texture = g_mediamanager->get_texture(ramp_size, ramp_size, 2, 2, GL_RGBA);
            softedge_from_pool = true;
        } else {
            // Without a texture pool (a tool or test that drives the element
            // alone) the ramp has a texture of its own.
            GLuint t = 0;
            glGenTextures(1, &t);
            glBindTexture(GL_TEXTURE_2D, t);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, ramp_size, ramp_size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            softedge_texture = t;
            softedge_from_pool = false;
        }
    }
    if (!softedge_texture)
        return;
    unsigned char alpha[ramp_size];
    softedge_alpha(alpha);
    // Colour stays 0 and every row carries the same 256 alpha values, so the ramp is black and
    // changes only along s. The upload below fills existing storage, so the texture must already
    // be 256 x 256.
    std::vector<unsigned char> image(static_cast<size_t>(ramp_size) * ramp_size * 4, 0);
    for (int row = 0; row < ramp_size; ++row) {
        for (int i = 0; i < ramp_size; ++i)
            image[(static_cast<size_t>(row) * ramp_size + static_cast<size_t>(i)) * 4 + 3] = alpha[i];
    }
    glBindTexture(GL_TEXTURE_2D, softedge_texture);
    // No mipmaps are uploaded, and GL's default minifying filter would need them. Clamping stops
    // the linear filter from mixing the opaque end of the ramp into the clear end at the border.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, ramp_size, ramp_size, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Small z shifts stack the layers: surface at 0.01, outline and points at 0.02, spline at 0.04,
// delete button at 0.07 and name at 0.08, relative to the incoming matrix. The shift made for the
// outline is not popped before the end, so changing it moves the later layers too.
void qel_keystone2element::draw()
{
    glPushMatrix();
    // The surface preview with the texture the caller bound.
    glTranslatef(0.0f, 0.0f, 0.01f);
    if (!pivots.empty()) {
        glPushMatrix();
        glTranslatef(transX, transY, 0.0f);
        capability_scope tex(GL_TEXTURE_2D);
        capability_scope ms(GL_MULTISAMPLE);
        glEnable(GL_MAP2_VERTEX_3);
        glEnable(GL_MAP2_TEXTURE_COORD_2);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_MULTISAMPLE);
        setup_evaluators(true);
        evaluate_surface(is_softedge(kind));
        glDisable(GL_MAP2_TEXTURE_COORD_2);
        glDisable(GL_MAP2_VERTEX_3);
        glPopMatrix();
    }

    {
        capability_scope tex(GL_TEXTURE_2D);
        capability_scope rect(GL_TEXTURE_RECTANGLE_ARB);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_RECTANGLE_ARB);
        glTranslatef(0.0f, 0.0f, 0.01f);
        if (show_construction && !pivots.empty()) {
            const bool over = is_mouse_over();
            if (over || pivot_count == 2)
                qel_set_color({0.75f, 0.75f, 0.75f, 1.0f});
            else
                qel_set_color({0.55f, 0.55f, 0.55f, 1.0f});
            // Hovering refills the fade on each draw and each drawn label takes off 0.02, so the
            // name lasts for about 50 draws after the pointer leaves.
            if (over)
                label_fade = 1.0;
            glPushMatrix();
            glTranslatef(transX, transY, 0.0f);
            if (!is_softedge(kind)) {
                capability_scope smooth(GL_LINE_SMOOTH);
                glEnable(GL_LINE_SMOOTH);
                glEnable(GL_MAP2_VERTEX_3);
                setup_evaluators(true);
                // Replaces the grid that setup_evaluators() just set, so it has to come after it:
                // the outline takes 20 steps per side whatever the precision. Each mesh call below
                // holds one index at 0 or 20 and so traces one border in the current colour.
                glMapGrid2f(20, 0.0f, 1.0f, 20, 0.0f, 1.0f);
                glEvalMesh2(GL_LINE, 0, 0, 0, 20);
                glEvalMesh2(GL_LINE, 20, 20, 0, 20);
                glEvalMesh2(GL_LINE, 0, 20, 0, 0);
                glEvalMesh2(GL_LINE, 0, 20, 20, 20);
                glDisable(GL_MAP2_VERTEX_3);
            }
            glPopMatrix();
            glPushMatrix();
            glTranslatef(transX, transY, 0.0f);
            for (const qel_ptr<qel_keystone2pivot>& p : pivots)
                p->draw();
            glPopMatrix();
        }
        if (spline)
            draw_spline();
    }

    // The handle with its delete button and name.
    const float h = get_height();
    glPushMatrix();
    glTranslatef(transX, transY, 0.05f);
    glPushMatrix();
    glTranslatef(h, h, 0.0f);
    qel_set_color({0.35f, 0.35f, 0.35f, 1.0f});
    delete_button->scale_to_pixels(10, 10);
    delete_button->draw();
    delete_button->draw_outline();
    glPopMatrix();
    glPopMatrix();
    const int p = 20;
    qel_set_color({0.75f, 0.75f, 0.75f, 1.0f});
    draw_handle(p);
    draw_handle_outline(p);
    if (label_fade > 0.0) {
        glPushMatrix();
        glTranslatef(transX, transY, 0.06f);
        scale_to_pixels(p, p);
        translate_pixels(p + 5, 0);
        qel_set_color({1.0f, 1.0f, 1.0f, static_cast<float>(label_fade)});
        name_label->set_bbox(0.0f, 0.0f, 1.0f, 1.0f);
        name_label->scale_to_pixels(100, p);
        name_label->draw();
        glPopMatrix();
        label_fade = std::max(0.0, label_fade - 0.02);
    }
    glPopMatrix();
}

void qel_keystone2element::draw_spline()
{
    // Beside the handle, 1.1 handle widths to its right, 100 x 100 pixels.
    glPushMatrix();
    glTranslatef(transX + get_width() * 1.1f, transY, 0.02f);
    spline->set_bbox(0.0f, 0.0f, 1.0f, 1.0f);
    spline->scale_to_pixels(100, 100);
    qel_set_color({0.35f, 0.35f, 0.35f, 1.0f});
    spline->draw_curve(spline->is_mouse_over());
    qel_set_color({0.75f, 0.75f, 0.75f, 1.0f});
    spline->draw_outline();
    glPopMatrix();
}
