// The mask painter's bookkeeping: the brush and crosshair dab on the pixels,
// the polygon points, the strokes' restore points and the mouse. The drawing
// into and from GL is in qel_bitmask_painter_gl.cpp.
#include "keystone/qel_bitmask.h"

#include "widgets/qel_undo_history.h"

#include <algorithm>
#include <cmath>

// Rounds to nearest by adding 0.5 before the cut to int: 1 gives 0, 50 gives 126 (from 126.71) and
// 100 gives 255. The argument is not clamped here; dab_pixels clamps what it writes.
void qel_bitmask::set_brightness(int brightness)
{
    // 1..100 onto 0..255, in single precision.
    level = static_cast<int>(static_cast<float>(brightness - 1) * 1.010101f * 2.55f + 0.5f);
}

void qel_bitmask::clear_polygon()
{
    polygon_mask_.clear();
    polygon_cursor_.clear();
}

// Both lists grow by one pair per call, so the same index means the same point in each. draw shows
// the cursor list, while draw_polygon_fill fills from the mask list.
void qel_bitmask::add_polygon_point()
{
    polygon_mask_.push_back(picked_x);
    polygon_mask_.push_back(picked_y);
    polygon_cursor_.push_back(cursor_x);
    polygon_cursor_.push_back(cursor_y);
}

bool qel_bitmask::is_near_first_point() const
{
    if (polygon_cursor_.empty())
        return false;
    const double view_width = view_width_px_;
    if (!(view_width > 0.0))
        return false;
    const double dx = cursor_x - polygon_cursor_[0];
    const double dy = cursor_y - polygon_cursor_[1];
    return std::sqrt(dx * dx + dy * dy) < 40.0 / view_width;
}

// Walks a pen_size square centred on the pick and skips what lies outside the mask. On a 1920 wide
// mask, a pick at 0.5 with pen 150 starts at 960 - 75 = 885 and ends before 1035.
qel_rect qel_bitmask::dab_pixels()
{
    if ((picked_x == -1.0 && picked_y == -1.0) || pixels_.empty() || pen_size < 1)
        return {};
    const int x0 = static_cast<int>(picked_x * width_ - pen_size * 0.5);
    const int y0 = static_cast<int>(picked_y * height_ - pen_size * 0.5);
    const float c = static_cast<float>(pen_size - 1) * 0.5f;
    // Weight caps how much one dab changes: weight 30 keeps at least 0.7 of the old value, so even
    // the centre turns 255 into only 178 at level 0. Repeated dabs build up.
    const float keep_at_least = 1.0f - static_cast<float>(pen_weight) * 0.01f;
    const float exponent = static_cast<float>(sharpness) * 0.1f;
    const float pi = 3.1415927f;
    const int centre = static_cast<int>(c);
    for (int i = 0; i < pen_size; ++i) {
        const int x = x0 + i;
        if (x < 0 || x >= width_)
            continue;
        for (int k = 0; k < pen_size; ++k) {
            const int y = y0 + k;
            if (y < 0 || y >= height_)
                continue;
            uint8_t* pixel = pixels_.data() + (static_cast<size_t>(y) * static_cast<size_t>(width_) + x) * 4u;
            const int old = pixel[0];
            int now = old;
            // The crosshair writes the level outright along one row and one column of the square;
            // weight and sharpness play no part.
            if (mode == 1 || mode == 2) {
                if (k == centre || i == centre)
                    now = level;
            } else {
                const float di = static_cast<float>(i) - c, dk = static_cast<float>(k) - c;
                const float d = std::sqrt(di * di + dk * dk);
                // A one-pixel pen is all centre: it mixes that pixel with the
                // full weight instead of dividing nothing by nothing.
                const float a = c > 0.0f ? std::min(d, c) / c : 0.0f;
                // The curve rises from 0 at the centre to 1 at the rim, and is the share of the
                // old value kept. Halfway out, sharpness 10 keeps 0.5 and sharpness 20 keeps 0.25,
                // so higher values carry paint nearer the rim. Beyond the rim the share stays 1,
                // which makes the brush round.
                const float curve = std::pow(0.5f + 0.5f * std::sin(a * pi - pi / 2.0f), exponent);
                float keep = curve;
                if (curve > 1.0f)
                    keep = 1.0f;
                else if (curve < keep_at_least)
                    keep = keep_at_least;
                now = static_cast<int>(keep * static_cast<float>(old) + (1.0f - keep) * static_cast<float>(level));
            }
            const auto v = static_cast<uint8_t>(std::clamp(now, 0, 255));
            // Blue, green and red get one value, mixed from the old blue alone, so a dab over
            // coloured text turns it grey. Alpha stays as it was.
            pixel[0] = pixel[1] = pixel[2] = v;
        }
    }
    const qel_rect square(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x0 + pen_size),
                          static_cast<float>(y0 + pen_size));
    const qel_rect inside = square.intersection(
        qel_rect(0.0f, 0.0f, static_cast<float>(width_), static_cast<float>(height_)));
    if (inside.x2 <= inside.x1 || inside.y2 <= inside.y1)
        return {};
    return inside;
}

