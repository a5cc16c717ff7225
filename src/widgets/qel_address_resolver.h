// Resolves "/qel/" addresses to widgets: a stateless reference-counted
// singleton.
#pragma once
#include "core/qel_singleton.h"

class qel_address_resolver : public qel_singleton<qel_address_resolver> {
    friend class qel_singleton<qel_address_resolver>;
    qel_address_resolver() = default;
    ~qel_address_resolver() = default;
};
