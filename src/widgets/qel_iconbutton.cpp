/*
 * Flips the play and pause flags around the base button's handling; the call order decides whether
 * code run by that handling sees the old or new flag.
 */
#include "widgets/qel_iconbutton.h"

void qel_playbutton::handle_mouse_event(const qel_mouse_event& e)
{
    if (e.kind == qel_mouse_release)
        running = !running;
    qel_button::handle_mouse_event(e);
}

void qel_pausebutton::handle_mouse_event(const qel_mouse_event& e)
{
    qel_button::handle_mouse_event(e);
    if (e.kind == qel_mouse_release)
        paused = !paused;
}

void qel_pausebutton::set_value(float v)
{
    qel_button::set_value(v);
    if (get_value() == 1.0f)
        paused = !paused;
}
