#include "control/qel_osc_receiver.h"

#include "core/qel_error.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
// How long one read waits before the loop looks at the stop flag.
constexpr int read_timeout_ms = 100;
}

qel_osc_receiver::qel_osc_receiver(int32_t address, int port, sink on_packet)
    : address_(address), port_(port), sink_(std::move(on_packet))
{
    thread_ = std::thread([this] { run(); });
}

qel_osc_receiver::~qel_osc_receiver()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void qel_osc_receiver::set_state(int state)
{
    state_ = state;
}

bool qel_osc_receiver::bound()
{
    // The bind happens at the top of the thread; it does not take long.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (state_ == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return state_ == 1;
}

int qel_osc_receiver::bound_port()
{
    return bound() ? bound_port_.load() : 0;
}

void qel_osc_receiver::run()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // -1 (all bits set) stands for any local address, not the broadcast one.
    local.sin_addr.s_addr = htonl(address_ == -1 ? INADDR_ANY : static_cast<uint32_t>(address_));
    local.sin_port = htons(static_cast<uint16_t>(port_ == -1 ? 0 : port_));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        const std::string why = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        qel_report_error("OSC init error: " + why + " (Port already in use?)");
        set_state(-1);
        return;
    }
    timeval timeout{};
    timeout.tv_usec = read_timeout_ms * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in got{};
    socklen_t got_len = sizeof got;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&got), &got_len) == 0)
        bound_port_ = ntohs(got.sin_port);
    set_state(1);

    std::vector<char> buffer(max_datagram_bytes);
    while (!stop_) {
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        const ssize_t n =
            ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_len);
        if (n < 0)
            continue;  // the timeout, or a signal: look at the stop flag
        try {
            if (sink_)
                sink_(buffer.data(), static_cast<size_t>(n), ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
        } catch (...) {
            // One datagram is lost; the loop goes on.
        }
    }
    ::close(fd);
}
