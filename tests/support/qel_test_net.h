// Ports for tests that open network sockets. Tests run side by side, so each
// test process talks on a loopback address of its own (127.0.0.N, N from 2 to
// 254, chosen by its process id) and takes ports the kernel hands out free on
// that address. A test that needs a fixed port or name takes a CTest resource
// lock instead (see tests/CMakeLists.txt).
#pragma once
#include <string>

struct qel_test_endpoint {
    std::string address;  // "127.0.0.N"
    int port = 0;         // 0 when no port could be had
};

// This process's loopback address.
std::string qel_test_loopback_address();

// A port free for UDP (udp true) or TCP on this process's loopback address at
// the time of the call; the caller binds it next.
qel_test_endpoint qel_test_free_port(bool udp = true);
