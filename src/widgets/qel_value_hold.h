// When a control that moves other controls along with the one it was told
// of (a track's crossfade partner, the sliders of chained layers) has to
// leave one of them as it is. It asks here, and only here, so that a load,
// a route and the followers agree on which value stands.
//
// Main thread only.
#pragma once

class qel_widget;

// True when `w` keeps its value against such a follower:
// - a load under way has given `w` the value its file holds (a file's
//   values with its routes are a state the program was in: whatever order
//   they are read in, none of them is moved by another's follower);
// - a route writes `w` (it is the target of a route that is not paused):
//   the route sets it again in this frame's update, so a value given now
//   would only stand in between, where the OSC mirror would send it;
// - the route whose write is under way is fed by `w`: the change would
//   come back to that route as a new change and swing every frame.
bool qel_value_stands(const qel_widget* w);

// Open while a file's values are applied (a set, the last set at start, a
// patch). Scopes nest; the values noted stand until the outermost one ends.
class qel_stored_values_scope {
public:
    qel_stored_values_scope();
    ~qel_stored_values_scope();
    qel_stored_values_scope(const qel_stored_values_scope&) = delete;
    qel_stored_values_scope& operator=(const qel_stored_values_scope&) = delete;
};

// A load gives `w` the value its file holds; nothing outside a scope.
void qel_note_stored_value(const qel_widget* w);
