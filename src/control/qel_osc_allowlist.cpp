/*
 * Turns a comma-separated list of IPv4 addresses and ranges into net and mask pairs once, at
 * construction, then tests addresses against them. The constructor passes each entry's address
 * part to parse_address, which yields host order, the order the masks and allows() work in. An
 * entry that fails at any step goes to bad_ and adds no range.
 */
#include "control/qel_osc_allowlist.h"

#include <arpa/inet.h>
#include <cstdlib>

namespace {
std::string trimmed(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return std::string();
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

constexpr uint32_t loopback_net = 0x7f000000u;
constexpr uint32_t loopback_mask = 0xff000000u;
}

bool qel_osc_allowlist::parse_address(const std::string& text, uint32_t& address)
{
    in_addr a{};
    // inet_pton takes only the full dotted quad, not "10.1" or octal forms.
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    address = ntohl(a.s_addr);
    return true;
}

std::string qel_osc_allowlist::dotted(uint32_t address)
{
    in_addr a{};
    a.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

qel_osc_allowlist::qel_osc_allowlist(const std::string& text)
{
    size_t start = 0;
    // After the last item start is size + 1, which ends the loop; a trailing comma gives one more,
    // empty item, which is skipped.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        const std::string item = trimmed(text.substr(start, comma - start));
        start = comma + 1;
        if (item.empty())
            continue;
        std::string addr = item;
        int bits = 32;
        const size_t slash = item.find('/');
        if (slash != std::string::npos) {
            addr = item.substr(0, slash);
            const std::string b = item.substr(slash + 1);
            char* end = nullptr;
            const long n = std::strtol(b.c_str(), &end, 10);
            if (b.empty() || *end != '\0' || n < 0 || n > 32) {
                bad_.push_back(item);
                continue;
            }
            bits = static_cast<int>(n);
        }
        uint32_t a = 0;
        if (!parse_address(addr, a)) {
            bad_.push_back(item);
            continue;
        }
        const uint32_t mask = bits == 0 ? 0u : ~0u << (32 - bits);
        ranges_.push_back({a & mask, mask});
    }
}

bool qel_osc_allowlist::allows(uint32_t address) const
{
    // This also covers a list whose entries were all bad: it falls back to loopback.
    if (ranges_.empty())
        return (address & loopback_mask) == loopback_net;
    for (const range& r : ranges_)
        if ((address & r.mask) == r.net)
            return true;
    return false;
}
