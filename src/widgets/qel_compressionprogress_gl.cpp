/*
 * Draws the background, the rows from top to bottom and then the scrollbar, with pushed matrices
 * keeping the offsets of one part out of the next.
 */
#include "widgets/qel_compressionprogress.h"

#include <GL/glew.h>

void qel_compressionprogress::draw()
{
    glColor4f(0.15f, 0.15f, 0.15f, 1.0f);
    qel_widget::draw();
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.01f);
    // list_shift() locks row_mutex_ itself, so it has to be read before the block below takes the
    // lock.
    const float shift = list_shift();
    {
        std::lock_guard<std::mutex> lock(row_mutex_);
        glPushMatrix();
        glTranslatef(1.0f, 28.0f + shift, 0.0f);
        for (const auto& r : rows_) {
            // This step lies outside the row's own push, so it adds up: with no shift the rows
            // land at 26.8, 25.6 and 24.4.
            glTranslatef(0.0f, -row_pitch, 0.0f);
            glPushMatrix();
            glColor4f(0.6f, 0.0f, 0.0f, 1.0f);
            r->status->draw_with_outline();
            glTranslatef(r->status->get_width() + 0.05f, 0.0f, 0.0f);
            glColor4f(0.35f, 0.35f, 0.35f, 1.0f);
            r->path->draw_with_outline();
            glTranslatef(r->path->get_width() + 0.05f, 0.0f, 0.0f);
            glColor4f(0.35f, 0.35f, 0.35f, 1.0f);
            r->progress->draw_with_outline();
            glPopMatrix();
        }
        glPopMatrix();
    }
    glPushMatrix();
    glTranslatef(28.0f, 5.0f, 0.0f);
    glColor4f(0.35f, 0.35f, 0.35f, 1.0f);
    scrollbar_.draw();
    glPopMatrix();
    glPopMatrix();
}
