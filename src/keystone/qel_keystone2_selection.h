// What a rubber band over the keystone editor selects, decided from the
// on-screen rectangles of the elements and pivots as they were last drawn.
// Pure: the stage collects the rectangles and applies the answer.
#pragma once
#include "core/qel_rect.h"

#include <cstddef>
#include <vector>

// Whether both corners of r lie within the band, whichever way the band was
// dragged.
bool qel_rect_in_band(const qel_rect& band, const qel_rect& r);

struct qel_band_element {
    qel_rect rect;
    int kind = 0;
};

enum class qel_band_page { none, element, pivot, dmx, kuma, network };

struct qel_band_choice {
    // Indices into the elements handed in: the stage's selected sequence
    // and the element selection; into the pivots: the pivot selection.
    std::vector<size_t> sequence;
    std::vector<size_t> element_selection;
    std::vector<size_t> pivot_selection;
    // Whether the element selection is set at all (a pivot band leaves it
    // cleared, or as it was with Ctrl).
    bool sets_elements = false;
    qel_band_page page = qel_band_page::none;
};

// Elements inside become the sequence. With no element inside, or with
// Ctrl, the pivots inside are selected (the "Pivot" page when there is one);
// else, without a grabber inside, the elements ("Element"); else one
// grabber alone: the first network grabber, else (without a KUMA grabber
// inside) the first DMX grabber, else the first KUMA grabber, each with its
// own page. pivots: the rectangles of the pivots whose element shows its
// construction.
qel_band_choice qel_choose_in_band(const qel_rect& band, const std::vector<qel_band_element>& elements,
                                   const std::vector<qel_rect>& pivots, bool ctrl);

// Whether the element kind is a grabber (7 to 10).
bool qel_is_grabber_kind(int kind);

// An arrow key's step in output space: one output pixel of a w x h output,
// ten with Shift. False for a key that is no arrow key (314 left, 315 up,
// 316 right, 317 down).
bool qel_arrow_key_step(int key, bool shift, int w, int h, float& dx, float& dy);
