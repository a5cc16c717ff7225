// Which machines may control this one over OSC: a list of IPv4 addresses and
// CIDR ranges ("10.0.0.7, 192.168.1.0/24"). An empty list allows this machine
// only (the loopback range 127.0.0.0/8). Entries that do not read as an
// address or a range are left out, so a typo narrows the list instead of
// opening it; they are kept for a report.
//
// A plain value; whoever holds one uses it on one thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class qel_osc_allowlist {
public:
    qel_osc_allowlist() = default;
    explicit qel_osc_allowlist(const std::string& text);

    // address in host byte order.
    bool allows(uint32_t address) const;
    // The entries left out, as written (trimmed), in order.
    const std::vector<std::string>& bad_entries() const { return bad_; }
    // The text as read ("a.b.c.d" of a host-order address).
    static std::string dotted(uint32_t address);
    // Parses "a.b.c.d" into a host-order address; false when it is not one.
    static bool parse_address(const std::string& text, uint32_t& address);

private:
    struct range {
        uint32_t net = 0;
        uint32_t mask = 0;
    };
    std::vector<range> ranges_;
    std::vector<std::string> bad_;
};
