// Picking and mouse routing: the pick boxes recorded while the widgets are
// drawn, the lookup of the widgets under a point, and the router the main
// canvas hands every mouse event to (wheel events excepted). Main thread only.
#pragma once
#include <vector>

struct qel_pick_box {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // canvas pixels, y from the bottom
    double depth = 0.0;                     // window depth, smaller is nearer
    int widget_id = -1;
};

// The boxes of the last drawn frame; emptied at the start of every frame. A
// widget's own boxes go when it is unregistered.
extern std::vector<qel_pick_box> qel_pick_boxes;
// draw records pick boxes while this is set (during the widget pass).
extern bool qel_pick_recording;
// Viewport and projection saved before the top-level widgets are drawn.
extern int qel_saved_viewport[4];
extern double qel_saved_projection[16];

void qel_clear_pick_boxes();
// Drops the boxes of one widget id.
void qel_forget_pick_boxes(int widget_id);
// Stores the current viewport and projection, which draw uses to project
// bounding boxes into pick boxes (GL current).
void qel_save_gl_view();

// The widgets whose boxes hold the point (y from the bottom), nearest first.
std::vector<int> qel_pick_widgets(int x, int y);

// The canvas's entry: x, y in canvas client pixels with y from the top;
// button 0 left, 1 middle, 2 right, -1 none; kind -2, -1, 0, 1, 2, 6 or 7.
// A release away from the last press or drag step of a grabbed widget is
// preceded by a drag step at the release point.
//
// Every event acts when it comes. A double click on a control whose double
// click is an action of its own (qel_widget::takes_double_click) first takes
// back the undo steps of the click it follows on that control, so the two
// are one gesture from what the control held before the first press.
void qel_route_mouse_event(int button, int kind, int x, int y);

// Object coordinates to window coordinates, as gluProject does. False when the
// point projects to infinity.
bool qel_project_to_window(const double model[16], const double proj[16], const int viewport[4], double x,
                           double y, double z, double out[3]);
