// The one layer manager: the layer stacks of the tracks.
// A top-level widget; main thread only.
#pragma once
#include "widgets/qel_widget.h"

class qel_layermanager : public qel_widget {
public:
    qel_layermanager() = default;
};
