#include "core/qel_mouselistener_registry.h"

#include <vector>
#include <wx/event.h>

void qel_mouselistener_registry::add(int key, receiver* r)
{
    receivers_[key].insert(r);
}

void qel_mouselistener_registry::remove(int key, receiver* r)
{
    auto it = receivers_.find(key);
    if (it != receivers_.end())
        it->second.erase(r);
}

void qel_mouselistener_registry::dispatch(const wxMouseEvent& event)
{
    // A receiver may close (and delete) itself or another one from on_event:
    // walk a copy, and skip a receiver that left the live set meanwhile.
    const std::vector<receiver*> walk(receivers_[0].begin(), receivers_[0].end());
    for (receiver* r : walk) {
        if (receivers_[0].count(r) == 0)
            continue;
        wxMouseEvent copy(event);
        r->on_event(copy);
    }
}
