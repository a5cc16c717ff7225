#include "core/qel_panel_layout.h"

qel_panel_layout qel_compute_panel_layout(int w, int h)
{
    qel_panel_layout l;
    const float u = 17.0f * h / w;
    const float t = 30.0f * u / h;
    l.units_high = u;
    l.strip = t;
    // Left half: the editor over a 30-pixel strip for the generator panel.
    l.generator_x2 = 8.5f;
    l.generator_y2 = t;
    l.editor = qel_rect(0.0f, t, 8.5f, u);
    // Middle column from the bottom: layer manager, track strip, render output.
    l.layer_manager = qel_rect(8.5f, 0.0f, 15.0f, u / 2.0f);
    l.track_manager = qel_rect(8.5f, u / 2.0f, 15.0f, u / 2.0f + 2.5f);
    l.render = qel_rect(8.5f, u / 2.0f + 2.5f, 15.0f, u);
    // Right column: the set.
    l.set = qel_rect(15.0f, 0.0f, 17.0f, u);
    return l;
}
