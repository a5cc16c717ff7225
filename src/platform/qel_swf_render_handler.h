// How the SWF kit draws a movie's frame. A movie's display asks the installed
// handler to begin the frame with the movie's background colour in its
// viewport, draws what it can, and ends the frame. Our kit draws no shapes,
// so a frame is its background alone.
//
// Threads: the thread that displays movies (the main thread, GL current for
// the GL handler).
#pragma once
#include <cstdint>

struct qel_swf_rgb {
    uint8_t r = 255, g = 255, b = 255;  // a movie without a colour shows white
};

class qel_swf_render_handler {
public:
    virtual ~qel_swf_render_handler() = default;
    // Viewport in pixels of the current render target, origin bottom left.
    virtual void begin_display(const qel_swf_rgb& background, int x, int y, int width, int height) = 0;
    virtual void end_display() = 0;
};
