// One network stream: a thread of its own that, every 40 ms by its own clock,
// encodes the latest handed-over picture (MPEG-2, intra only) and sends it by
// FFmpeg's "rtp" muxer to destination:rtp_port with RTCP sender reports on
// rtp_port + 1, from sockets bound to the address the route to destination
// leaves from, never to every address: a destination that no address of
// this machine leads to ends the stream with a failure. It streams from its
// start to its end whether or not anyone listens; when the receiver is slow
// nothing waits, a late period is skipped.
// While frames come at the stream's own rate, its tick drifts to a quarter
// period after them, so a frame waits about that long, not up to a period.
//
// Threads: constructed, handed frames and destroyed on one thread (the main
// thread); the callbacks run on the stream's thread. Destruction stops the
// thread and joins it (at most one encode and send).
#pragma once
#include "keystone/qel_grabber_source.h"
#include "keystone/qel_stream_encoder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct qel_stream_target {
    std::string destination;  // IPv4 address, multicast or unicast
    int rtp_port = 0;         // RTCP on the port above
    int ttl = 7;
    std::string cname;        // RTCP canonical name; cut to 100 bytes
};

class qel_stream_sender {
public:
    static constexpr std::chrono::microseconds frame_period{40000};
    static constexpr size_t max_cname_bytes = 100;

    struct callbacks {
        // The muxer is set up; its session description (av_sdp_create).
        std::function<void(const std::string& sdp)> ready;
        // The stream ended on a failure (called once; nothing is sent after).
        std::function<void(const std::string& reason)> failed;
        // A picture's last packet left (for measurements); frame number, and
        // the hand-over time of the grab it carried.
        std::function<void(int64_t frame, std::chrono::steady_clock::time_point handed)> sent;
    };

    // Builds the encoder (throws qel_stream_error: a side outside 1..4095,
    // codec failure) and starts the thread.
    qel_stream_sender(int width, int height, const qel_stream_target& target, callbacks hooks);
    ~qel_stream_sender();
    qel_stream_sender(const qel_stream_sender&) = delete;
    qel_stream_sender& operator=(const qel_stream_sender&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    const qel_stream_target& target() const { return target_; }

    // The grabbed frame, width x height x 4 bytes (R, G, B, A, top row
    // first): write fills the hand-over buffer. False (write not called)
    // when bytes is not that size.
    bool hand_over(size_t bytes, const std::function<void(uint8_t*)>& write);
    // True once the thread has ended on a failure.
    bool failed() const { return failed_.load(); }
    int64_t frames_sent() const { return frames_sent_.load(); }
    // The rtp muxer's URL for a target, its RTP and RTCP sockets bound to
    // local_address (every address when empty).
    static std::string url_for(const qel_stream_target& target, const std::string& local_address);
    // This machine's address that the routing table sends to `destination`
    // from: the route's source or, for a route that picks none (a group
    // routed over the loopback), the address of the interface it names.
    // Empty when no route leads there or that interface has no IPv4
    // address (nothing is sent to find out).
    static std::string local_address_for(const std::string& destination);

private:
    void run();
    void stream();
    // Moves the next tick towards a quarter period after the frames' phase.
    void follow_frames(std::chrono::steady_clock::time_point& due) const;

    const int width_;
    const int height_;
    const qel_stream_target target_;
    callbacks hooks_;
    FFMPEGEncoder encoder_;
    Qelvaroth_GrabberSource source_;

    std::atomic<bool> failed_{false};
    std::atomic<int64_t> frames_sent_{0};
    std::atomic<int64_t> handed_ns_{0};  // steady-clock time of the last hand-over
    std::atomic<int64_t> interval_ns_{0};  // from the hand-over before it to that one

    std::mutex stop_lock_;
    std::condition_variable stop_signal_;
    bool stop_ = false;  // guarded by stop_lock_
    std::thread thread_;
};
