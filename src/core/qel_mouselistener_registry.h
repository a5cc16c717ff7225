// Receivers of every raw mouse event of the main canvas: a reference-counted
// singleton. Main thread for dispatch; any thread may acquire and release.
#pragma once
#include "core/qel_singleton.h"

class qel_mouselistener_registry : public qel_singleton<qel_mouselistener_registry> {
    friend class qel_singleton<qel_mouselistener_registry>;
    qel_mouselistener_registry() = default;
    ~qel_mouselistener_registry() = default;
};
