#include "widgets/qel_widgetreg.h"

#include "core/qel_globals.h"
#include "widgets/qel_widget.h"

#include <GL/gl.h>
#include <algorithm>
#include <deque>
#include <mutex>

namespace {
std::mutex frame_times_mutex;
std::deque<int> frame_times;  // program clock of the last frames, ms
constexpr size_t frame_times_kept = 50;
}

qel_widgetreg::~qel_widgetreg()
{
    while (!top_level_.empty()) {
        qel_widget* w = top_level_.back();
        top_level_.pop_back();
        delete w;  // its destructor calls remove()
    }
}

int qel_widgetreg::add(qel_widget* w)
{
    widgets_.insert(w);
    return next_id_++;
}

void qel_widgetreg::remove(qel_widget* w)
{
    widgets_.erase(w);
    update_set_.erase(w);
    top_level_.erase(std::remove(top_level_.begin(), top_level_.end(), w), top_level_.end());
}

void qel_widgetreg::make_top_level(qel_widget* w)
{
    if (std::find(top_level_.begin(), top_level_.end(), w) == top_level_.end())
        top_level_.push_back(w);
}

void qel_widgetreg::add_to_update_set(qel_widget* w)
{
    update_set_.insert(w);
}

void qel_widgetreg::update_and_draw()
{
    for (qel_widget* w : std::vector<qel_widget*>(update_set_.begin(), update_set_.end()))
        w->update();
    glPushMatrix();
    for (qel_widget* w : top_level_) {
        w->draw();
        glTranslatef(0.0f, 0.0f, 0.2f);
    }
    glPopMatrix();
}

void qel_draw_widgets()
{
    if (g_widgetreg)
        g_widgetreg->update_and_draw();
    std::lock_guard<std::mutex> lock(frame_times_mutex);
    frame_times.push_back(qel_clock_ms);
    if (frame_times.size() > frame_times_kept)
        frame_times.pop_front();
}

float qel_get_fps()
{
    std::lock_guard<std::mutex> lock(frame_times_mutex);
    if (frame_times.empty() || frame_times.back() == frame_times.front())
        return 0.0f;
    return static_cast<float>(frame_times.size() - 1) * 1000.0f /
           static_cast<float>(frame_times.back() - frame_times.front());
}

void qel_clear_pick_boxes() {}