void qel_bitmask::remember_before_change()
{
    if (qel_undo_history::is_stepping() || pixels_.empty())
        return;
    // A stroke right after another, or after a clear, starts from the state
    // the last one left: that is the restore point already.
    const qel_bitmask_snapshot* at = state_at_position();
    // Sizes are compared as well as pixels, since a white 200 x 100 mask and a white 100 x 200 one
    // hold identical bytes.
    if (at && at->pixels && at->width == width_ && at->height == height_ && *at->pixels == pixels_)
        return;
    remember(this);
}

void qel_bitmask::remember_change()
{
    if (qel_undo_history::is_stepping() || pixels_.empty())
        return;
    remember(this);
}

void qel_bitmask::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    if (e.kind == qel_mouse_hover || e.kind == qel_mouse_drag) {
        const qel_rect& t = e.target_rect;
        const double w = static_cast<double>(t.x2) - t.x1, h = static_cast<double>(t.y2) - t.y1;
        view_width_px_ = w;
        if (w > 0.0)
            cursor_x = std::clamp((e.x - static_cast<double>(t.x1)) / w, 0.0, 1.0);
        if (h > 0.0)
            cursor_y = std::clamp((e.y - static_cast<double>(t.y1)) / h, 0.0, 1.0);
    }
    const bool stroke = mode >= 0 && mode <= 2;
    switch (e.kind) {
    case qel_mouse_press:
        // A release still waiting for its pick belongs to the click before.
        if (waiting_release_) {
            // The old release must finish before the new stroke begins: handle_release clears
            // stroke_started_ and records its result, and the new restore point is compared with
            // that.
            const qel_mouse_event before = *waiting_release_;
            waiting_release_.reset();
            handle_release(before);
        }
        // Undo brings back the mask as it was when the stroke began, not
        // after the stroke's first dabs.
        if (stroke) {
            remember_before_change();
            stroke_started_ = true;
        }
        break;
    case qel_mouse_drag:
        if (stroke) {
            if (!stroke_started_) {
                remember_before_change();
                stroke_started_ = true;
            }
            paint_at_cursor();
        }
        break;
    case qel_mouse_release:
        if (picked_once_ && (e.x != picked_at_x_ || e.y != picked_at_y_)) {
            waiting_release_ = e;
            break;
        }
        handle_release(e);
        break;
    case qel_mouse_double_click:
        clear_polygon();
        break;
    default:
        break;
    }
}

void qel_bitmask::handle_release(const qel_mouse_event&)
{
    if (mode == 3) {
        if (is_near_first_point()) {
            // The fill reads the polygon points, so they are cleared only afterwards. The restore
            // point is taken inside render_into_mask.
            render_into_mask(&qel_bitmask::draw_polygon_fill);
            clear_polygon();
            remember_change();
        } else {
            add_polygon_point();
        }
        return;
    }
    if (!stroke_started_)
        remember_before_change();
    // False, because the stroke already has its restore point; another here would record the mask
    // halfway through the stroke. The crosshair is dabbed after the text and so lies on top of it.
    if (mode == 2)
        render_into_mask(&qel_bitmask::draw_comment, false);
    paint_at_cursor();
    stroke_started_ = false;
    remember_change();
}
