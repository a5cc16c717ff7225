// A playing instance of an SWF movie: the frame timeline, the viewport it is
// displayed in and the mouse state it was told.
//
// The timeline advances by elapsed time at the movie's frame rate; passing
// the last frame wraps to frame 0 and marks the movie as looped until it is
// restarted. A movie with a rate of 0 does not advance.
//
// Threads: one thread at a time (the media's drawing thread).
#pragma once
#include <memory>

class qel_swf_movie_definition;

class qel_swf_movie {
public:
    explicit qel_swf_movie(std::shared_ptr<const qel_swf_movie_definition> definition);

    void advance(double seconds);
    // Jumps to frame f (clamped to the movie's frames); the time carried
    // towards the next frame stays.
    void goto_frame(int frame);
    int current_frame() const { return frame_; }
    bool has_looped() const { return looped_; }
    // Back to frame 0, no time carried, not looped.
    void restart();

    void set_display_viewport(int x, int y, int width, int height);
    // Draws the current frame through the kit's render handler (nothing
    // without one).
    void display();

    // Pointer position in pixels of the viewport and buttons (1 pressed, 0
    // released). Our kit has no buttons to hit; it keeps the state.
    void notify_mouse_state(int x, int y, int buttons);
    int mouse_x() const { return mouse_x_; }
    int mouse_y() const { return mouse_y_; }
    int mouse_buttons() const { return mouse_buttons_; }

    const qel_swf_movie_definition& definition() const { return *definition_; }

private:
    std::shared_ptr<const qel_swf_movie_definition> definition_;
    int frame_ = 0;
    double carried_seconds_ = 0.0;
    bool looped_ = false;
    int view_x_ = 0, view_y_ = 0, view_width_ = 0, view_height_ = 0;
    int mouse_x_ = 0, mouse_y_ = 0, mouse_buttons_ = 0;
};
