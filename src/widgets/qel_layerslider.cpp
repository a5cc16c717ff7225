#include "widgets/qel_layerslider.h"

#include "widgets/qel_widget_types.h"

namespace {
// Set while a track copies a value to the chained layers, so the copies do
// not propagate again.
bool propagating = false;

class propagation_scope {
public:
    propagation_scope() { propagating = true; }
    ~propagation_scope() { propagating = false; }
};
}

void qel_layerslider::set_value(float v)
{
    qel_slider::set_value(v);
    if (propagating || !track)
        return;
    if (auto* chain = dynamic_cast<qel_slider_chain*>(track.raw())) {
        propagation_scope scope;
        chain->propagate_chained_value(*this);
    }
}

void qel_layerslider::set_receiver(const qel_ptr<qel_widget>& r, int id)
{
    layer = (r && r->get_type() == qel_type_layer) ? r : qel_ptr<qel_widget>();
    qel_widget::set_receiver(r, id);
}
