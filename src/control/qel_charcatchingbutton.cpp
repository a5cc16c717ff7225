/*
 * Passes key presses and releases from a focused button to installed handlers, or to the keyboard
 * device when none is installed.
 */
#include "control/qel_charcatchingbutton.h"

#include "control/qel_control_globals.h"
#include "control/qel_iokeyboard.h"
#include "core/qel_helpers.h"

// Static, so one installed handler serves all buttons of this class. Presses and releases fall
// back separately: with only key_down set, releases still go to the device.
std::function<void(wxKeyEvent&)> qel_charcatchingbutton::key_down;
std::function<void(wxKeyEvent&)> qel_charcatchingbutton::key_up;

namespace {
void to_keyboard(wxKeyEvent& event, bool down)
{
    qel_key_to_lower(event);
    // Without a keyboard device the key goes nowhere.
    if (g_iokeyboard)
        g_iokeyboard->key_event(event, down);
}
}

qel_charcatchingbutton::qel_charcatchingbutton(wxWindow* parent, wxWindowID id)
    : wxButton(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT)
{
    Bind(wxEVT_KEY_DOWN, &qel_charcatchingbutton::on_key_down, this);
    Bind(wxEVT_KEY_UP, &qel_charcatchingbutton::on_key_up, this);
    // A click catches nothing; the next event of the device does.
    Bind(wxEVT_BUTTON, [](wxCommandEvent&) {});
}

void qel_charcatchingbutton::on_key_down(wxKeyEvent& event)
{
    if (key_down)
        key_down(event);
    else
        to_keyboard(event, true);
}

void qel_charcatchingbutton::on_key_up(wxKeyEvent& event)
{
    if (key_up)
        key_up(event);
    else
        to_keyboard(event, false);
}
