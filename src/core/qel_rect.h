// A plain float rectangle {x1 left, y1 bottom, x2 right, y2 top} in interface
// units or pixels (y from the bottom), whichever the user works in. It is not
// kept normalised; intersection takes x1 <= x2 and y1 <= y2 for granted.
// Value type, any thread.
#pragma once

struct qel_rect {
    float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;

    qel_rect() = default;
    qel_rect(float ax1, float ay1, float ax2, float ay2) : x1(ax1), y1(ay1), x2(ax2), y2(ay2) {}

    void clear() { x1 = y1 = x2 = y2 = 0.0f; }
    // Coordinate-wise equality; a NaN anywhere makes it false, even with itself.
    bool equals(const qel_rect& o) const { return x1 == o.x1 && x2 == o.x2 && y1 == o.y1 && y2 == o.y2; }
    bool differs(const qel_rect& o) const { return !equals(o); }
    // Whether the two share a point; rectangles that only touch do.
    bool overlaps(const qel_rect& o) const { return !(x1 > o.x2 || o.x1 > x2 || y1 > o.y2 || o.y1 > y2); }
    // The overlap, all zero when the two do not overlap; rectangles that only
    // touch overlap with zero width or height.
    qel_rect intersection(const qel_rect& o) const;
    // Grows this rectangle to the bounding rectangle of both. An all-zero
    // rectangle is a real rectangle at the origin here, not "empty".
    qel_rect& unite(const qel_rect& o);
    // Moves every edge inwards by d (a negative d grows it).
    qel_rect& inset(float d);
};
