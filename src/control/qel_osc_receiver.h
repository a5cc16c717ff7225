// The OSC receive thread: one UDP socket bound to the configured endpoint,
// read in a loop of its own; every datagram (up to 65,536 bytes, so patch
// blobs of any size that fits in UDP arrive whole) goes with its sender to
// the sink. The thread does no parsing.
//
// Threads: created and deleted on the main thread; the sink runs on the
// receive thread. The destructor stops the loop (the socket read wakes up
// at least every 100 ms to look) and joins the thread.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class qel_osc_receiver {
public:
    // (bytes, size, sender IPv4 address in host order, sender port)
    using sink = std::function<void(const char* bytes, size_t size, uint32_t address, int port)>;
    static constexpr size_t max_datagram_bytes = 65536;

    // address: local IPv4 address in host order, -1 (all bits) for any;
    // port: -1 for any. A failure to bind is reported and leaves the thread
    // ended; the object stays usable (bound() says false).
    qel_osc_receiver(int32_t address, int port, sink on_packet);
    ~qel_osc_receiver();
    qel_osc_receiver(const qel_osc_receiver&) = delete;
    qel_osc_receiver& operator=(const qel_osc_receiver&) = delete;

    // Whether the socket was bound; waits for the thread's attempt.
    bool bound();
    // The local address the socket was asked to bind (host order), -1 for any.
    int32_t bind_address() const { return address_; }
    // The port the socket holds (the kernel's choice for -1); 0 when unbound.
    int bound_port();

private:
    void run();
    void set_state(int state);

    const int32_t address_;
    const int port_;
    sink sink_;
    std::atomic<bool> stop_{false};
    // 0 while binding, 1 bound, -1 failed; with the bound port.
    std::atomic<int> state_{0};
    std::atomic<int> bound_port_{0};
    std::thread thread_;
};
