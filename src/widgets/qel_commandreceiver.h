// An invisible widget that only receives values and commands (OSC, IO maps,
// routes, program code) and passes them on to its receiver through the
// widget base's OSC handling. It draws nothing and records no pick box, so
// the mouse never hits it. Main thread only; owned by whoever created it,
// usually as a member of the widget it serves.
#pragma once
#include "widgets/qel_widget.h"

class qel_commandreceiver : public qel_widget {
public:
    qel_commandreceiver() = default;
    int get_type() override;
    void draw() override {}
};
