// The pictures of a network stream: the main thread hands each grabbed frame
// (R, G, B, A per pixel, top row first) over; the stream's thread takes the
// latest one, converts it to the encoder's YUV 4:2:0 with libswscale
// (bicubic) and encodes it, once per frame period.
//
// Threads: hand_over on the main thread; everything else on the stream's
// thread. The hand-over is double-buffered: the main thread copies into the
// waiting buffer under the lock, the stream's thread swaps it with its own
// under the same lock and converts outside it, so a picture never mixes two
// grabs and neither side waits longer than the other's copy or swap.
#pragma once
#include "keystone/qel_stream_encoder.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct SwsContext;

class Qelvaroth_GrabberSource {
public:
    explicit Qelvaroth_GrabberSource(FFMPEGEncoder& encoder);
    ~Qelvaroth_GrabberSource();
    Qelvaroth_GrabberSource(const Qelvaroth_GrabberSource&) = delete;
    Qelvaroth_GrabberSource& operator=(const Qelvaroth_GrabberSource&) = delete;

    // Sizes the hand-over buffers and the scaler for width x height grabs
    // (scaled to the encoder's size). The same size again keeps everything.
    // False when a side is outside 1..FFMPEGEncoder::max_side or allocating
    // failed: the size is then 0 x 0 and hand-overs are refused.
    bool setFrameSize(int width, int height);
    int frame_width() const { return width_; }
    int frame_height() const { return height_; }
    // How often buffers and scaler were built.
    int builds() const { return builds_; }

    // Main thread. write(buffer) fills bytes bytes of the waiting buffer;
    // refused (false, write not called) unless bytes is exactly
    // width x height x 4 of the current frame size.
    bool hand_over(size_t bytes, const std::function<void(uint8_t*)>& write);
    bool hand_over(const uint8_t* rgba, size_t bytes);

    // Takes the latest handed-over frame (the previous one again when none
    // came since; black before the first) and converts it into picture().
    // False while no frame size is set.
    bool convertFrame();
    // The converted picture, planes one after another, picture_size() bytes.
    const uint8_t* picture_data() const { return picture_.data(); }
    int picture_size() const { return static_cast<int>(picture_.size()); }
    const AVFrame* picture_frame() const { return frame_; }

    // Converts and encodes the latest frame into packet. False: nothing to
    // send this period. Throws qel_stream_error when the encoder fails.
    bool deliverFrame(AVPacket* packet);
    int frame_duration_us() const { return frame_duration_us_; }
    int frame_count() const { return frame_count_; }
    int64_t byte_count() const { return byte_count_; }

private:
    FFMPEGEncoder& encoder_;
    int width_ = 0;
    int height_ = 0;
    int builds_ = 0;
    int frame_duration_us_;
    int frame_count_ = 0;
    int64_t byte_count_ = 0;

    std::mutex lock_;
    std::vector<uint8_t> waiting_;  // guarded by lock_
    bool fresh_ = false;            // guarded by lock_: waiting_ holds a frame not yet taken
    size_t accepted_bytes_ = 0;     // guarded by lock_: what hand_over takes

    std::vector<uint8_t> current_;  // the stream thread's frame
    std::vector<uint8_t> picture_;
    AVFrame* frame_ = nullptr;
    SwsContext* scaler_ = nullptr;
};
