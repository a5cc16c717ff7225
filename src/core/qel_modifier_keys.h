// Whether Shift or Ctrl is held now, for every part of the program that
// changes what it does with a modifier: pointer gestures, the place where a
// dialog opens. While a mouse event is handled, the keys are those the event
// carried; otherwise each asks the keyboard unless its query is set, so tests
// can hold a key without one. One query per key for the whole program. Main
// thread only.
#pragma once
#include <functional>

extern std::function<bool()> qel_shift_query;
extern std::function<bool()> qel_ctrl_query;

bool qel_shift_held();
bool qel_ctrl_held();

// For its lifetime, the keys held are those a mouse event carried: a busy
// program may handle a gesture's release after the key already came up, and
// the gesture must still mean what the hand did.
class qel_event_modifiers {
public:
    qel_event_modifiers(bool shift, bool ctrl);
    ~qel_event_modifiers();
    qel_event_modifiers(const qel_event_modifiers&) = delete;
    qel_event_modifiers& operator=(const qel_event_modifiers&) = delete;

private:
    const qel_event_modifiers* outer_;
    bool shift_, ctrl_;
    friend bool qel_shift_held();
    friend bool qel_ctrl_held();
};
