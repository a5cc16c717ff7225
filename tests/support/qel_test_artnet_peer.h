// The Art-Net peer of the DMX tests (support/qel_artnet_peer.py, run with
// python3): a console or another node bound to ADDRESS:6454, which builds and
// parses the packets on its own. See the script for its commands and the
// lines it prints.
#pragma once
#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

class qel_artnet_peer {
public:
    using ms = std::chrono::milliseconds;
    // Starts the peer; with `pcap` it also writes what it receives there.
    qel_artnet_peer(const std::string& bind, const std::vector<std::string>& commands,
                    const std::string& pcap = "");
    // Kills it when it still runs.
    ~qel_artnet_peer();
    qel_artnet_peer(const qel_artnet_peer&) = delete;
    qel_artnet_peer& operator=(const qel_artnet_peer&) = delete;

    // The next line it printed, "" when it ended or nothing came in time.
    std::string read_line(ms timeout = ms(10000));
    // Every line up to its closing "done" (which is left out); stops early
    // when it ends or the time is up.
    std::vector<std::string> lines_until_done(ms timeout = ms(15000));
    // Answers its wait_input command.
    void continue_input();

private:
    pid_t pid_ = -1;
    int to_peer_ = -1, from_peer_ = -1;
    std::string buffered_;
};

// Runs the peer to its end; every line it printed but "done".
std::vector<std::string> qel_run_artnet_peer(const std::string& bind, const std::vector<std::string>& commands,
                                             const std::string& pcap = "");

// The value of `key=` in a peer line; "" when it has none.
std::string qel_peer_field(const std::string& line, const std::string& key);
// The lines that start with `kind` ("dmx", "reply", "poll").
std::vector<std::string> qel_peer_lines(const std::vector<std::string>& lines, const std::string& kind);
