// A button whose owner draws it on demand with a picture face: the owner
// binds whatever texture (and texture matrix) it wants shown and calls
// draw_textured. Drawn through the widget table it shows nothing and records
// no pick box, so a textured button its owner skipped in a frame cannot be
// clicked. Everything else (mouse, reports, being dragged or dropped on) is
// the button's. Main thread only; owned by whoever draws it.
#pragma once
#include "widgets/qel_button.h"

class qel_texturedbutton : public qel_button {
public:
    qel_texturedbutton() = default;
    ~qel_texturedbutton() override = default;
    void draw() override {}
};
