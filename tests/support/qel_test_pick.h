// Picking checks over the pick boxes of the last drawn frame, for controls
// that lie on a panel: a click at the middle of a control's visible part
// must reach that control (or a part of it drawn over it), not the panel
// under it. A test fixture only; main thread, after a widget pass.
#pragma once
#include "widgets/qel_pick.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// A control of a table: what the test calls it, and the widgets a pick at
// its middle may find (the control itself first, then its own parts).
struct qel_test_picked_control {
    std::string name;
    std::vector<qel_widget*> hits;
};

// The pick box w recorded in the last frame; null when it drew none.
inline const qel_pick_box* qel_test_pick_box_of(const qel_widget& w)
{
    for (const qel_pick_box& b : qel_pick_boxes)
        if (b.widget_id == w.get_id())
            return &b;
    return nullptr;
}

// Canvas pixels (y from the bottom) of the middle of a pick box: the
// visible part of its widget.
inline std::pair<int, int> qel_test_box_middle(const qel_pick_box& b)
{
    return {static_cast<int>((b.x1 + b.x2) / 2.0f), static_cast<int>((b.y1 + b.y2) / 2.0f)};
}

// The text button with this text drawn in the last frame; null when none.
inline qel_textbutton* qel_test_drawn_button(const std::string& text)
{
    for (const qel_pick_box& b : qel_pick_boxes) {
        auto* button = dynamic_cast<qel_textbutton*>(g_widgetreg->get(b.widget_id).raw());
        if (button && button->get_text() == text)
            return button;
    }
    return nullptr;
}

// Every control of the table was drawn, and the nearest pick at the middle
// of its visible part is the control or one of its parts.
inline void qel_test_expect_each_picked(const std::vector<qel_test_picked_control>& table, const qel_widget& panel)
{
    for (const qel_test_picked_control& c : table) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.hits.empty() || !c.hits[0]) << "not drawn";
        const qel_pick_box* b = qel_test_pick_box_of(*c.hits[0]);
        ASSERT_NE(b, nullptr) << "no pick box recorded";
        const auto [x, y] = qel_test_box_middle(*b);
        const std::vector<int> hits = qel_pick_widgets(x, y);
        ASSERT_FALSE(hits.empty());
        bool found = false;
        for (qel_widget* w : c.hits)
            found = found || hits.front() == w->get_id();
        EXPECT_TRUE(found) << "at " << x << "," << y << " the nearest is widget " << hits.front()
                           << (hits.front() == panel.get_id() ? " (the panel under it)" : "");
    }
}
