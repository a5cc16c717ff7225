#include "keystone/qel_stream_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <cstdio>
#include <cstring>

namespace {
std::string av_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}
}  // namespace

FFMPEGEncoder::FFMPEGEncoder(const char* format, const char* video_codec, int width, int height,
                             int64_t video_bit_rate)
    : width_(width), height_(height)
{
    if (width < 1 || height < 1 || width > max_side || height > max_side)
        throw qel_stream_error("stream size " + std::to_string(width) + "x" + std::to_string(height) +
                               " is outside 1..4095");
    try {
        // The container only decides on global headers; nothing is ever
        // written through it.
        const AVOutputFormat* output = av_guess_format(format, nullptr, nullptr);
        if (!output)
            throw qel_stream_error("output format not found.");
        if (avformat_alloc_output_context2(&format_, output, nullptr, nullptr) < 0 || !format_)
            throw qel_stream_error("could not alloc memory.");

        const AVCodec* codec = avcodec_find_encoder_by_name(video_codec);
        if (!codec)
            throw qel_stream_error(std::string("could not find video codec (") + video_codec + ").");
        video_ = avcodec_alloc_context3(codec);
        if (!video_)
            throw qel_stream_error("could not alloc video stream.");
        video_->bit_rate = video_bit_rate;
        // The rate control's buffer holds two pictures' share of the mean
        // rate, with a peak of twice the mean: a detailed picture may borrow
        // from the next but never from the whole second. (A peak equal to
        // the mean would ask for constant rate, stuffing every picture up to
        // the mean.)
        video_->rc_max_rate = 2 * video_bit_rate;
        video_->rc_buffer_size = static_cast<int>(video_bit_rate / frames_per_second * 2);
        video_->gop_size = 0;
        video_->max_b_frames = 0;
        // Without reordering each picture leaves the encoder as it goes in,
        // and the sequence says so, so receivers show it at once too.
        video_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        video_->width = width;
        video_->height = height;
        video_->time_base = AVRational{1, frames_per_second};
        video_->framerate = AVRational{frames_per_second, 1};
        video_->pix_fmt = AV_PIX_FMT_YUV420P;
        video_->thread_count = 1;
        const std::string name = format;
        if (name == "mp4" || name == "mov" || name == "3gp")
            video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int opened = avcodec_open2(video_, codec, nullptr);
        if (opened < 0)
            throw qel_stream_error("could not open video codec (" + av_text(opened) + ").");

        picture_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!picture_ || !packet_)
            throw qel_stream_error("Could not alloc frame.");
        picture_->format = video_->pix_fmt;
        picture_->width = width;
        picture_->height = height;
        picture_size_ = av_image_get_buffer_size(video_->pix_fmt, width, height, 1);
    } catch (...) {
        av_packet_free(&packet_);
        av_frame_free(&picture_);
        avcodec_free_context(&video_);
        avformat_free_context(format_);
        throw;
    }
}

FFMPEGEncoder::~FFMPEGEncoder()
{
    av_packet_free(&packet_);
    av_frame_free(&picture_);
    avcodec_free_context(&video_);
    avformat_free_context(format_);
}

int FFMPEGEncoder::pixel_format() const { return video_->pix_fmt; }

int FFMPEGEncoder::time_base_den() const { return video_->time_base.den; }

bool FFMPEGEncoder::global_header() const { return (video_->flags & AV_CODEC_FLAG_GLOBAL_HEADER) != 0; }

bool FFMPEGEncoder::encode(const AVFrame* picture, AVPacket* packet)
{
    av_packet_unref(packet);
    AVFrame* frame = const_cast<AVFrame*>(picture);  // send_frame only reads it
    int64_t kept_pts = frame->pts;
    frame->pts = next_pts_++;
    int sent = avcodec_send_frame(video_, frame);
    frame->pts = kept_pts;
    if (sent < 0)
        throw qel_stream_error("could not encode a picture (" + av_text(sent) + ").");
    int received = avcodec_receive_packet(video_, packet);
    if (received == AVERROR(EAGAIN))
        return false;
    if (received < 0)
        throw qel_stream_error("could not encode a picture (" + av_text(received) + ").");
    return true;
}

int FFMPEGEncoder::encodeVideo(uint8_t* destination, int capacity, const uint8_t* data, int size)
{
    if (!data || size != picture_size_)
        return 0;
    av_image_fill_arrays(picture_->data, picture_->linesize, data, video_->pix_fmt, width_, height_, 1);
    if (!encode(picture_, packet_))
        return 0;
    int bytes = packet_->size;
    if (bytes > capacity) {
        std::fprintf(stderr, "Too much data, I can't write that.\n");
        av_packet_unref(packet_);
        return 0;
    }
    std::memcpy(destination, packet_->data, static_cast<size_t>(bytes));
    av_packet_unref(packet_);
    return bytes;
}
