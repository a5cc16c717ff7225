// The fixed layout of the top-level panels in the main canvas, in GUI units
// (17 units across, U = 17 x h / w high). Pure arithmetic; the canvas applies
// it on every resize.
#pragma once
#include "core/qel_rect.h"

struct qel_panel_layout {
    float units_high = 0.0f;  // U
    float strip = 0.0f;       // T: 30 pixels in units
    // The generator panel keeps its own x1 and y1; only x2 and y2 are set.
    float generator_x2 = 0.0f, generator_y2 = 0.0f;
    qel_rect layer_manager;
    qel_rect track_manager;
    qel_rect render;
    qel_rect editor;
    qel_rect set;
};

// The canvas's smallest drawing area; the main window is held at least this.
constexpr int qel_min_view_width = 900;
constexpr int qel_min_view_height = 600;

qel_panel_layout qel_compute_panel_layout(int view_width, int view_height);
