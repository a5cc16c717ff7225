// The one generator panel (bottom left) with the status line.
// A top-level widget; main thread only.
#pragma once
#include "widgets/qel_widget.h"

class qel_linksunten : public qel_widget {
public:
    qel_linksunten() = default;
};
