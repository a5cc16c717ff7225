// Mouse events as the router builds them, on an 800 x 600 canvas.
#pragma once
#include "core/qel_rect.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_hooks.h"

#include <string>
#include <vector>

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

// A mouse event on a control drawn over `target` (pixels): a fader takes its
// value along the longer side of that rectangle.
inline qel_mouse_event mouse_on(int kind, int x, int y, const qel_rect& target)
{
    qel_mouse_event e = mouse(kind, x, y);
    e.target_rect = target;
    return e;
}

// What the status line is given while the pointer rests over `w` (one hover
// event); the status hook is as it was afterwards.
inline std::vector<std::string> status_lines_on_hover(qel_widget& w)
{
    std::vector<std::string> said;
    auto& show = qel_toolkit_hooks().show_status;
    const auto before = show;
    show = [&](const std::string& text) { said.push_back(text); };
    qel_mouse_event e;
    e.kind = qel_mouse_hover;
    w.handle_mouse_event(e);
    show = before;
    return said;
}
