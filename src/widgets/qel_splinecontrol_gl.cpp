// Drawing of qel_splinecontrol (GL, main thread, inside the owner's draw).
#include "widgets/qel_splinecontrol.h"

#include "core/qel_gl.h"

#include <GL/glew.h>
#include <GL/glx.h>
#include <algorithm>
#include <cmath>

namespace {
const qel_color yellow{1.0f, 1.0f, 0.0f, 1.0f};
const qel_color white{1.0f, 1.0f, 1.0f, 1.0f};

// Line segments for a curve whose points span `span` of the unit square:
// a narrow span is drawn finer, so its part of the strip stays smooth.
int segment_count(float span)
{
    const float c = 16.0f / span;
    if (c > 4096.0f)
        return 4095;
    if (!(c >= 64.0f))
        return 60;
    const int whole = static_cast<int>(c);
    return whole - whole % 15;
}
}

void qel_splinecontrol::release_display_list()
{
    // A curve may outlive the context (shutdown) or never have met one.
    if (display_list_ != 0 && glXGetCurrentContext())
        glDeleteLists(display_list_, 1);
    display_list_ = 0;
}

void qel_splinecontrol::emit_strip()
{
    const float first = pivots_.front()->transX;
    const float last = pivots_.back()->transX;
    const int m = segment_count(last - first);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_LINE_SMOOTH);
    glBegin(GL_LINE_STRIP);
    float x = 0.0f;
    const float step = 1.0f / static_cast<float>(m);
    for (int i = 0; i <= m; ++i) {
        const float y = static_cast<float>(evaluate(x));
        const bool inside = x >= std::min(first, last) && x <= std::max(first, last);
        const qel_color& c = inside ? yellow : white;
        glColor4f(c.r, c.g, c.b, c.a);
        glVertex3f(x, y, 0.0f);
        x += step;
    }
    glEnd();
    glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
}

void qel_splinecontrol::rebuild_display_list()
{
    dirty_ = false;
    if (pivots_.size() < 2)
        return;
    cache_.clear();
    cached_points_.clear();

    // The points stay evenly spaced between the two ends: the curve runs
    // evenly over them whatever x a drag left them at.
    const size_t n = pivots_.size();
    const float first = pivots_.front()->transX;
    const float span = pivots_.back()->transX - first;
    for (size_t i = 1; i < n; ++i)
        pivots_[i]->transX = first + static_cast<float>(i) * span / static_cast<float>(n - 1);

    if (display_list_ == 0 || !glIsList(display_list_))
        display_list_ = glGenLists(1);
    if (display_list_ == 0)
        return;  // no names to be had: draw_curve draws the strip itself
    glNewList(display_list_, GL_COMPILE);
    emit_strip();
    glEndList();
    glDisable(GL_LINE_SMOOTH);
}

void qel_splinecontrol::draw_curve(bool highlighted)
{
    glPushMatrix();
    qel_widget::draw();
    glScalef(get_width(), get_height(), 1.0f);
    if (pivots_.size() >= 2) {
        qel_pivot& front = *pivots_.front();
        qel_pivot& back = *pivots_.back();
        front.transX = std::clamp(front.transX, 0.0f, 1.0f);
        back.transX = std::clamp(back.transX, 0.0f, 1.0f);
        if (dirty_)
            rebuild_display_list();
        glTranslatef(0.0f, 0.0f, 0.01f);
        qel_set_color(highlighted ? yellow : white);
        glEnable(GL_LINE_SMOOTH);
        if (display_list_ != 0)
            glCallList(display_list_);
        else
            emit_strip();
        glDisable(GL_LINE_SMOOTH);
        if (highlighted) {
            for (const qel_ptr<qel_pivot>& p : pivots_) {
                qel_set_color(yellow);
                p->draw_handle(6, 6);
            }
        }
        glTranslatef(0.0f, 0.0f, -0.01f);
    }
    glPopMatrix();
}
