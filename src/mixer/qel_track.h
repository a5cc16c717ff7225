// One track: eight layer slots composited into one picture. Main thread only.
//
// The least the layers need until the mixer pipeline is built: the fader
// value (the widget value) and the chained set.
#pragma once
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <set>

class qel_layer;

class qel_track : public qel_widget {
public:
    int get_type() override { return qel_type_track; }
    // Puts the layer into the chained set (true) or takes it out.
    void set_chained(qel_layer* layer, bool chained);
    bool is_chained(qel_layer* layer) const { return chained_.count(layer) != 0; }

private:
    std::set<qel_layer*> chained_;
};
