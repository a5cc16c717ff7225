// The process-wide frame memory pool: a reference-counted singleton. Start-up
// keeps one reference until shutdown; the last release frees every block.
#pragma once
#include "core/qel_singleton.h"

class qel_memorypool : public qel_singleton<qel_memorypool> {
    friend class qel_singleton<qel_memorypool>;
    qel_memorypool() = default;
    ~qel_memorypool() = default;
};
