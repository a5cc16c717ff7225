// Drawing that lies over everything the widget pass draws: an open drop-down
// list over the controls of its panel, a fold-out panel over the rows it
// hangs across. Inside the pass an owner hands its draw step here instead of
// drawing it; the pass runs the steps after the last top-level widget, in
// the order handed over, under the matrix each was handed with, without
// depth test or scissor box, and their pick boxes become the nearest of the
// frame, so what is seen on top also takes the click. A step may hand over
// further steps (a list on a fold-out panel); they run after it. Main thread
// only.
#pragma once
#include <functional>

class qel_widget;

// True while the widget pass draws the top-level widgets: a step handed to
// qel_overlay_defer now is drawn at the end of this pass.
bool qel_overlay_deferring();
// Queues the step with the current model-view matrix. One step per owner and
// pass: a later hand-over replaces the earlier (the owner was drawn again).
// A step whose owner goes before the end of the pass is dropped.
void qel_overlay_defer(qel_widget& owner, std::function<void()> draw);
// Defers the step inside the pass; outside it (a control drawn on its own)
// draws it at once.
void qel_overlay_draw(qel_widget& owner, const std::function<void()>& draw);

// The pass: begin before the first top-level widget, end after the last (GL).
void qel_overlay_begin_pass();
void qel_overlay_end_pass();
