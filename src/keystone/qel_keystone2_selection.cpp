/*
 * Sorts the corners of a dragged band, collects the indices of rectangles wholly inside it, and
 * picks what becomes selected and which page is shown. No state is kept between calls. The indices
 * refer to the vectors passed in, so they are valid only while those vectors stay unchanged. The
 * arrow key step stands apart and converts pixels to output space.
 */
#include "keystone/qel_keystone2_selection.h"

#include "keystone/qel_keystone2element.h"

#include <algorithm>

bool qel_rect_in_band(const qel_rect& band, const qel_rect& r)
{
    // A band dragged from x 0.8 to 0.2 has to be sorted to 0.2..0.8, or no point could pass both
    // comparisons.
    const float left = std::min(band.x1, band.x2), right = std::max(band.x1, band.x2);
    const float bottom = std::min(band.y1, band.y2), top = std::max(band.y1, band.y2);
    auto inside = [&](float x, float y) { return x >= left && x <= right && y >= bottom && y <= top; };
    return inside(r.x1, r.y1) && inside(r.x2, r.y2);
}

bool qel_is_grabber_kind(int kind)
{
    return kind >= qel_kind_grabber && kind <= qel_kind_grabber_ip;
}

qel_band_choice qel_choose_in_band(const qel_rect& band, const std::vector<qel_band_element>& elements,
                                   const std::vector<qel_rect>& pivots, bool ctrl)
{
    qel_band_choice c;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (qel_rect_in_band(band, elements[i].rect))
            c.sequence.push_back(i);
    }
    // With Ctrl the sequence found above is still returned, but element_selection stays empty and
    // sets_elements false.
    if (c.sequence.empty() || ctrl) {
        for (size_t i = 0; i < pivots.size(); ++i) {
            if (qel_rect_in_band(band, pivots[i]))
                c.pivot_selection.push_back(i);
        }
        if (!c.pivot_selection.empty())
            c.page = qel_band_page::pivot;
        return c;
    }
    auto first_of = [&](int kind) -> long {
        for (size_t i : c.sequence) {
            if (elements[i].kind == kind)
                return static_cast<long>(i);
        }
        return -1;
    };
    const bool any_grabber = std::any_of(c.sequence.begin(), c.sequence.end(),
                                         [&](size_t i) { return qel_is_grabber_kind(elements[i].kind); });
    c.sets_elements = true;
    if (!any_grabber) {
        c.element_selection = c.sequence;
        c.page = qel_band_page::element;
        return c;
    }
    // The page is set together with each fallback: a KUMA and a DMX grabber in one band give the
    // KUMA grabber and its page.
    long chosen = first_of(qel_kind_grabber_ip);
    c.page = qel_band_page::network;
    if (chosen < 0) {
        const long kuma = first_of(qel_kind_grabber_kuma);
        if (kuma < 0) {
            chosen = first_of(qel_kind_grabber_dmx);
            c.page = qel_band_page::dmx;
        } else {
            chosen = kuma;
            c.page = qel_band_page::kuma;
        }
    }
    if (chosen < 0) {
        // Only plain grabbers (kind 7) inside: they have no page of their own.
        c.sets_elements = false;
        c.page = qel_band_page::none;
        c.sequence.clear();
        return c;
    }
    c.sequence = {static_cast<size_t>(chosen)};
    c.element_selection = c.sequence;
    return c;
}

bool qel_arrow_key_step(int key, bool shift, int w, int h, float& dx, float& dy)
{
    const float n = shift ? 10.0f : 1.0f;
    // The max keeps a zero-sized output from dividing by zero. At 1920 wide, Shift gives 10 /
    // 1920, about 0.0052.
    const float px = n / static_cast<float>(std::max(w, 1));
    const float py = n / static_cast<float>(std::max(h, 1));
    dx = dy = 0.0f;
    switch (key) {
    case 314: dx = -px; break;
    case 315: dy = py; break;
    case 316: dx = px; break;
    case 317: dy = -py; break;
    default: return false;
    }
    return true;
}
