#include "control/qel_osc_sockets.h"

#include "core/qel_globals.h"

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/log.h>

qel_osc_sockets::~qel_osc_sockets()
{
    for (const auto& entry : sockets_)
        ::close(entry.second);
}

std::string qel_osc_sockets::address_part(const std::string& text)
{
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return std::string();
    const size_t end = text.find_first_of(" \t(", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool qel_osc_sockets::send(const std::string& bytes, const std::string& address_text, int port, bool broadcast)
{
    const std::string host = address_part(address_text);
    uint32_t address = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto known = resolved_.find(host);
        if (known != resolved_.end()) {
            address = known->second;
        } else {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_DGRAM;
            addrinfo* found = nullptr;
            if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
                // Once per text: the endpoint is read at every send.
                if (unresolved_.insert(address_text).second)
                    wxLogMessage("OSC: cannot send to \"%s\": the address does not resolve", address_text.c_str());
                return false;
            }
            address = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
            ::freeaddrinfo(found);
            resolved_[host] = address;
        }
    }
    return send_to(bytes, address, port, broadcast);
}

bool qel_osc_sockets::send_to(const std::string& bytes, uint32_t address, int port, bool broadcast)
{
    if (qel_shutting_down || bytes.empty() || port <= 0 || port > 65535)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const int fd = socket_for(address, port, broadcast);
    if (fd < 0)
        return false;
    // Errors (nobody listening, a full buffer) are not retried: the next
    // frame sends fresh values anyway.
    return ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

int qel_osc_sockets::socket_for(uint32_t address, int port, bool broadcast)
{
    const auto key = std::make_pair(address, port);
    auto it = sockets_.find(key);
    if (it != sockets_.end())
        return it->second;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (broadcast) {
        // A subnet broadcast address needs the permission; a single
        // machine's address does not mind it.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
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
