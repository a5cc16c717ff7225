// The other process of the video and Jitter bridge tests: the program
// tests/probe/qel_bridge_peer.cpp, started by a test and driven by command
// lines on its stdin, one answer line each ("ok" or "error ...").
//
// Its commands: create NAME BYTES | attach NAME | header CHANNELS W H
// [HEADER_BYTES [TOTAL]] | put32 OFFSET VALUE | frame OFFSET SEED (under
// the semaphore) | write OFFSET SEED (without it) | wait | post | quit.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// Byte i of frame `seed` as the peer writes it (i counted from the start of
// the frame).
inline uint8_t qel_peer_pattern(size_t i, int seed)
{
    return static_cast<uint8_t>((i * 7 + static_cast<size_t>(seed) * 13 + (i >> 9) * 3) & 0xFF);
}

inline std::vector<uint8_t> qel_peer_frame(size_t bytes, int seed)
{
    std::vector<uint8_t> f(bytes);
    for (size_t i = 0; i < bytes; ++i)
        f[i] = qel_peer_pattern(i, seed);
    return f;
}

class qel_bridge_peer {
public:
    // Starts the peer program (built beside the test programs).
    qel_bridge_peer();
    // Ends it (quit, then SIGKILL if it does not).
    ~qel_bridge_peer();
    qel_bridge_peer(const qel_bridge_peer&) = delete;
    qel_bridge_peer& operator=(const qel_bridge_peer&) = delete;

    // Sends one command; its answer line, "" when the peer is gone (waits at
    // most 10 s).
    std::string send(const std::string& command);
    // Kills the peer at once, whatever it holds.
    void kill();
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int to_peer_ = -1, from_peer_ = -1;
};

// Removes /tmp/NAME and the semaphore NAME, whoever made them.
void qel_remove_bridge_area(const std::string& name);
