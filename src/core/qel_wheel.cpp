/*
 * Divides accumulated rotation into notches, carrying the remainder.
 */
#include "core/qel_wheel.h"

int qel_take_wheel_notches(int& rest, int rotation, int delta)
{
    if (delta <= 0)
        return 0;
    if ((rest > 0 && rotation < 0) || (rest < 0 && rotation > 0))
        rest = 0;
    rest += rotation;
    // Truncates toward zero: -250 by 120 gives -2, rest -10.
    const int notches = rest / delta;
    rest -= notches * delta;
    return notches;
}
