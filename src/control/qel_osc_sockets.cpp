#include "control/qel_osc_sockets.h"

#include "core/qel_globals.h"

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <wx/log.h>

namespace {
using steady = std::chrono::steady_clock;

bool system_lookup(const std::string& host, uint32_t& address, bool numeric_only)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    if (numeric_only)
        hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    address = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return true;
}
}

struct qel_osc_sockets::host_table {
    struct entry {
        lookup_result state = lookup_result::waiting;
        uint32_t address = 0;
        steady::time_point when{};  // when the answer came
        bool reported = false;      // a failure was said
    };
    std::mutex mutex;  // guards everything below; never held during a lookup
    std::map<std::string, entry> hosts;
    size_t running = 0;
    lookup_fn lookup;
};

qel_osc_sockets::qel_osc_sockets() : hosts_(std::make_shared<host_table>())
{
    hosts_->lookup = [](const std::string& host, uint32_t& address) { return system_lookup(host, address, false); };
}

qel_osc_sockets::~qel_osc_sockets()
{
    // Lookup threads keep the host table alive on their own and end when
    // their lookup does; nobody waits for them.
    for (const auto& entry : sockets_)
        ::close(entry.second);
}

void qel_osc_sockets::set_lookup(lookup_fn lookup)
{
    std::lock_guard<std::mutex> lock(hosts_->mutex);
    hosts_->lookup = std::move(lookup);
}

std::string qel_osc_sockets::address_part(const std::string& text)
{
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return std::string();
    const size_t end = text.find_first_of(" \t(", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

qel_osc_sockets::lookup_result qel_osc_sockets::address_of(const std::string& host, uint32_t& address)
{
    // A dotted address is read at once; only names go to the resolver.
    if (system_lookup(host, address, true))
        return lookup_result::known;

    const std::shared_ptr<host_table> table = hosts_;
    std::lock_guard<std::mutex> lock(table->mutex);
    const auto now = steady::now();
    auto it = table->hosts.find(host);
    if (it != table->hosts.end()) {
        host_table::entry& e = it->second;
        if (e.state == lookup_result::known) {
            address = e.address;
            return lookup_result::known;
        }
        if (e.state == lookup_result::waiting || now - e.when < failed_lookup_retry)
            return e.state;
    }
    if (table->running >= max_lookups_at_once)
        return it != table->hosts.end() ? it->second.state : lookup_result::waiting;
    if (it == table->hosts.end()) {
        if (table->hosts.size() >= max_known_hosts) {
            // Names that are not being looked up are forgotten; they are
            // looked up again when used.
            for (auto k = table->hosts.begin(); k != table->hosts.end();)
                k = k->second.state != lookup_result::waiting ? table->hosts.erase(k) : std::next(k);
            if (table->hosts.size() >= max_known_hosts)
                return lookup_result::waiting;
        }
        it = table->hosts.emplace(host, host_table::entry{}).first;
    }
    it->second.state = lookup_result::waiting;
    ++table->running;
    lookup_fn lookup = table->lookup;
    try {
        std::thread([table, host, lookup] {
            uint32_t found = 0;
            bool ok = false;
            try {
                ok = lookup && lookup(host, found);
            } catch (...) {
                ok = false;
            }
            std::lock_guard<std::mutex> done(table->mutex);
            --table->running;
            auto e = table->hosts.find(host);
            if (e == table->hosts.end())
                return;
            e->second.state = ok ? lookup_result::known : lookup_result::failed;
            e->second.address = found;
            e->second.when = steady::now();
        }).detach();
    } catch (const std::system_error&) {
        // No thread now: the next send tries again.
        --table->running;
        table->hosts.erase(it);
    }
    return lookup_result::waiting;
}

bool qel_osc_sockets::send(const std::string& bytes, const std::string& address_text, int port)
{
    const std::string host = address_part(address_text);
    uint32_t address = 0;
    const lookup_result found = host.empty() ? lookup_result::failed : address_of(host, address);
    if (found == lookup_result::waiting)
        return false;
    if (found == lookup_result::failed) {
        // Once per text: the endpoint is read at every send.
        bool say = false;
        {
            std::lock_guard<std::mutex> lock(hosts_->mutex);
            const std::string key = host.empty() ? "\n" + address_text : host;
            auto e = hosts_->hosts.find(key);
            if (e == hosts_->hosts.end() && hosts_->hosts.size() < max_known_hosts) {
                e = hosts_->hosts.emplace(key, host_table::entry{}).first;
                e->second.state = lookup_result::failed;
                e->second.when = steady::now();
            }
            if (e != hosts_->hosts.end()) {
                say = !e->second.reported;
                e->second.reported = true;
            }
        }
        if (say)
            wxLogMessage("OSC: cannot send to \"%s\": the address does not resolve", address_text.c_str());
        return false;
    }
    return send_to(bytes, address, port);
}

bool qel_osc_sockets::send_to(const std::string& bytes, uint32_t address, int port)
{
    if (qel_shutting_down || bytes.empty() || port <= 0 || port > 65535)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const int fd = socket_for(address, port);
    if (fd < 0)
        return false;
    // Errors (nobody listening, a full buffer) are not retried: the next
    // frame sends fresh values anyway.
    return ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

int qel_osc_sockets::socket_for(uint32_t address, int port)
{
    const auto key = std::make_pair(address, port);
    auto it = sockets_.find(key);
    if (it != sockets_.end())
        return it->second;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Any endpoint may be a subnet's broadcast address (the dialogs offer
    // one for every kind of sending); a single machine's address does not
    // mind the permission.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;  // nothing kept: the next send tries again
    }
    sockets_[key] = fd;
    return fd;
}
