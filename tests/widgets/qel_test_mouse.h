// Mouse events as the router builds them, on an 800 x 600 canvas.
#pragma once
#include "widgets/qel_widget.h"

inline qel_mouse_event mouse(int kind, int x, int y)
{
    qel_mouse_event e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.view_width = 800;
    e.view_height = 600;
    return e;
}
