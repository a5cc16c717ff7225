#include "support/qel_test_net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

std::string qel_test_loopback_address()
{
    // 127.0.0.1 is left to the program's own defaults and to other tools.
    return "127.0.0." + std::to_string(2 + getpid() % 253);
}

qel_test_endpoint qel_test_free_port(bool udp)
{
    qel_test_endpoint e{qel_test_loopback_address(), 0};
    const int fd = socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (fd < 0)
        return e;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = 0;  // the kernel picks a free one
    inet_pton(AF_INET, e.address.c_str(), &a.sin_addr);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        e.port = ntohs(a.sin_port);
    close(fd);
    return e;
}
