/*
 * Moves the current address into the scope on entry and back on exit, so scopes must end in
 * reverse order.
 */
#include "widgets/qel_osc_dispatch.h"

#include <utility>

namespace {
std::string current;  // main thread only
}

const std::string& qel_osc_dispatch_address()
{
    return current;
}

qel_osc_dispatch_scope::qel_osc_dispatch_scope(std::string address) : previous_(std::move(current))
{
    current = std::move(address);
}

qel_osc_dispatch_scope::~qel_osc_dispatch_scope()
{
    current = std::move(previous_);
}
