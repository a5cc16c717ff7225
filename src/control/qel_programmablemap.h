// The on-screen controller map.
// A top-level widget; main thread only.
#pragma once
#include "widgets/qel_widget.h"

class qel_programmablemap : public qel_widget {
public:
    qel_programmablemap() = default;
};
