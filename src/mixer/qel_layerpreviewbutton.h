// One slot's preview in the layer manager: a textured button with its own
// type id, so that a preview released over another is recognised as a drop
// on a layer slot. Main thread only; the layer manager owns its eight.
#pragma once
#include "widgets/qel_texturedbutton.h"
#include "widgets/qel_widget_types.h"

class qel_layerpreviewbutton : public qel_texturedbutton {
public:
    qel_layerpreviewbutton() = default;
    ~qel_layerpreviewbutton() override = default;
    int get_type() override { return qel_type_layerpreviewbutton; }
};
