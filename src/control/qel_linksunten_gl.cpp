// The generator panel's drawing (GL, main thread, inside the widget pass).
#include "control/qel_linksunten.h"

#include "core/qel_configstore.h"
#include "core/qel_gl.h"

#include <GL/glew.h>

namespace {
// Each part lies this much nearer than the one before.
constexpr float layer_step = 0.01f;
// The analyser's row of sliders, GUI units.
constexpr float analyser_left = 1.4f;
constexpr float analyser_width = 1.6f;
constexpr float bottom_gap = 0.025f;
constexpr float top_gap = 0.055f;
// The status line starts this far right of the panel's origin.
constexpr float status_left = 3.0f;
}

void qel_linksunten::draw()
{
    apply_levels();
    glPushMatrix();
    glColor4f(0.15f, 0.15f, 0.15f, 1.0f);
    qel_widget::draw();
    glTranslatef(0.0f, 0.0f, layer_step);
    glColor4f(0.75f, 0.75f, 0.75f, 1.0f);
    draw_outline();

    glTranslatef(0.0f, 0.0f, layer_step);
    status_.set_bbox(0.0f, 0.0f, get_width() - status_left, 0.5f);
    glPushMatrix();
    glTranslatef(bboxx1 + status_left, bboxy1, 0.0f);
    glColor4f(0.15f, 0.15f, 0.15f, 1.0f);
    status_.draw();
    glPopMatrix();

    // Once more, invisible, so the panel itself is what a drop lands on
    // between its controls.
    glTranslatef(0.0f, 0.0f, layer_step);
    {
        qel_gl_capability_scope blend(GL_BLEND, true);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
        qel_widget::draw();
    }

    glTranslatef(0.0f, 0.0f, layer_step);
    draw_controls();
    glPopMatrix();
}

void qel_linksunten::draw_controls()
{
    const float y1 = bboxy1 + bottom_gap, y2 = bboxy2 - top_gap;
    if (!analyser_.empty()) {
        const float w = analyser_width / static_cast<float>(analyser_.size());
        float x = bboxx1 + analyser_left;
        for (const auto& slider : analyser_) {
            slider->set_bbox(x, y1, x + w, y2);
            glColor4f(0.25f, 0.25f, 0.25f, 1.0f);
            slider->draw();
            x += w;
        }
    }

    bool show_loop = true;
    int source = 0;
    {
        qel_configref config;
        show_loop = config->get_bool("/generators/", "showtimeloop", true);
        source = config->get_int("/generators/", "beatdetectiontype", 0);
    }
    if (!show_loop)
        return;
    beat_.set_bbox(bboxx2 - 0.8f, y1, bboxx2 - 0.5f, y2);
    if (source == 1) {
        tap_.set_bbox(bboxx2 - 0.4f, y1, bboxx2 - 0.1f, y2);
        tap_.set_text(std::to_string(taps_.size()));
        // Red from the sixth tap on: from there the taps give the tempo.
        if (taps_.size() < 6)
            glColor4f(0.8f, 0.8f, 0.8f, 0.8f);
        else
            glColor4f(0.8f, 0.0f, 0.0f, 0.8f);
        tap_.draw_with_outline();
    }
    step_beat();
    glColor4f(0.35f, 0.35f, 0.35f, 1.0f);
    beat_.draw();
}
