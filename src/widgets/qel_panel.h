// The framed background area on which larger controls lay out their parts:
// a shadowed translucent box with an outline, a vertical scrollbar strip on
// its right edge and a resize triangle in its lower right corner. The owner
// draws the panel first, then its contents inside begin_clip/end_clip,
// contents_lift nearer and translated by get_scroll_offset. The size is kept
// as the lower right corner (right edge x2, bottom edge y1), where the
// resizer sits. Main thread only; a member of its owner.
#pragma once
#include "core/qel_gl.h"
#include "widgets/qel_pivot.h"
#include "widgets/qel_scrollbar.h"

#include <set>

// A scissor box in whole pixels.
struct qel_pixel_box {
    int x = 0, y = 0, width = 0, height = 0;
};

class qel_panel : public qel_widget {
public:
    // Throws "No strong pointer yet" without a widget registry.
    qel_panel();
    ~qel_panel() override;

    int get_type() override;
    // Set the edge, then make the current size the default.
    void set_bboxx2(float x2) override;
    void set_bboxy2(float y2) override;
    // A double click restores the default corner.
    void handle_mouse_event(const qel_mouse_event& e) override;
    void draw() override;
    // The resizer's drag steps move the corner within the limits.
    void on_child_changed(const qel_value_event& e) override;

    // The current size becomes the default and the current width the minimum.
    void store_default_size();
    // 0 with the scrollbar at the top, 1 at the bottom (default range).
    float get_scroll_offset();
    // Scissors to the panel's inside, left of the scrollbar strip (GL).
    bool begin_clip();
    void end_clip();
    // The clip box of begin_clip for the last recorded screen rectangle.
    qel_pixel_box clip_box() const;
    // Width of the scrollbar strip: 0.1 of the width, at most 15 pixels.
    float strip_width() const;
    // How much nearer than the panel's own matrix the owner draws the
    // contents: the panel lifts its body one step before recording its pick
    // box, so contents lifted only one step would tie with the body, and the
    // panel, drawn first, would take every click meant for them.
    static constexpr float contents_lift = 0.02f;

    void store_screen_rect() { saved_screen_rect = screen_rect; }
    // The main canvas calls this after every resize.
    static void store_all_screen_rects();

    qel_scrollbar& get_scrollbar() { return scrollbar; }
    qel_panelresizerpivot& get_resizer() { return resizer; }
    qel_rect get_saved_screen_rect() const { return saved_screen_rect; }
    double get_default_x2() const { return default_x2; }
    double get_default_y1() const { return default_y1; }

    bool show_scrollbar = true;
    bool lock_x = false;
    bool lock_y = false;
    double min_x2 = -1.0;

    // Every live panel, ordered by address; non-owning.
    static std::set<qel_panel*> all_panels;

private:
    qel_rect saved_screen_rect;
    qel_scrollbar scrollbar;
    qel_saved_scissor saved_scissor;  // the state begin_clip found
    qel_panelresizerpivot resizer;
    double default_x2 = -1.0;
    double default_y1 = -1.0;
};
