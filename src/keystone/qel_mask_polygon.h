// Filling a polygon the operator clicked on the mask: ear clipping over
// single-precision points, so a concave outline fills as drawn. Pure
// computation, any thread.
#pragma once
#include <vector>

struct qel_polygon_point {
    float x = 0.0f, y = 0.0f;
};

// Twice-signed area halved: positive for a counter-clockwise outline.
float polygonArea(const std::vector<qel_polygon_point>& contour);

// Whether P lies inside or on the triangle A, B, C (counter-clockwise).
bool insideTriangle(float ax, float ay, float bx, float by, float cx, float cy, float px, float py);

// Appends the polygon's triangles to out, three points each, in the
// polygon's own orientation made counter-clockwise. True when the whole
// polygon was triangulated; on false out keeps the triangles found before
// the clipping got stuck (a self-crossing outline), and fewer than three
// points give none.
bool triangulatePolygon(const std::vector<qel_polygon_point>& contour, std::vector<qel_polygon_point>& out);
