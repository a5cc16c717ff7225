// Drawing of the colour picker and its pixel pick (GL, main thread, inside
// the widget pass and the mouse dispatch).
#include "widgets/qel_colorpicker.h"

#include <GL/glew.h>
#include <GL/glu.h>
#include <cmath>
#include <utility>

namespace {
const qel_color grey{0.35f, 0.35f, 0.35f, 1.0f};
// Also part of the wheel's position: gap 0.25 plus the radius 2.25 gives the centre (2.5, 2.5)
// that on_wheel has as constants, so the two must change together.
constexpr float gap = 0.25f;

// Pushes the modelview matrix for its lifetime, so a failing draw still pops.
class matrix_scope {
public:
    matrix_scope() { glPushMatrix(); }
    ~matrix_scope() { glPopMatrix(); }
};

void draw_at(qel_widget& w, float x, float y)
{
    matrix_scope m;
    glTranslatef(x, y, 0.0f);
    w.draw();
}

void draw_button_at(qel_button& b, float x, float y)
{
    matrix_scope m;
    glTranslatef(x, y, 0.0f);
    b.draw_with_outline();
}
}

qel_color qel_colorpicker::read_frame_pixel(int x, int y)
{
    // The canvas's own back buffer holds the frame until the paint shows it;
    // whatever framebuffer or pack buffer a widget left bound is put back.
    GLint read_framebuffer = 0, pack_buffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_framebuffer);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
    // GL_BACK names a buffer of the default framebuffer only, so framebuffer 0 is bound before
    // glReadBuffer.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // With a pack buffer bound, glReadPixels would take the rgba pointer as an offset into that
    // buffer.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    qel_saved_gl_buffers saved;
    qel_push_gl_state(saved);
    glReadBuffer(GL_BACK);
    float rgba[4] = {0, 0, 0, 0};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, rgba);
    qel_pop_gl_state(saved);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_framebuffer));
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

void qel_colorpicker::take_pending_pick()
{
    // The request is cleared before it is served, so a pick asked for while the receiver handles
    // the new colour survives until the next frame. There is one slot for all pickers; of several
    // drags between frames only the last is read.
    const pending_pick pick = pending_;
    pending_ = {};
    auto* picker = dynamic_cast<qel_colorpicker*>(pick.picker.raw());
    if (!picker)
        return;  // none asked, or the picker went since its drag
    const qel_color c = read_frame_pixel(pick.x, pick.y);
    picker->set_color(c.r, c.g, c.b, c.a);
    // The flag is set when remember_state ran while the pick was still waiting. Recording after
    // set_color puts the picked colour into the undo step; during a drag still under way the flag
    // is false and nothing is recorded.
    if (std::exchange(picker->record_after_pick_, false))
        picker->remember(picker);
}

void qel_colorpicker::draw()
{
    matrix_scope m;
    qel_set_color(grey);
    qel_widget::draw();
    // Small steps towards the viewer keep the stacked layers from sharing one depth; the matrix
    // scope takes them back.
    glTranslatef(0.0f, 0.0f, 0.01f);
    qel_button::draw();
    qel_button::draw_outline();
    glTranslatef(0.0f, 0.0f, 0.01f);
    if (panel_toggle.get_value() > 0.5f)
        draw_open_face();
    else
        draw_closed_face();
}

// Places from the right edge: at width 13 with a toggle 1 wide, the toggle lands at 11.75 and the
// hint, 6 wide, at 5.5.
float qel_colorpicker::draw_top_row()
{
    const float toggle_x = get_width() - panel_toggle.get_width() - gap;
    const float top_y = get_height() - panel_toggle.get_height() - gap;
    draw_button_at(panel_toggle, toggle_x, top_y);
    // The toggle's draw sets glyph and text colours, so grey has to be set again.
    qel_set_color(grey);
    const float hint_x = toggle_x - gap - hint_button.get_width();
    draw_button_at(hint_button, hint_x, top_y);
    return hint_x;
}

