/*
 * Turns elapsed seconds into whole frames and hands the current frame's background colour to the
 * render handler. advance moves frame_ and keeps the unused time in carried_seconds_. display
 * reads frame_ and the viewport, which starts out empty, so nothing is drawn until a viewport has
 * been set.
 */
#include "platform/qel_swf_movie.h"

#include "platform/qel_swf_movie_definition.h"
#include "platform/qel_swf_render_handler.h"

#include <algorithm>
#include <cmath>

qel_swf_movie::qel_swf_movie(std::shared_ptr<const qel_swf_movie_definition> definition)
    : definition_(std::move(definition))
{
}

void qel_swf_movie::advance(double seconds)
{
    const double rate = definition_->info().frames_per_second;
    const int count = definition_->frame_count();
    if (!(seconds > 0.0) || !(rate > 0.0) || count <= 0)
        return;
    carried_seconds_ += seconds;
    // At 12 frames a second, 0.3 s gives 3.6: 3 steps are taken and 0.05 s stays carried.
    const double steps = std::floor(carried_seconds_ * rate);
    if (steps < 1.0)
        return;
    carried_seconds_ -= steps / rate;
    // Long pauses wrap many times over; only where the movie ends up counts.
    const double next = frame_ + steps;
    if (next >= count) {
        looped_ = true;
        // Reduced while still a double, since a huge sum need not fit an int: with 10 frames, 8 +
        // 25 = 33 ends on frame 3.
        frame_ = static_cast<int>(std::fmod(next, static_cast<double>(count)));
    } else {
        frame_ = static_cast<int>(next);
    }
}

void qel_swf_movie::goto_frame(int frame)
{
    // The inner max keeps the clamp bounds in order when there are no frames.
    frame_ = std::clamp(frame, 0, std::max(0, definition_->frame_count() - 1));
}

void qel_swf_movie::restart()
{
    frame_ = 0;
    carried_seconds_ = 0.0;
    looped_ = false;
}

void qel_swf_movie::set_display_viewport(int x, int y, int width, int height)
{
    view_x_ = x;
    view_y_ = y;
    view_width_ = width;
    view_height_ = height;
}

void qel_swf_movie::display()
{
    qel_swf_render_handler* handler = qel_swf::get_render_handler();
    if (!handler || view_width_ <= 0 || view_height_ <= 0)
        return;
    handler->begin_display(definition_->background(frame_), view_x_, view_y_, view_width_, view_height_);
    handler->end_display();
}

void qel_swf_movie::notify_mouse_state(int x, int y, int buttons)
{
    mouse_x_ = x;
    mouse_y_ = y;
    mouse_buttons_ = buttons;
}
