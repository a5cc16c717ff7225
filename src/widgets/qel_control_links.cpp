#include "widgets/qel_control_links.h"

#include "core/qel_globals.h"
#include "core/qel_log.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

qel_link_maker qel_facet_linker;
qel_link_maker qel_route_linker;

qel_widget* qel_other_drop_target(qel_widget* self)
{
    qel_widget* target = g_widgetreg ? g_widgetreg->drop_target.raw() : nullptr;
    return target != self ? target : nullptr;
}

namespace {
void link(const qel_link_maker& maker, const char* feature, qel_widget* target, qel_widget* control)
{
    qel_ptr<qel_widget> t(target);
    qel_ptr<qel_widget> c(control);
    if (maker)
        maker(t, c);
    else
        qel_log_not_built(feature);
}
}  // namespace

void qel_link_to_facet(qel_widget* facet, qel_widget* control)
{
    link(qel_facet_linker, "controller map links", facet, control);
}

void qel_link_by_route(qel_widget* target, qel_widget* control)
{
    qel_ptr<qel_widget> t(target);
    qel_ptr<qel_widget> c(control);
    const size_t routes_before = control->outgoing_route_count();
    if (qel_route_linker)
        qel_route_linker(t, c);
    else
        control->connect_to(t);
    // A route's label box (its formula, its editor and its buttons) is drawn
    // only while one of its ends is selected, and only a double-click on an
    // end's own bar selects it: a route just made by hand would stay out of
    // sight. Its source is selected, so the box shows at once; the box's
    // minimize button hides it again.
    if (c && c->outgoing_route_count() > routes_before)
        c->set_selected(true);
}
