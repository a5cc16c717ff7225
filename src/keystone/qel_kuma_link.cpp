// The KUMA server link over a non-blocking POSIX socket.
#include "keystone/qel_kuma_link.h"

#include "core/qel_configstore.h"
#include "core/qel_remote_log.h"
#include "widgets/qel_widget_hooks.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

std::string qel_kuma_greeting_text(const unsigned char greeting[6])
{
    auto value = [&](int i) {
        return static_cast<int>(static_cast<int16_t>(static_cast<uint16_t>((greeting[i] << 8) | greeting[i + 1])));
    };
    char text[96];
    std::snprintf(text, sizeof text, "Connected to KUMA Server V%i Matrix %ix%i ", value(0), value(2), value(4));
    return text;
}

qel_kuma_link::~qel_kuma_link()
{
    close();
}

void qel_kuma_link::read_config()
{
    qel_configref config;
    port_ = config->get_int(qel_kuma_settings::path, qel_kuma_settings::port_key, qel_kuma_settings::port_default);
    host_ = config->get_string(qel_kuma_settings::path, qel_kuma_settings::host_key, qel_kuma_settings::host_default);
}

void qel_kuma_link::set_server(const std::string& host, int port)
{
    host_ = host;
    port_ = port;
}

void qel_kuma_link::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    connecting_ = false;
    have_ = 0;
}

void qel_kuma_link::connect()
{
    close();
    if (port_ < 1 || port_ > 65535)
        return;
    // IPv4, as the server address always was. "localhost" and dotted
    // addresses resolve from the hosts file without a wait.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port_);
    if (getaddrinfo(host_.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        return;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        const int r = ::connect(fd, found->ai_addr, found->ai_addrlen);
        if (r == 0 || errno == EINPROGRESS) {
            fd_ = fd;
            connecting_ = r != 0;
        } else {
            ::close(fd);
        }
    }
    freeaddrinfo(found);
}

void qel_kuma_link::lost()
{
    // The server's doing, not the operator's: the remote log, so a server
    // that keeps closing can neither raise boxes nor use up the run's
    // reports.
    if (have_ > 0)
        qel_log_remote("KUMA short greeting",
                       "qel_keystone2grabber_kuma: socket read error, did not receive enough info");
    else
        qel_log_remote("KUMA connection lost", "No connection to server " + host_ + ":" + std::to_string(port_));
    close();
}

void qel_kuma_link::poll()
{
    if (fd_ < 0)
        return;
    if (connecting_) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 0) <= 0)
            return;
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            // Refused or unreachable: closed, as a connection that never came.
            close();
            return;
        }
        connecting_ = false;
    }
    // Only what the greeting still lacks is read, and a few greetings a
    // frame at most: a server that never stops sending cannot hold the
    // frame.
    for (int reads = 0; reads < 16; ++reads) {
        const ssize_t n = ::recv(fd_, greeting_ + have_, sizeof greeting_ - have_, 0);
        if (n > 0) {
            have_ += static_cast<size_t>(n);
            if (have_ == sizeof greeting_) {
                have_ = 0;
                if (const auto& show = qel_toolkit_hooks().show_status)
                    show(qel_kuma_greeting_text(greeting_));
            }
            continue;
        }
        if (n == 0) {
            lost();
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            lost();
        return;
    }
}
