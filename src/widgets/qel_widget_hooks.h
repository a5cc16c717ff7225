// What the toolkit asks of the rooms above it (the generator panel's status
// line, the editor's kiosk cover). The application fills the table at
// start-up; an empty entry is skipped. Main thread only.
#pragma once
#include <functional>
#include <string>

class qel_route;

struct qel_widget_hooks {
    // Shows a line in the interface's status line (hover labels).
    std::function<void(const std::string&)> show_status;
    // Draws over the whole interface after the top-level widgets.
    std::function<void()> draw_overlay;
    // Opens the expression editor for the route, modally.
    std::function<void(qel_route&)> edit_route_expression;
};

qel_widget_hooks& qel_toolkit_hooks();
