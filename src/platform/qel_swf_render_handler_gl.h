// The SWF kit's GL render handler, installed by the media manager. Main
// thread, GL current.
#pragma once
#include "platform/qel_swf_render_handler.h"

// Draws into the current GL framebuffer: the viewport, cleared to the
// background colour (alpha 1).
class qel_swf_render_handler_gl : public qel_swf_render_handler {
public:
    void begin_display(const qel_swf_rgb& background, int x, int y, int width, int height) override;
    void end_display() override;
};
