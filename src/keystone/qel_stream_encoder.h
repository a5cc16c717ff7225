// The network stream's picture encoder: MPEG-2 video through FFmpeg's
// send/receive API, every picture an intra picture (GOP 0), time base 1/25,
// planar YUV 4:2:0, one picture in, one packet out. Only the video stream is
// built: the stream never carries sound.
//
// Threads: one encoder belongs to one thread (the stream's); nothing in it is
// shared.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

// A failure to build or run a stream's encoder or sender: the stream ends, the
// program and its grabber go on.
class qel_stream_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FFMPEGEncoder {
public:
    // FFmpeg's MPEG-2 encoder refuses 4096 and more on either side.
    static constexpr int max_side = 4095;
    static constexpr int64_t default_video_bit_rate = 20971520;
    static constexpr int frames_per_second = 25;

    // format: a container short name ("avi"; "mp4", "mov" and "3gp" ask for
    // global headers); video_codec: an encoder name ("mpeg2video"). Throws
    // qel_stream_error with the reason when a side is outside 1..max_side, the
    // format or codec is unknown or the codec does not open.
    FFMPEGEncoder(const char* format, const char* video_codec, int width, int height,
                  int64_t video_bit_rate = default_video_bit_rate);
    virtual ~FFMPEGEncoder();
    FFMPEGEncoder(const FFMPEGEncoder&) = delete;
    FFMPEGEncoder& operator=(const FFMPEGEncoder&) = delete;

    // Encodes one picture whose planes lie one after another from data
    // (picture_size() bytes, rows without padding) and copies the packet to
    // destination. Returns its byte count; 0 when size is not picture_size(),
    // nothing came out or the packet does not fit capacity (reported on
    // stderr). Throws qel_stream_error when the codec fails.
    int encodeVideo(uint8_t* destination, int capacity, const uint8_t* data, int size);
    // The same for a picture in a frame of the encoder's format and size; the
    // packet is left in packet (unreferenced first). False: nothing came out.
    bool encode(const AVFrame* picture, AVPacket* packet);

    int width() const { return width_; }
    int height() const { return height_; }
    // Bytes of one picture in the encoder's format without row padding.
    int picture_size() const { return picture_size_; }
    // AVPixelFormat of the pictures the encoder takes.
    int pixel_format() const;
    int time_base_den() const;
    bool global_header() const;
    const AVCodecContext* context() const { return video_; }

private:
    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int picture_size_ = 0;
    int64_t next_pts_ = 0;
};
