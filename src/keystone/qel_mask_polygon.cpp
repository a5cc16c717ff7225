/*
 * Splits an outline into triangles by cutting off one corner at a time. triangulatePolygon takes
 * the turning direction from the sign of polygonArea and keeps a shrinking list of indices into
 * the contour, so the points themselves never move. snipEar judges each candidate corner, using
 * insideTriangle against the points still listed.
 */
#include "keystone/qel_mask_polygon.h"

#include <cstddef>

namespace {

constexpr float epsilon = 1e-10f;

// Whether u, v, w (positions in the working list V) cut off an ear: a
// convex corner at v with no other remaining point inside or on it.
bool snipEar(const std::vector<qel_polygon_point>& contour, int u, int v, int w, int n, const std::vector<int>& V)
{
    const float ax = contour[V[u]].x, ay = contour[V[u]].y;
    const float bx = contour[V[v]].x, by = contour[V[v]].y;
    const float cx = contour[V[w]].x, cy = contour[V[w]].y;
    // Rejects reflex and straight corners: (0,0), (1,0), (2,0) gives 0, below epsilon.
    if (epsilon > (bx - ax) * (cy - ay) - (by - ay) * (cx - ax))
        return false;
    for (int p = 0; p < n; ++p) {
        if (p == u || p == v || p == w)
            continue;
        if (insideTriangle(ax, ay, bx, by, cx, cy, contour[V[p]].x, contour[V[p]].y))
            return false;
    }
    return true;
}

}  // namespace

float polygonArea(const std::vector<qel_polygon_point>& contour)
{
    const int n = static_cast<int>(contour.size());
    float a = 0.0f;
    // p starts at the last point so that the closing edge counts too.
    for (int p = n - 1, q = 0; q < n; p = q++)
        a += contour[p].x * contour[q].y - contour[q].x * contour[p].y;
    return a * 0.5f;
}

bool insideTriangle(float ax, float ay, float bx, float by, float cx, float cy, float px, float py)
{
    const float a_cross = (cx - bx) * (py - by) - (cy - by) * (px - bx);
    const float b_cross = (ax - cx) * (py - cy) - (ay - cy) * (px - cx);
    const float c_cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    // Edges count as inside, so a remaining point that merely touches the candidate triangle
    // blocks the ear.
    return a_cross >= 0.0f && b_cross >= 0.0f && c_cross >= 0.0f;
}

bool triangulatePolygon(const std::vector<qel_polygon_point>& contour, std::vector<qel_polygon_point>& out)
{
    const int n = static_cast<int>(contour.size());
    if (n < 3)
        return false;
    // Walk the outline counter-clockwise whichever way it was clicked.
    std::vector<int> V(static_cast<size_t>(n));
    if (0.0f < polygonArea(contour)) {
        for (int i = 0; i < n; ++i)
            V[i] = i;
    } else {
        for (int i = 0; i < n; ++i)
            V[i] = (n - 1) - i;
    }
    int nv = n;
    // Two full rounds without an ear: the outline crosses itself.
    int tries = 2 * nv;
    for (int v = nv - 1; nv > 2;) {
        int u = v;
        // After the list's last entry was cut, v equals nv, so u must wrap to the start.
        if (nv <= u)
            u = 0;
        v = u + 1;
        if (nv <= v)
            v = 0;
        int w = v + 1;
        if (nv <= w)
            w = 0;
        if (!snipEar(contour, u, v, w, nv, V)) {
            // Counts refusals in a row: with four points left, the eighth gives up.
            if (--tries <= 0)
                return false;
            continue;
        }
        out.push_back(contour[V[u]]);
        out.push_back(contour[V[v]]);
        out.push_back(contour[V[w]]);
        // Closes the gap in order; v then names the cut corner's successor.
        for (int s = v, t = v + 1; t < nv; ++s, ++t)
            V[s] = V[t];
        --nv;
        tries = 2 * nv;
    }
    return true;
}
