// OSC peers for whole-program tests: liblo's oscdump as a receiver whose
// lines the test reads, liblo's oscsend, and a python3 sender
// (support/qel_osc_peer.py) for another source address, bundles and blobs.
// Every wait has a timeout; every tool runs under one.
#pragma once
#include "support/qel_test_fs.h"

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// A UDP port free on every local address at the time of the call (what
// oscdump and a program that binds "any address" need); 0 when none.
int qel_test_free_udp_port_any();

// One line of oscdump: "STAMP /address TYPES ARG...". Strings come without
// their quotes; a blob is kept as oscdump prints it ("[3b 0x61 00 0xff]").
struct qel_osc_dumped {
    std::string address, types;
    std::vector<std::string> args;
    std::string line;
    // The argument as a number (0 when it is none).
    double number(size_t i) const;
};

// The bytes of a blob argument as oscdump prints it.
std::string qel_oscdump_blob_bytes(const std::string& arg);

// oscdump listening on a port (every local address), its output kept in a
// file. The constructor waits until it answers a probe message.
class qel_oscdump {
public:
    using ms = std::chrono::milliseconds;
    using predicate = std::function<bool(const std::vector<qel_osc_dumped>&)>;

    explicit qel_oscdump(int port);
    ~qel_oscdump();  // stops it
    qel_oscdump(const qel_oscdump&) = delete;
    qel_oscdump& operator=(const qel_oscdump&) = delete;

    int port() const { return port_; }
    // Whether it answered the probe.
    bool ready() const { return ready_; }
    // Every message it printed so far (the probe left out).
    std::vector<qel_osc_dumped> messages() const;
    // Only those to an address.
    std::vector<qel_osc_dumped> messages_to(const std::string& address) const;
    // Polls the messages until the predicate holds or the timeout passes.
    bool wait_for(const predicate& holds, ms timeout) const;
    // The raw text it printed (for failure messages).
    std::string text() const;

private:
    int port_;
    qel_temp_dir dir_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Runs a program (argv[0] is its path) to its end with stdout and stderr to
// out; false when it failed or outlived the timeout (then it is killed).
bool qel_run_tool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout, std::string* out = nullptr);

// oscsend HOST PORT ADDRESS [TYPES VALUE...]: one message from 127.0.0.1 on
// loopback.
bool qel_oscsend(const std::string& host, int port, const std::string& address, const std::string& types = "",
                 const std::vector<std::string>& values = {});

// The python3 peer: packets (JSON, see qel_osc_peer.py) sent in order from
// a socket bound to `bind` to to:port.
bool qel_osc_peer_send(const std::string& bind, const std::string& to, int port,
                       const std::vector<std::string>& packets);
