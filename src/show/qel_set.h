// The one set of patches. A top-level widget; main thread only.
#pragma once
#include "widgets/qel_widget.h"

class qel_set : public qel_widget {
public:
    explicit qel_set(int flag);
    // Start-up: loads the last set or the configured default set.
    void load_default_set();
    // Shutdown: keeps the set as ".lastset.qes" when so configured.
    void save_last_set();
};
