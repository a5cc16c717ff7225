// The controller map's drawing: its two controls above its top edge, the
// black box, and while expanded the current picture with its facets.
#include "control/qel_programmablemap.h"

#include "control/qel_keymap.h"

#include <GL/glew.h>

namespace {
constexpr float step = 0.01f;
}

void qel_programmablemap::draw()
{
    if (!preload_tab_shown || !preload_tab_shown())
        return;
    const qel_rect e = editor_box ? editor_box() : qel_rect();
    glPushMatrix();
    const float x1 = e.x1 + 0.5f, x2 = e.x2 - 1.0f, y1 = e.y1 + 0.75f;
    const float y2 = is_expanded() ? 0.4f * (e.y2 - e.y1) : y1 + 0.25f;
    set_bbox(x1, y1, x2, y2);

    // The toggle and the selector in a row just above the top edge, at a
    // quarter of their size.
    glTranslatef(0.0f, 0.0f, 0.35f + step);
    glPushMatrix();
    glTranslatef(x1, y2 + 0.05f, 0.0f);
    glScalef(0.25f, 0.25f, 1.0f);
    glColor4f(0.35f, 0.35f, 0.35f, 1.0f);
    expand_toggle_.draw();
    glTranslatef(expand_toggle_.get_width(), 0.0f, 0.0f);
    glColor4f(0.35f, 0.35f, 0.35f, 1.0f);
    selector_.draw();
    glPopMatrix();

    glTranslatef(0.0f, 0.0f, step);
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    qel_widget::draw();
    if (is_expanded())
        draw_picture();
    glTranslatef(0.0f, 0.0f, step);
    glColor4f(0.75f, 0.75f, 0.75f, 1.0f);
    qel_widget::draw_outline();
    glPopMatrix();
}

void qel_programmablemap::draw_picture()
{
    qel_keymap& map = *keymaps_[static_cast<size_t>(current_)];
    // Only the picture's part of its texture: a picture whose sides are no
    // powers of two fills the lower left of a larger texture, and the faces
    // are placed by the picture's own size.
    glTranslatef(0.0f, 0.0f, step);
    if (map.texture() != 0) {
        const float s = map.texture_s(), t = map.texture_t();
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, map.texture());
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(bboxx1, bboxy1);
        glTexCoord2f(s, 0.0f);
        glVertex2f(bboxx2, bboxy1);
        glTexCoord2f(s, t);
        glVertex2f(bboxx2, bboxy2);
        glTexCoord2f(0.0f, t);
        glVertex2f(bboxx1, bboxy2);
        glEnd();
        glDisable(GL_TEXTURE_2D);
    }
    glTranslatef(0.0f, 0.0f, step);
    glPushMatrix();
    glTranslatef(bboxx1, bboxy1, 0.0f);
    glScalef(bboxx2 - bboxx1, bboxy2 - bboxy1, 1.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    map.draw_facets();
    glPopMatrix();
}
