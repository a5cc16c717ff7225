#include "control/qel_linksunten.h"

#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>

void qel_linksunten::draw()
{
    draw_panel_box();
    if (status_.empty() || !g_gltext)
        return;
    // Right-aligned, so the frame-rate line at the bottom left stays clear.
    const qel_rect r = get_screen_rect();
    qel_set_color(qel_col_text);
    glRasterPos3f(bboxx1, bboxy1, 0.02f);
    g_gltext->print_in_rect(status_, 8, r.x1, r.y1, r.x2, r.y2, 2);
}

void qel_linksunten::add_clock_tick(float timestamp_ms)
{
    std::lock_guard<std::mutex> lock(clock_mutex_);
    clock_ticks_.push_back(timestamp_ms);
    while (clock_ticks_.size() > 24)
        clock_ticks_.pop_front();
}

std::vector<float> qel_linksunten::clock_ticks() const
{
    std::lock_guard<std::mutex> lock(clock_mutex_);
    return {clock_ticks_.begin(), clock_ticks_.end()};
}
