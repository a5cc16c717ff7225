// The one tabbed editor panel: preload bank, playlist, keystone stage.
// A top-level widget; main thread only.
#pragma once
#include "widgets/qel_widget.h"

class qel_editor : public qel_widget {
public:
    qel_editor() = default;
};