void qel_colorpicker::draw_closed_face()
{
    // The height must be set before draw_top_row, which measures down from it. The box thus
    // changes size on the first draw after the toggle switches.
    bboxy2 = bboxy1 + 5.0f;
    draw_top_row();
    const float w = get_width(), h = get_height();
    const float tw = panel_toggle.get_width(), th = panel_toggle.get_height();
    // Spans the hint, the gap and the toggle, so the swatch lines up under the hint: 6 + 0.25 + 1
    // = 7.25, at x = 13 - 7.25 - 0.25 = 5.5.
    const float swatch_w = hint_button.get_width() + gap + tw;
    swatch.bboxx2 = swatch.bboxx1 + swatch_w;
    const float x = w - swatch_w - gap;
    qel_set_color({red, green, blue, 1.0f});
    draw_button_at(swatch, x, h - 2.0f * th - 0.5f);
    qel_set_color(grey);
    draw_at(brightness_slider, x, h - 3.0f * th - 0.75f);

    matrix_scope m;
    glTranslatef(gap, gap, 0.0f);
    draw_wheel();
}

void qel_colorpicker::draw_open_face()
{
    bboxy2 = bboxy1 + 7.0f;
    const float hint_x = draw_top_row();
    const float w = get_width(), h = get_height();
    const float tw = panel_toggle.get_width(), th = panel_toggle.get_height();
    const float top_y = h - th - gap;
    // The 1.0 is four gaps of 0.25: both borders and the two spaces between swatch, hint and
    // toggle. It has to follow any change of gap.
    const float swatch_w = w - tw - hint_button.get_width() - 1.0f;
    swatch.bboxx2 = swatch.bboxx1 + swatch_w;
    qel_set_color({red, green, blue, 1.0f});
    draw_button_at(swatch, hint_x - gap - swatch_w, top_y);

    float y = h - gap - th - gap;
    for (qel_slider_ext* s : {&red_slider, &green_slider, &blue_slider, &alpha_slider}) {
        // Widgets are placed by their lower edge, so y drops by the slider's height before drawing
        // and by the gap after.
        y -= s->get_height();
        qel_set_color(grey);
        draw_at(*s, gap, y);
        y -= gap;
    }
}

void qel_colorpicker::draw_wheel()
{
    // All pickers share this list, with the size of the picker that built it; that works because
    // the closed face is always 5 high when this runs. A name that is no longer a list leads to a
    // rebuild.
    if (wheel_list != 0 && glIsList(wheel_list)) {
        glCallList(wheel_list);
        return;
    }
    const float h = get_height();
    const float c = (h - 0.5f) / 2.0f, r = h / 2.0f - 0.25f;
    wheel_list = glGenLists(1);
    if (wheel_list == 0)
        return;
    // Executing while compiling makes the building call draw the wheel too.
    glNewList(wheel_list, GL_COMPILE_AND_EXECUTE);
    glTranslatef(0.0f, 0.0f, 0.01f);
    for (int k = 0; k < 100; ++k) {
        const double a0 = 2.0 * M_PI * k / 100.0, a1 = 2.0 * M_PI * (k + 1) / 100.0;
        double rr = 0, gg = 0, bb = 0;
        // Wedge k has hue 3.6 * k, starting at the top and running clockwise: k = 25 begins at the
        // right with hue 90, (0.5, 1, 0).
        hsv_to_rgb(3.6 * k, 1.0, 1.0, rr, gg, bb);
        glBegin(GL_POLYGON);
        glColor3f(1.0f, 1.0f, 1.0f);
        glVertex2f(c, c);
        glColor3d(rr, gg, bb);
        glVertex2d(c + r * std::sin(a0), c + r * std::cos(a0));
        glVertex2d(c + r * std::sin(a1), c + r * std::cos(a1));
        glEnd();
    }
    glPushMatrix();
    glTranslatef(c, c, 0.0f);
    glColor3f(0.2f, 0.2f, 0.2f);
    GLUquadric* q = gluNewQuadric();
    if (q) {
        // The rim covers radii 2.1 to 2.4, and on_wheel accepts only points inside 2.1.
        gluDisk(q, r - 0.15, r + 0.15, 30, 1);
        gluDeleteQuadric(q);
    }
    glPopMatrix();
    // A list's matrix changes outlast glCallList, so the lift is undone inside the list.
    glTranslatef(0.0f, 0.0f, -0.01f);
    glEndList();
}
