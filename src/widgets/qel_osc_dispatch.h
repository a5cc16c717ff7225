// The address of the OSC message being handed to a widget, for widgets that
// answer with it. The OSC controller wraps each delivery in a
// qel_osc_dispatch_scope; outside one the address is empty. Main thread only.
#pragma once
#include <string>

// Empty while no message is being delivered.
const std::string& qel_osc_dispatch_address();

// Names the address for as long as it lives; scopes nest.
class qel_osc_dispatch_scope {
public:
    explicit qel_osc_dispatch_scope(std::string address);
    ~qel_osc_dispatch_scope();
    qel_osc_dispatch_scope(const qel_osc_dispatch_scope&) = delete;
    qel_osc_dispatch_scope& operator=(const qel_osc_dispatch_scope&) = delete;

private:
    std::string previous_;
};
