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
    for (receiver* r : receivers_[0]) {
        wxMouseEvent copy(event);
        r->on_event(copy);
    }
}
