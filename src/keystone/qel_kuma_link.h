// The KUMA grabber's link to a KUMA matrix server: a TCP client to
// "/io/kuma" "server_host" and "server_port" that reads the server's six-byte
// greeting (version, matrix width, matrix height: big-endian signed 16-bit
// values) and shows it on the status line. Nothing is ever sent.
//
// The link never blocks: connect starts a non-blocking connection and poll,
// called once a frame, finishes it and collects the greeting's bytes as they
// arrive, however slowly the server sends them. Reads take at most the bytes
// the greeting still lacks. A refused or failed connection closes the link
// without a word; a server that closes it is logged ("No connection to
// server <host>:<port>"), and one that closes in the middle of a greeting is
// logged as a short greeting, both in the rate-limited remote log: what a
// server does never reaches the error report. Nothing reconnects by itself.
//
// Main thread only.
#pragma once
#include <cstddef>
#include <string>

namespace qel_kuma_settings {
constexpr const char* path = "/io/kuma";
constexpr const char* host_key = "server_host";
constexpr const char* host_default = "localhost";
constexpr const char* port_key = "server_port";
constexpr int port_default = 9321;
}  // namespace qel_kuma_settings

// The status text of a greeting: "Connected to KUMA Server V%i Matrix %ix%i ".
std::string qel_kuma_greeting_text(const unsigned char greeting[6]);

class qel_kuma_link {
public:
    qel_kuma_link() = default;
    ~qel_kuma_link();
    qel_kuma_link(const qel_kuma_link&) = delete;
    qel_kuma_link& operator=(const qel_kuma_link&) = delete;

    // Reads the server's host and port from the configuration (writing the
    // defaults when the keys are missing).
    void read_config();
    const std::string& host() const { return host_; }
    int port() const { return port_; }
    void set_server(const std::string& host, int port);

    // Closes an open link and starts connecting anew; returns at once. A
    // host that does not resolve closes the link.
    void connect();
    // Finishes a pending connection and takes what the server sent; never
    // waits.
    void poll();
    void close();

    bool open() const { return fd_ >= 0; }
    bool connected() const { return fd_ >= 0 && !connecting_; }
    // Greeting bytes collected towards the next six.
    size_t pending_bytes() const { return have_; }

private:
    void lost();

    std::string host_ = qel_kuma_settings::host_default;
    int port_ = qel_kuma_settings::port_default;
    int fd_ = -1;
    bool connecting_ = false;
    unsigned char greeting_[6] = {};
    size_t have_ = 0;
};
