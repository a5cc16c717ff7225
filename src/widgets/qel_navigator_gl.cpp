// Drawing of the navigator (GL, main thread, inside the widget pass).
#include "widgets/qel_navigator.h"

#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>

void qel_navigator::apply_view()
{
    // GL applies the last call to a vertex first, so the pan counts in unzoomed units: with zoom 2
    // and pan_x -0.25, x = 0.75 goes to (0.75 - 0.25) * 2 = 1. Nothing is pushed here, so the
    // caller has to restore the matrix.
    glScaled(zoom, zoom, 1.0);
    glTranslated(pan_x, pan_y, 0.0);
}

void qel_navigator::draw()
{
    const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
    const GLboolean blend = glIsEnabled(GL_BLEND);
    // Without the depth test, later parts cover earlier ones by drawing order alone. Both states
    // are put back at the end.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);

    // An id that does not name a live texture skips the picture, and the rest is still drawn.
    if (preview_texture > 0 && glIsTexture(static_cast<GLuint>(preview_texture))) {
        const float s = static_cast<float>(preview_extent[0]), t = static_cast<float>(preview_extent[1]);
        glTranslatef(0.0f, 0.0f, 0.01f);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(preview_texture));
        qel_set_color({1.0f, 1.0f, 1.0f, 0.3f});
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(bboxx1, bboxy1);
        glTexCoord2f(0, t);
        glVertex2f(bboxx1, bboxy2);
        glTexCoord2f(s, t);
        glVertex2f(bboxx2, bboxy2);
        glTexCoord2f(s, 0);
        glVertex2f(bboxx2, bboxy1);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glTranslatef(0.0f, 0.0f, -0.01f);
    }

    draw_with_selection(true);

    const float sw = screen_rect.x2 - screen_rect.x1, sh = screen_rect.y2 - screen_rect.y1;
    {
        qel_saved_scissor saved;
        qel_save_scissor(saved);
        scissor_to_screen_rect();
        // The colour must come before glWindowPos2i, which latches it for the raster position.
        // That call takes window pixels and ignores the matrices, hence screen_rect.
        qel_set_color(qel_col_dark);
        glWindowPos2i(static_cast<int>(screen_rect.x1 + 5), static_cast<int>(screen_rect.y1 + 5));
        if (g_gltext)
            g_gltext->print(label, 8);
        qel_restore_scissor(saved);
    }

    // At the full view the fill has alpha 0, which leaves just a grey outline; any other view gets
    // a translucent blue fill.
    const bool full = view_rect.equals(full_rect);
    qel_set_color(full ? qel_color{0, 0, 0, 0} : qel_color{0, 0, 0.3f, 0.3f});
    glRectf(view_rect.x1, view_rect.y1, view_rect.x2, view_rect.y2);
    qel_set_color(full ? qel_color{0.8f, 0.8f, 0.8f, 0.8f} : qel_color{0, 0, 0.8f, 0.8f});
    glBegin(GL_LINE_LOOP);
    glVertex2f(view_rect.x1, view_rect.y1);
    glVertex2f(view_rect.x1, view_rect.y2);
    glVertex2f(view_rect.x2, view_rect.y2);
    glVertex2f(view_rect.x2, view_rect.y1);
    glEnd();

    glTranslatef(0.0f, 0.0f, 0.01f);
    const qel_color button_colour{qel_col_mid.r, qel_col_mid.g, qel_col_mid.b, 0.5f};
    glPushMatrix();
    scale_to_pixels(10, 10);
    translate_pixels(0, static_cast<int>(sh - 10));
    auto draw_row = [&button_colour](std::initializer_list<qel_button*> row) {
        for (qel_button* b : row) {
            qel_set_color(button_colour);
            b->draw_with_outline();
            // These shifts add up in the matrix, so each row has its own push and pop and both
            // start from the same origin.
            glTranslatef(b->get_width(), 0.0f, 0.0f);
        }
    };
    glPushMatrix();
    draw_row({&older_button, &newer_button});
    glPopMatrix();
    glPushMatrix();
    // Ten pixels for each of the six buttons: at a width of 200 the row starts at 140.
    translate_pixels(static_cast<int>(sw - 60), 0);
    draw_row({&left_button, &right_button, &up_button, &down_button, &zoom_in_button, &zoom_out_button});
    glPopMatrix();
    glPopMatrix();

    if (blend)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    if (depth)
        glEnable(GL_DEPTH_TEST);
    glTranslatef(0.0f, 0.0f, -0.01f);
}
