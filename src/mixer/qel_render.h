// The one render output: combines the tracks into the output picture.
// A top-level widget; main thread only.
#pragma once
#include "widgets/qel_widget.h"

class qel_render : public qel_widget {
public:
    qel_render() = default;
};
