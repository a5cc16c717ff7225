// The on-screen controller map.
// A top-level widget; main thread only. It is not laid out with the panels
// and, until external control is built, draws nothing.
#pragma once
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

class qel_programmablemap : public qel_widget {
public:
    qel_programmablemap() = default;
    int get_type() override { return qel_type_programmablemap; }
    void draw() override {}
};
