// What a control does when it is released over another widget: a button or
// fader dropped on a controller-map facet is mapped to that facet's key, a
// fader dropped with Shift on another fader drives it through a route. The
// controller map installs the facet maker; until then a facet link is logged
// as not built. Main thread only.
#pragma once
#include "core/qel_modifier_keys.h"  // qel_shift_held, qel_ctrl_held
#include "widgets/qel_ptr.h"

#include <functional>

class qel_widget;

// (target, control): the facet or fader dropped on, and the control dropped.
using qel_link_maker = std::function<void(const qel_ptr<qel_widget>& target, const qel_ptr<qel_widget>& control)>;

// Set by the controller map: maps the facet's key to the control.
extern qel_link_maker qel_facet_linker;
// A replacement for the route from the control to the target fader
// (qel_widget::connect_to), for tests; empty means connect_to.
extern qel_link_maker qel_route_linker;

// The registry's drop target (the widget under the pointer) when it is
// another widget than self; null otherwise.
qel_widget* qel_other_drop_target(qel_widget* self);
// Registered pointers to both first, so an unregistered widget throws "No
// strong pointer yet" before anything is linked.
void qel_link_to_facet(qel_widget* facet, qel_widget* control);
void qel_link_by_route(qel_widget* target, qel_widget* control);
