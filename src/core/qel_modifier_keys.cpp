/*
 * Answers from the innermost live event scope first, then from the query function if one is set,
 * and only then from the keyboard.
 */
#include "core/qel_modifier_keys.h"

#include <wx/app.h>
#include <wx/utils.h>

std::function<bool()> qel_shift_query;
std::function<bool()> qel_ctrl_query;

namespace {
const qel_event_modifiers* current_event = nullptr;
}

// Scopes nest: outer_ keeps the previous one for the destructor to restore, so they must end in
// reverse order of creation.
qel_event_modifiers::qel_event_modifiers(bool shift, bool ctrl) : outer_(current_event), shift_(shift), ctrl_(ctrl)
{
    current_event = this;
}

qel_event_modifiers::~qel_event_modifiers()
{
    current_event = outer_;
}

bool qel_shift_held()
{
    if (current_event)
        return current_event->shift_;
    if (qel_shift_query)
        return qel_shift_query();
    // Outside the running program there is no keyboard to ask.
    return wxApp::IsMainLoopRunning() && wxGetKeyState(WXK_SHIFT);
}

bool qel_ctrl_held()
{
    if (current_event)
        return current_event->ctrl_;
    if (qel_ctrl_query)
        return qel_ctrl_query();
    return wxApp::IsMainLoopRunning() && wxGetKeyState(WXK_CONTROL);
}
