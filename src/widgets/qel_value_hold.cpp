/*
 * Decides whether a widget's value must be left alone, from values noted during a load and from
 * the routes around it. Scopes count open loads; notes collect in one shared set, emptied when the
 * count returns to zero.
 */
#include "widgets/qel_value_hold.h"

#include "widgets/qel_route.h"
#include "widgets/qel_widget.h"

#include <unordered_set>

namespace {
int open_loads = 0;
// The pointers are only compared, never followed, so an entry does not keep its widget alive.
std::unordered_set<const qel_widget*>& stored()
{
    static std::unordered_set<const qel_widget*> widgets;
    return widgets;
}

bool written_by_a_route(const qel_widget* w)
{
    for (size_t i = 0; i < w->incoming_route_count(); ++i) {
        const qel_ptr<qel_route> route = w->get_incoming_route(static_cast<unsigned>(i));
        if (route && !route->is_paused() && route->get_source() && route->get_target().raw() == w)
            return true;
    }
    return false;
}
}  // namespace

bool qel_value_stands(const qel_widget* w)
{
    if (!w)
        return false;
    if (open_loads > 0 && stored().count(w) > 0)
        return true;
    return written_by_a_route(w) || qel_route_push_reaches_back(w);
}

qel_stored_values_scope::qel_stored_values_scope()
{
    ++open_loads;
}

qel_stored_values_scope::~qel_stored_values_scope()
{
    if (--open_loads == 0)
        stored().clear();
}

void qel_note_stored_value(const qel_widget* w)
{
    if (open_loads > 0 && w)
        stored().insert(w);
}
