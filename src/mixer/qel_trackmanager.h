// The one track manager: the tracks and their layer and wipe modes.
// A top-level widget; main thread only.
#pragma once
#include "widgets/qel_widget.h"

class qel_trackmanager : public qel_widget {
public:
    qel_trackmanager() = default;
};
