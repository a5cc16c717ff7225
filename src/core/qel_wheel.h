// Mouse-wheel rotation turned into whole notches. GTK's smooth scrolling hands
// out fractions of a notch per event, and a fast turn several notches in one
// event, so everything the wheel steps keeps its own rest of rotation and
// steps once per complete notch. Any thread; the rest belongs to its caller.
#pragma once

// Adds rotation to the carried rest and returns the whole notches (of
// delta each, signed) now complete; a turn against the carried direction
// starts afresh.
int qel_take_wheel_notches(int& rest, int rotation, int delta = 120);
