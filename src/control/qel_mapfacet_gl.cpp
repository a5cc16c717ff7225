// The facet's drawing: glow, knob pointer, fader level, DMX bar, programmed
// mark and thumbnails, each a little nearer than the one before.
#include "control/qel_mapfacet.h"

#include "core/qel_globals.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr float step = 0.01f;  // depth between the layers of a facet

void nearer(float& depth)
{
    glTranslatef(0.0f, 0.0f, step);
    depth += step;
}

void dark_red() { glColor4f(0.6f, 0.0f, 0.0f, 1.0f); }

void line(float x1, float y1, float x2, float y2)
{
    glBegin(GL_LINES);
    glVertex2f(x1, y1);
    glVertex2f(x2, y2);
    glEnd();
}

// The rectangle as a filled quad or, with GL_LINE_LOOP, its outline.
void rect(float x1, float y1, float x2, float y2, GLenum mode = GL_QUADS)
{
    glBegin(mode);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y2);
    glVertex2f(x1, y2);
    glEnd();
}
}

void qel_mapfacet::draw()
{
    float depth = 0.0f;
    // Black keys lie in front of the white keys they overlap and win the pick.
    if (kind_ == qel_facet_black_key)
        nearer(depth);
    qel_widget::draw();  // the pick box; its fill is invisible in the current colour

    // A fader's background goes under its glow, so the glow shows on it.
    if (kind_ == qel_facet_fader) {
        nearer(depth);
        glColor4f(0.25f, 0.25f, 0.25f, 1.0f);
        rect(bboxx1, bboxy1, bboxx2, bboxy2);
    }
    const float intensity = glow_intensity();
    nearer(depth);
    glColor4f(0.8f * intensity, 0.0f, 0.0f, intensity);
    rect(bboxx1, bboxy1, bboxx2, bboxy2);

    switch (kind_) {
    case qel_facet_knob:
        draw_knob();
        depth += 2 * step;
        break;
    case qel_facet_fader:
        draw_fader_level();
        depth += step;
        break;
    case qel_facet_dmx_channel:
        if (last_value_ > 0.0f) {
            draw_dmx_bar();
            depth += step;
        }
        break;
    default:
        break;
    }
    if (device_ && device_->has_lines(keyA_, keyB_)) {
        draw_programmed_mark();
        depth += step;
    }
    if (kind_ == qel_facet_key || kind_ == qel_facet_white_key || kind_ == qel_facet_black_key)
        depth += draw_thumbnails();
    glTranslatef(0.0f, 0.0f, -depth);
}

void qel_mapfacet::draw_knob()
{
    float t = device_ ? device_->get_last_value(keyA_, keyB_) : static_cast<float>(io_no_key);
    t = std::min(1.0f, std::max(0.0f, t));
    // Clockwise from lower left (t = 0) to lower right (t = 1) over 324 degrees.
    const double phi = (0.95 - 0.9 * t) * 6.28318 - 1.570795;
    const float cx = (bboxx1 + bboxx2) * 0.5f, cy = (bboxy1 + bboxy2) * 0.5f;
    const float ex = cx + 0.3f * (bboxx2 - bboxx1) * static_cast<float>(std::cos(phi));
    const float ey = cy + 0.3f * (bboxy2 - bboxy1) * static_cast<float>(std::sin(phi));
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POINT_SMOOTH);
    glLineWidth(3.0f);
    glPointSize(3.0f);
    glTranslatef(0.0f, 0.0f, step);
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    line(cx, cy, ex, ey);
    glTranslatef(0.0f, 0.0f, step);
    dark_red();
    glBegin(GL_POINTS);
    glVertex2f(ex, ey);
    glEnd();
    glLineWidth(1.0f);
    glPointSize(1.0f);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
}

void qel_mapfacet::draw_fader_level()
{
    float level = device_ ? device_->get_last_value(keyA_, keyB_) : 0.0f;
    level = std::min(1.0f, std::max(0.0f, level));  // none (-33) counts as 0
    const float y = std::min(bboxy1, bboxy2) + level * std::fabs(bboxy2 - bboxy1);
    glTranslatef(0.0f, 0.0f, step);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    line(bboxx1, y, bboxx2, y);
}

void qel_mapfacet::draw_dmx_bar()
{
    const float cx = (bboxx1 + bboxx2) * 0.5f;
    const float half = (bboxx2 - bboxx1) * last_value_ * 0.5f;
    glTranslatef(0.0f, 0.0f, step);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    rect(cx - half, bboxy1, cx + half, bboxy2);
}

void qel_mapfacet::draw_programmed_mark()
{
    glTranslatef(0.0f, 0.0f, step);
    dark_red();
    if (kind_ == qel_facet_white_key || kind_ == qel_facet_black_key) {
        glLineWidth(3.0f);
        line(bboxx1, bboxy1, bboxx2, bboxy1);
        glLineWidth(1.0f);
        return;
    }
    rect(bboxx1, bboxy1, bboxx2, bboxy2, GL_LINE_LOOP);
}

float qel_mapfacet::draw_thumbnails()
{
    if (device_ && qel_frame_count % 52 == 0)
        previews_ = device_->get_previews(keyA_, keyB_);
    if (previews_.empty())
        return 0.0f;
    size_t index = previews_.size() - 1;
    if (is_mouse_over()) {
        const int64_t since = static_cast<int64_t>(qel_clock_ms) - hover_ms_;
        index = static_cast<size_t>(std::max<int64_t>(0, since) / 500 % static_cast<int64_t>(previews_.size()));
    }
    const io_preview& p = previews_[index];
    const float h = kind_ == qel_facet_key ? bboxy2 - bboxy1 : 0.3f * (bboxy2 - bboxy1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, p.texture);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2d(0.0, 0.0);
    glVertex2f(bboxx1, bboxy1);
    glTexCoord2d(p.width, 0.0);
    glVertex2f(bboxx2, bboxy1);
    glTexCoord2d(p.width, p.height);
    glVertex2f(bboxx2, bboxy1 + h);
    glTexCoord2d(0.0, p.height);
    glVertex2f(bboxx1, bboxy1 + h);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    if (previews_.size() < 2)
        return 0.0f;

    // A cross in the lower left corner says there is more than one.
    const float w = bboxx2 - bboxx1;
    const float lo_x = bboxx1 + 0.1f * w, hi_x = bboxx1 + 0.4f * w;
    const float lo_y = bboxy1 + 0.1f * h, hi_y = bboxy1 + 0.4f * h;
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(3.0f);
    glTranslatef(0.0f, 0.0f, step);
    glBegin(GL_LINES);
    dark_red();
    glVertex2f(lo_x, lo_y);
    glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
    glVertex2f(hi_x, hi_y);
    glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
    glVertex2f(lo_x, hi_y);
    dark_red();
    glVertex2f(hi_x, lo_y);
    glEnd();
    glLineWidth(1.0f);
    glDisable(GL_LINE_SMOOTH);
    return step;
}
