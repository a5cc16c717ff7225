#include "control/qel_linksunten.h"

#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "media/qel_audiomanager.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>

namespace {
// The panel that hears the input: there is one, but its global pointer is
// set only after construction and is no business of the audio thread.
std::atomic<qel_linksunten*> g_listening_panel{nullptr};
}

qel_linksunten::qel_linksunten()
{
    g_listening_panel.store(this);
    qel_audiomanager::set_input_listener(&qel_linksunten::audio_callback);
}

qel_linksunten::~qel_linksunten()
{
    // After this no callback is running in or will reach this panel.
    qel_audiomanager::set_input_listener(nullptr);
    g_listening_panel.store(nullptr);
}

// The stream's callback stops calling once shutdown begins.
void qel_linksunten::audio_callback(const int16_t*, size_t)
{
    if (qel_linksunten* panel = g_listening_panel.load())
        ++panel->blocks_heard_;
}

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
