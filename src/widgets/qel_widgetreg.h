// The widget registry and the per-frame widget pass. Main thread only, except
// qel_get_fps, which the frame timer reads under the frame-time mutex.
#pragma once
#include <set>
#include <vector>

class qel_widget;

class qel_widgetreg {
public:
    qel_widgetreg() = default;
    // Deletes every top-level widget, the last registered first.
    ~qel_widgetreg();
    qel_widgetreg(const qel_widgetreg&) = delete;
    qel_widgetreg& operator=(const qel_widgetreg&) = delete;

    int add(qel_widget* w);
    void remove(qel_widget* w);
    void make_top_level(qel_widget* w);
    void add_to_update_set(qel_widget* w);

    // Runs update on the update set, then draws the top-level widgets in
    // registration order, each nearer than the one before.
    void update_and_draw();

    const std::vector<qel_widget*>& top_level() const { return top_level_; }

private:
    int next_id_ = 0;
    std::set<qel_widget*> widgets_;
    std::vector<qel_widget*> top_level_;
    std::set<qel_widget*> update_set_;
};

// The widget pass of one rendered frame (render event, GL current).
void qel_draw_widgets();
// Frames per second over the last 50 frame times; 0 with fewer than two.
float qel_get_fps();
// Empties the pick boxes recorded during the previous frame.
void qel_clear_pick_boxes();
