// OSC peers for whole-program tests: liblo's oscdump as a receiver whose
// lines the test reads, liblo's oscsend, and a python3 sender
// (support/qel_osc_peer.py) for another source address, bundles and blobs.
// Every wait has a timeout; every tool runs under one.
#pragma once
#include "support/qel_test_fs.h"
#include "support/qel_test_program.h"

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// A UDP port free on every local address at the time of the call (what
// oscdump and a program that binds "any address" need); 0 when none.
int qel_test_free_udp_port_any();

// The ports of one program test's OSC, each free on every local address.
struct qel_test_osc_ports {
    int receive = qel_test_free_udp_port_any();
    int send = qel_test_free_udp_port_any();
    int reply = qel_test_free_udp_port_any();
    bool ok() const { return receive > 0 && send > 0 && reply > 0; }
};

// Settings for a program that receives OSC on 127.0.0.1 at ports.receive,
// added to base: every address it could send to (mirror, replies, the
// broadcast endpoint) is 127.0.0.1 as well, at the test's own ports;
// mirroring (send) and replies (reply) are switched on only when asked.
std::vector<qel_test_program::setting> qel_test_osc_settings(
    const qel_test_osc_ports& ports, bool send, bool reply,
    std::vector<qel_test_program::setting> base = qel_test_program::quiet_settings());

// One message as a receiver printed it. From oscdump ("STAMP /address
// TYPES ARG..."): strings without their quotes, a blob as oscdump prints it
// ("[3b 0x61 00 0xff]", or only its size when large). From qel_osc_listener:
// strings and blobs as their bytes, and the bundle depth.
struct qel_osc_dumped {
    std::string address, types;
    std::vector<std::string> args;
    std::string line;
    int depth = 0;
    // The argument as a number (0 when it is none).
    double number(size_t i) const;
};

// The bytes of a blob argument as oscdump prints it.
std::string qel_oscdump_blob_bytes(const std::string& arg);

// A tool run in the background with its output kept in a file; killed with
// the object.
class qel_test_tool_capture {
public:
    explicit qel_test_tool_capture(const std::vector<std::string>& argv);
    ~qel_test_tool_capture();
    qel_test_tool_capture(const qel_test_tool_capture&) = delete;
    qel_test_tool_capture& operator=(const qel_test_tool_capture&) = delete;
    bool started() const { return pid_ > 0; }
    std::string text() const;

private:
    qel_temp_dir dir_;
    pid_t pid_ = -1;
};

// oscdump listening on a port (every local address), its output kept in a
// file. The constructor waits until it answers a probe message. Blobs
// larger than a few bytes show only their size: use qel_osc_listener.
class qel_oscdump {
public:
    using ms = std::chrono::milliseconds;
    using predicate = std::function<bool(const std::vector<qel_osc_dumped>&)>;

    explicit qel_oscdump(int port);  // stopped with the object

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
    qel_test_tool_capture tool_;
    bool ready_ = false;
};

// The python3 peer listening on a port (every local address) for a while:
// every datagram parsed on its own, bundles with their depth, blobs whole.
class qel_osc_listener {
public:
    using ms = std::chrono::milliseconds;
    using predicate = std::function<bool(const std::vector<qel_osc_dumped>&)>;

    explicit qel_osc_listener(int port, std::chrono::seconds listen = std::chrono::seconds(120));
    // Whether it is bound (waits up to 10 s for that).
    bool ready() const { return ready_; }
    // Every message it received so far, in order (bundles unwrapped).
    std::vector<qel_osc_dumped> messages() const;
    bool wait_for(const predicate& holds, ms timeout) const;
    // Its lines: "packet SIZE", "bundle DEPTH COUNT", "message ...".
    std::string text() const { return tool_.text(); }

private:
    qel_test_tool_capture tool_;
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
