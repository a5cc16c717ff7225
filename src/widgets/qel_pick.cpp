#include "widgets/qel_pick.h"

#include "core/qel_globals.h"
#include "widgets/qel_undo_history.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"
#include "widgets/qel_widgetreg.h"
#include "widgets/qel_widget_globals.h"

#include <algorithm>

std::vector<qel_pick_box> qel_pick_boxes;
bool qel_pick_recording = false;
int qel_saved_viewport[4] = {0, 0, 0, 0};
double qel_saved_projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void qel_clear_pick_boxes()
{
    qel_pick_boxes.clear();
}

void qel_forget_pick_boxes(int widget_id)
{
    qel_pick_boxes.erase(std::remove_if(qel_pick_boxes.begin(), qel_pick_boxes.end(),
                                        [widget_id](const qel_pick_box& b) { return b.widget_id == widget_id; }),
                         qel_pick_boxes.end());
}

std::vector<int> qel_pick_widgets(int x, int y)
{
    std::vector<const qel_pick_box*> hits;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    for (const qel_pick_box& b : qel_pick_boxes) {
        if (fx >= std::min(b.x1, b.x2) && fx <= std::max(b.x1, b.x2) && fy >= std::min(b.y1, b.y2) &&
            fy <= std::max(b.y1, b.y2))
            hits.push_back(&b);
    }
    std::stable_sort(hits.begin(), hits.end(),
                     [](const qel_pick_box* a, const qel_pick_box* b) { return a->depth < b->depth; });
    std::vector<int> ids;
    ids.reserve(hits.size());
    for (const qel_pick_box* b : hits)
        ids.push_back(b->widget_id);
    return ids;
}

namespace {
// Where the last press or drag step went (pixels, y from the bottom).
int last_step_x = 0, last_step_y = 0;

// What the grabbed widget would land on at a point with these hits. A
// widget drawn under the mouse while it is dragged (a pivot, a route, a
// clip's home box) is the first hit there, so it lands on the second. When
// it is the only hit it lands nowhere; but a busy program handles the
// steps and the release of a quick drag before it draws another frame, so
// its box may not stand under the pointer yet: a single hit that is not
// the widget itself is what it lands on.
qel_ptr<qel_widget> drop_target_at(qel_widgetreg& reg, const std::vector<int>& hits)
{
    if (hits.empty())
        return {};
    const bool drawn_under_mouse = reg.grabbed->get_type() > qel_type_drawn_while_dragged_above;
    const int id = drawn_under_mouse && hits.size() > 1 ? hits[1] : hits[0];
    if (id == reg.grabbed->get_id())
        return {};
    return reg.get(id);
}

// One event at a point already clipped to the canvas and turned to y from
// the bottom.
void route_at(qel_widgetreg& reg, int button, int kind, int x, int y)
{
    const std::vector<int> hits = qel_pick_widgets(x, y);
    qel_ptr<qel_widget> target;
    if (!hits.empty())
        target = reg.get(hits[0]);

    if (reg.grabbed) {
        target = reg.grabbed;
        reg.drop_target = drop_target_at(reg, hits);
    }
    // A press may begin the first half of a double click on this control;
    // it ends the chance for any other.
    if (kind == qel_mouse_press)
        qel_undo_history::open_click(target && target->takes_double_click() ? target : qel_ptr<qel_widget>());
    if (!target)
        return;

    if (kind == qel_mouse_drag || kind == qel_mouse_press) {
        reg.grabbed = target;
        last_step_x = x;
        last_step_y = y;
    } else if (kind == qel_mouse_release) {
        reg.grabbed = nullptr;
    }

    qel_mouse_event e;
    e.view_width = qel_view_width;
    e.view_height = qel_view_height;
    e.x = x;
    e.y = y;
    e.target_rect = target->get_screen_rect();
    e.kind = kind;
    e.button = button;
    // The click a double click follows acted when it came; its undo steps
    // go before the double click begins, which then starts from what the
    // control held before that click, and undoes to it.
    if (kind == qel_mouse_double_click)
        qel_undo_history::take_back_click(target);
    reg.dispatch_mouse_event(target, e);
}
}

void qel_route_mouse_event(int button, int kind, int x, int y)
{
    if (!g_widgetreg)
        return;
    qel_widgetreg& reg = *g_widgetreg;
    x = std::clamp(x, 0, std::max(qel_view_width, 0));
    y = std::clamp(y, 0, std::max(qel_view_height, 0));
    y = qel_view_height - y;
    // The button cannot come up away from the last step without the mouse
    // having moved there held down, yet the toolkit drops motion it thinks
    // stale while the program is busy. The release carries its position:
    // whatever is being dragged takes that last step as a drag step, before
    // the release ends the gesture (and its undo step).
    if (kind == qel_mouse_release && reg.grabbed && (x != last_step_x || y != last_step_y))
        route_at(reg, -1, qel_mouse_drag, x, y);
    route_at(reg, button, kind, x, y);
}

bool qel_project_to_window(const double m[16], const double p[16], const int viewport[4], double x, double y,
                           double z, double out[3])
{
    // Column-major matrices, as GL keeps them.
    double eye[4];
    for (int r = 0; r < 4; ++r)
        eye[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
    double clip[4];
    for (int r = 0; r < 4; ++r)
        clip[r] = p[r] * eye[0] + p[4 + r] * eye[1] + p[8 + r] * eye[2] + p[12 + r] * eye[3];
    if (clip[3] == 0.0)
        return false;
    const double nx = clip[0] / clip[3], ny = clip[1] / clip[3], nz = clip[2] / clip[3];
    out[0] = viewport[0] + (nx * 0.5 + 0.5) * viewport[2];
    out[1] = viewport[1] + (ny * 0.5 + 0.5) * viewport[3];
    out[2] = nz * 0.5 + 0.5;
    return true;
}
