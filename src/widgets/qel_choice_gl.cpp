// Drawing of the choices (GL, main thread, inside the widget pass).
#include "widgets/qel_choice.h"

#include "core/qel_gl.h"
#include "media/qel_cached_media.h"
#include "media/qel_mediamanager.h"
#include "core/qel_globals.h"
#include "media/qel_media_globals.h"

#include <GL/glew.h>
#include <algorithm>

// Draws the faces of four button-like controls in immediate-mode GL. Three of them read their
// state through qel_widget::get_value, bypassing any override, and count a value above 0.5 as on:
// it adds a cross, turns a triangle from right to down, or reddens the current colour. The picture
// button picks its media by mouse-over instead. Colour is shared GL state, so each must be set
// before the geometry or base draw that uses it.
void qel_choice::draw()
{
    qel_button::draw();
    if (qel_widget::get_value() <= 0.5f)
        return;
    qel_gl_lift lift;
    // The cross is inset by a fifth of the shorter side: a 3 by 1 box gives 0.2, so one stroke
    // runs from (0.2, 0.2) to (2.8, 0.8).
    const float s = 0.2f * std::min(get_width(), get_height());
    qel_set_color(qel_col_text);
    qel_gl_capability_scope smooth(GL_LINE_SMOOTH, true);
    glBegin(GL_LINES);
    glVertex2f(bboxx1 + s, bboxy1 + s);
    glVertex2f(bboxx2 - s, bboxy2 - s);
    glVertex2f(bboxx1 + s, bboxy2 - s);
    glVertex2f(bboxx2 - s, bboxy1 + s);
    glEnd();
}

// Builds the face itself on qel_widget::draw, without qel_button::draw. No colour is set here
// before the quad, so the caller chooses the face colour beforehand.
void qel_openpanelchoice::draw()
{
    qel_widget::draw();
    qel_gl_lift face_lift;
    glBegin(GL_QUADS);
    glVertex2f(bboxx1, bboxy1);
    glVertex2f(bboxx2, bboxy1);
    glVertex2f(bboxx2, bboxy2);
    glVertex2f(bboxx1, bboxy2);
    glEnd();
    qel_gl_lift outline_lift;
    draw_outline();
    qel_gl_lift symbol_lift;
    // The triangle is placed from the frame's origin, not from the box corner.
    const float w = get_width(), h = get_height();
    // Holds the corners once, so the filled triangle and its outline cannot drift apart.
    float t[6];
    if (qel_widget::get_value() > 0.5f) {
        const float open[6] = {0.1f * w, 0.8f * h, 0.9f * w, 0.8f * h, 0.5f * w, 0.2f * h};
        std::copy(open, open + 6, t);
    } else {
        const float closed[6] = {0.2f * w, 0.9f * h, 0.8f * w, 0.5f * h, 0.2f * w, 0.1f * h};
        std::copy(closed, closed + 6, t);
    }
    qel_set_color(qel_col_glyph_dark);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i)
        glVertex2f(t[2 * i], t[2 * i + 1]);
    glEnd();
    qel_gl_lift line_lift;
    qel_set_color(qel_col_text);
    qel_gl_capability_scope smooth(GL_LINE_SMOOTH, true);
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 3; ++i)
        glVertex2f(t[2 * i], t[2 * i + 1]);
    glEnd();
}

void qel_toggleabletextbutton::draw()
{
    if (qel_widget::get_value() > 0.5f) {
        // Red and alpha stay as the caller set them: grey 0.35 becomes (0.35, 0, 0).
        qel_color c = qel_current_color();
        c.g = 0.0f;
        c.b = 0.0f;
        qel_set_color(c);
    }
    qel_textbutton::draw();
}

void qel_mousesensitive_texture_button::draw()
{
    // Without normal media nothing is drawn, whatever pick_media would offer for hovering.
    shown_media = normal_media;
    if (!normal_media)
        return;
    {
        qel_gl_lift face_lift;
        qel_set_color(qel_col_highlight);
        qel_button::draw();
        shown_media = pick_media(is_mouse_over());
        // The pool's null texture, or 0 without a media manager, is what gets bound unless
        // getTexture replaces it.
        int texture = g_mediamanager ? static_cast<int>(g_mediamanager->texture_pool().null_texture()) : 0;
        shown_media->getTexture(texture, nullptr, 0);
        qel_gl_lift picture_lift;
        qel_set_color(qel_col_white);
        qel_gl_capability_scope texturing(GL_TEXTURE_2D, true);
        glBindTexture(GL_TEXTURE_2D, static_cast<unsigned>(texture));
        // The picture may fill only part of its texture: a u of 0.75 maps the left three quarters
        // across the full box.
        const float u = shown_media->u_scale, v = shown_media->v_scale;
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(bboxx1, bboxy1);
        glTexCoord2f(0.0f, v);
        glVertex2f(bboxx1, bboxy2);
        glTexCoord2f(u, v);
        glVertex2f(bboxx2, bboxy2);
        glTexCoord2f(u, 0.0f);
        glVertex2f(bboxx2, bboxy1);
        glEnd();
    }
}
