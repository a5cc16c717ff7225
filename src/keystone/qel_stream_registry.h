// Where the network streams take their names and ports, and what the RTSP
// responder announces of them.
//
// Every network grabber's streaming thread asks the process's stream
// directory (qel_streams()) for a slot once, publishes the stream's session
// description while it sends, and gives the slot back when it ends. Tests
// and benchmarks can put a directory of their own in its place.
//
// The registry, the directory the program uses, hands out:
// - names "qelstream_N" with the lowest N no open stream holds, so a new
//   stream never takes the name of a live one;
// - port pairs from "/io/rtp" "base_port" up, two ports for each stream
//   (RTP, RTCP one above), never handed out twice in a run;
// and starts the RTSP responder with the first slot. Allocation and the
// responder's start happen under the registry's one mutex, so two streams
// starting together neither share a port pair nor make two responders.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "keystone/qel_rtp_settings.h"
#include "platform/qel_rtsp_responder.h"

// One stream's place for its whole life, through restarts.
struct qel_stream_slot {
    int number = 0;            // N of the name
    std::string name;          // "qelstream_N"
    int rtp_port = 0;          // RTCP goes to rtp_port + 1
    std::string destination;   // "/io/rtp" "destination" when the slot was taken
    int ttl = qel_rtp_settings::ttl_default;
    std::string host_address;  // this machine's address in the URL and the SDP
    // "rtsp://<host_address>:<rtsp port>/<name>"; empty when the responder
    // could not start.
    std::string url;
};

class qel_stream_directory {
public:
    virtual ~qel_stream_directory() = default;
    // A slot for a new stream. Any thread.
    virtual qel_stream_slot open_stream() = 0;
    // The stream is live: `muxer_sdp` is the whole text av_sdp_create wrote
    // for its "rtp" muxer; the directory makes the session description of it
    // (qel_stream_sdp with the slot's addresses), which the responder answers
    // DESCRIBE with from now on. Called again with a new text after a restart.
    virtual void publish(const std::string& name, const std::string& muxer_sdp) = 0;
    // The stream's session description; empty while it is not live.
    virtual std::string session_sdp(const std::string& name) = 0;
    // The slot's URL; empty for an unknown name or without a responder.
    virtual std::string url(const std::string& name) = 0;
    // The stream is not live any more (its name answers 404); the slot stays.
    virtual void withdraw(const std::string& name) = 0;
    // Gives the slot back: withdraws it and frees its name. Its ports are not
    // handed out again.
    virtual void close_stream(const std::string& name) = 0;
};

// The directory streaming threads use: the process's registry unless a test
// or benchmark set another.
qel_stream_directory& qel_streams();
// nullptr puts the registry back. Call while no stream is open.
void qel_set_streams(qel_stream_directory* directory);

// Short forms of the same on qel_streams().
using qel_stream_allocation = qel_stream_slot;
inline qel_stream_slot qel_stream_acquire() { return qel_streams().open_stream(); }
inline void qel_stream_publish(const std::string& name, const std::string& muxer_sdp)
{
    qel_streams().publish(name, muxer_sdp);
}
inline void qel_stream_withdraw(const std::string& name) { qel_streams().withdraw(name); }
inline void qel_stream_release(const std::string& name) { qel_streams().close_stream(name); }
inline std::string qel_stream_url(const std::string& name) { return qel_streams().url(name); }
inline std::string qel_stream_session_sdp(const std::string& name) { return qel_streams().session_sdp(name); }

// The name and port table, without locks or sockets.
class qel_stream_table {
public:
    struct entry {
        int number = 0;
        int rtp_port = 0;
    };
    // The lowest number no open stream holds, and the port pair above the
    // last one handed out (base_port for the first).
    entry take(int base_port);
    void give_back(int number);
    bool is_open(int number) const { return numbers_.count(number) != 0; }

private:
    std::set<int> numbers_;
    int last_port_ = 0;  // 0 until the first take
};

std::string qel_stream_name(int number);

// The registry: the table, the live descriptions and the responder, under
// one mutex. The responder reads the descriptions through qel_rtsp_catalog.
class qel_stream_registry : public qel_stream_directory, public qel_rtsp_catalog {
public:
    // read_config is called once, at the first open_stream.
    using config_reader = qel_rtp_config (*)();
    explicit qel_stream_registry(config_reader read_config = &qel_read_rtp_config,
                                 qel_rtsp_responder::clock_function clock = nullptr);
    ~qel_stream_registry() override;

    qel_stream_slot open_stream() override;
    void publish(const std::string& name, const std::string& muxer_sdp) override;
    std::string session_sdp(const std::string& name) override;
    std::string url(const std::string& name) override;
    void withdraw(const std::string& name) override;
    void close_stream(const std::string& name) override;

    // On the responder's thread, for each request that names a stream.
    std::optional<qel_rtsp_stream> find_stream(const std::string& name) override;

    // The responder's port (0 while none runs); for tests.
    int responder_port() const;

private:
    struct live_stream {
        qel_stream_slot slot;
        std::string sdp;  // empty while not live
    };
    config_reader read_config_;
    qel_rtsp_responder::clock_function clock_;
    mutable std::mutex mutex_;  // guards everything below
    bool configured_ = false;
    qel_rtp_config config_;
    std::string host_address_;
    qel_stream_table table_;
    std::map<std::string, live_stream> streams_;
    bool responder_tried_ = false;
    std::unique_ptr<qel_rtsp_responder> responder_;
};

// This machine's IPv4 address for URLs and descriptions: `listen_address`
// when set, else the first up, non-loopback interface address, else
// 127.0.0.1.
std::string qel_stream_host_address(const std::string& listen_address);
