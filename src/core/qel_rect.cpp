/*
 * Combines float rectangles edge by edge with min and max.
 */
#include "core/qel_rect.h"

#include <algorithm>

qel_rect qel_rect::intersection(const qel_rect& b) const
{
    const qel_rect& a = *this;
    if (!a.overlaps(b))
        return qel_rect();
    // {0,0,4,4} and {2,1,6,3} give {2,1,4,3}.
    return qel_rect(std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2));
}

qel_rect& qel_rect::unite(const qel_rect& o)
{
    x1 = std::min(x1, o.x1);
    y1 = std::min(y1, o.y1);
    x2 = std::max(x2, o.x2);
    y2 = std::max(y2, o.y2);
    return *this;
}

// Nothing stops edges crossing: {0,0,4,4} inset by 3 becomes {3,3,1,1}.
qel_rect& qel_rect::inset(float d)
{
    x1 += d;
    y1 += d;
    x2 -= d;
    y2 -= d;
    return *this;
}
