#include "widgets/qel_overlay.h"

#include "core/qel_error.h"
#include "core/qel_gl.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_ptr.h"
#include "widgets/qel_widget.h"

#include <GL/glew.h>
#include <array>
#include <vector>

namespace {
struct step {
    qel_ptr<qel_widget> owner;
    std::array<double, 16> matrix;
    std::function<void()> draw;
};

bool deferring = false;
// A bound on the steps of one pass, whatever the steps hand over.
constexpr size_t max_steps = 1000;
std::vector<step> steps;

// Window depths of the pass's own boxes lie in 0..1 (smaller is nearer);
// moved down by this, an overlay's boxes come before all of them and keep
// their order among themselves.
constexpr double nearer_than_the_pass = 1.0;
}

bool qel_overlay_deferring()
{
    return deferring;
}

void qel_overlay_defer(qel_widget& owner, std::function<void()> draw)
{
    step s{qel_ptr<qel_widget>(&owner), {}, std::move(draw)};
    glGetDoublev(GL_MODELVIEW_MATRIX, s.matrix.data());
    // The owner drawn again: only its last place counts. The earlier step
    // is emptied, not removed, so a running pass keeps its place in the queue.
    for (step& o : steps)
        if (o.owner.raw() == &owner)
            o.draw = nullptr;
    steps.push_back(std::move(s));
}

void qel_overlay_draw(qel_widget& owner, const std::function<void()>& draw)
{
    if (deferring)
        qel_overlay_defer(owner, draw);
    else
        draw();
}

void qel_overlay_begin_pass()
{
    steps.clear();
    deferring = true;
}

void qel_overlay_end_pass()
{
    const size_t first_box = qel_pick_boxes.size();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Steps handed over by steps join the queue; each owner runs at most
    // once per hand-over, and a step cannot hand itself over again.
    for (size_t i = 0; i < steps.size() && i < max_steps; ++i) {
        step s = std::move(steps[i]);
        if (!s.owner || !s.draw)
            continue;
        qel_scoped_attrib_push();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_SCISSOR_TEST);
        glLoadMatrixd(s.matrix.data());
        try {
            s.draw();
        } catch (const char*) {
        } catch (...) {
            qel_report_error("exception at qel_widgetreg 310");
        }
        qel_scoped_attrib_pop();
        glMatrixMode(GL_MODELVIEW);
    }
    glPopMatrix();
    steps.clear();
    deferring = false;
    for (size_t i = first_box; i < qel_pick_boxes.size(); ++i)
        qel_pick_boxes[i].depth -= nearer_than_the_pass;
}
