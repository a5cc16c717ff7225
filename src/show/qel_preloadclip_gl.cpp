// The preload clip's drawing (GL, main thread, inside the widget pass).
#include "show/qel_preloadclip.h"

#include "core/qel_gl.h"
#include "media/qel_cached_media.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"

#include <GL/glew.h>

void qel_preloadclip::update_preview()
{
    if (!media_)
        return;
    // A movie's decoder starts when the clip takes the movie: until it has
    // a picture the clip renders nothing, and the preview drawn from that
    // would stand for good. Asked before the render, which then takes that
    // picture.
    const bool picture_ready = media_->isClientReady(this);
    qel_clip::update_preview();
    const unsigned texture = get_preview_texture();
    const unsigned output = get_output_texture();
    const unsigned none = g_mediamanager ? g_mediamanager->null_texture() : 0;
    if (picture_ready && output != 0 && output != none && texture != 0 && texture != none) {
        // The preview is made: the clip holds no decoder while it waits.
        needs_preview_ = false;
        media_->releaseClient(this);
    } else {
        needs_preview_ = true;
    }
}

void qel_preloadclip::draw_face_box()
{
    const qel_color colour = qel_current_color();
    qel_set_color(qel_col_clear);
    glDepthMask(GL_FALSE);
    qel_widget::draw();
    glDepthMask(GL_TRUE);
    qel_set_color(colour);
}

void qel_preloadclip::draw_compact()
{
    // The preview shows where the box lies. First, before the preview may
    // render.
    draw_face_box();
    // A closed preload clip stands at KeyIn and does not play.
    rewind();
    if (needs_preview_)
        update_preview();
    draw_preview();
    draw_controls(true);
}

void qel_preloadclip::draw_controls(bool compact)
{
    const float x1 = bboxx1, y1 = bboxy1, x2 = bboxx2, y2 = bboxy2;
    if (!compact) {
        glTranslatef(0.0f, 0.0f, 1.0f);
        glPushMatrix();
        const float w = get_width(), h = get_height();
        glTranslatef(2.0f * w - close_button_.get_width() - 0.25f, h + close_button_.get_height(), 0.0f);
        qel_set_color(qel_color{0.35f, 0.35f, 0.35f, 1.0f});
        close_button_.draw_with_outline();
        glPopMatrix();
        glTranslatef(0.0f, 0.0f, -1.0f);
        return;
    }
    float nearer = 0.0f;
    if (media_) {
        glTranslatef(0.0f, 0.0f, 0.01f);
        nearer += 0.01f;
        const float m = y2 - (y2 - y1) * 0.5f;
        qel_set_color(qel_color{0.5f, 0.5f, 0.5f, 0.25f});
        glBegin(GL_POLYGON);
        glVertex2f(x1, y2);
        glVertex2f(x2, y2);
        glVertex2f(x1, m + 0.25f);
        glEnd();
        glBegin(GL_POLYGON);
        glVertex2f(x1, m + 0.25f);
        glVertex2f(x2, y2);
        qel_set_color(qel_color{0.5f, 0.5f, 0.5f, 0.05f});
        glVertex2f(x2, y2 - 0.5f);
        glVertex2f(x1, m);
        glEnd();
    }
    glTranslatef(0.0f, 0.0f, 0.01f);
    nearer += 0.01f;
    const float unit = (x2 - x1) / 5.25f;
    qel_button* buttons[] = {&add_button_, &once_button_, &trigger_button_, &flipflop_button_, &delete_media_button_};
    for (qel_button* b : buttons)
        b->set_bbox(0.0f, 0.0f, unit, 0.66f * unit);
    glPushMatrix();
    glTranslatef(x1 + 0.02f, y1 + 0.02f, 0.0f);
    for (qel_button* b : buttons) {
        qel_set_color(qel_color{0.35f, 0.35f, 0.35f, 1.0f});
        b->draw_with_outline();
        glTranslatef((x2 - x1) / 5.0f, 0.0f, 0.0f);
    }
    glPopMatrix();

    glTranslatef(0.0f, 0.0f, 0.01f);
    nearer += 0.01f;
    heading_.set_bbox(x1, y1, x2, unit);
    glPushMatrix();
    glTranslatef(0.0f, unit, 0.0f);
    heading_.draw();
    glPopMatrix();

    glTranslatef(0.0f, 0.0f, 0.01f);
    nearer += 0.01f;
    qel_set_color(qel_color{0.35f, 0.35f, 0.35f, 1.0f});
    title_text_.set_bbox(x1, y1, x2, unit);
    glPushMatrix();
    glTranslatef(0.0f, y2 - unit, 0.0f);
    title_text_.draw();
    glPopMatrix();
    glTranslatef(0.0f, 0.0f, -nearer);
}

void qel_preloadclip::draw_missing_face()
{
    // The face's controls where a filled place has them: Clear empties the
    // place; the others find no media and do nothing. Under them the
    // clip's box, over the place button: a click opens the place as the
    // button's would, and a drag takes the clip to another place, which
    // then waits for the same file.
    glTranslatef(0.0f, 0.0f, 0.01f);
    draw_face_box();
    draw_controls(true);
    glTranslatef(0.0f, 0.0f, -0.01f);
}

void qel_preloadclip::draw_expanded()
{
    glPushMatrix();
    if (media_) {
        render();
        draw_texture();
    }
    draw_controls(false);

    glTranslatef(0.0f, 0.0f, 0.01f);
    glPushMatrix();
    glScalef(0.3f, 0.3f, 1.0f);
    glTranslatef(0.0f, -track_placement_.get_height() - 0.1f, 0.0f);
    track_placement_.draw();
    glTranslatef(track_placement_.get_width() + 0.1f, 0.0f, 0.0f);
    layer_placement_.draw();
    glPopMatrix();

    glTranslatef(0.0f, 0.0f, 0.01f);
    draw_panel();
    glTranslatef(0.0f, 0.0f, -0.02f);
    glPopMatrix();

    if (media_ && panel_toggle().get_value() <= 0.5f) {
        glPushMatrix();
        glTranslatef(get_width() + 0.05f, get_height(), 0.0f);
        template_layer_.draw();
        glPopMatrix();
    }
}

void qel_preloadclip::draw_layer()
{
    template_layer_.draw();
}
