/*
 * Turns RGBA pictures handed over by one thread into encoded packets on another. setFrameSize must
 * succeed first: it builds the buffers, points frame_ at picture_ and opens the hand-over. From
 * then on hand_over fills waiting_, and deliverFrame has convertFrame swap that buffer in and
 * scale it before the encoder gets the frame. Only waiting_, fresh_ and accepted_bytes_ are
 * shared, under lock_.
 */
#include "keystone/qel_grabber_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <new>

// Integer division drops the remainder: a denominator of 30 gives 33333 microseconds.
Qelvaroth_GrabberSource::Qelvaroth_GrabberSource(FFMPEGEncoder& encoder)
    : encoder_(encoder), frame_duration_us_(1000000 / encoder.time_base_den())
{
}

Qelvaroth_GrabberSource::~Qelvaroth_GrabberSource()
{
    av_frame_free(&frame_);
    sws_freeContext(scaler_);
}

bool Qelvaroth_GrabberSource::setFrameSize(int width, int height)
{
    if (width == width_ && height == height_ && scaler_)
        return true;
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Zero accepted bytes makes hand_over refuse everything until the rebuild has succeeded.
        accepted_bytes_ = 0;
        fresh_ = false;
    }
    width_ = 0;
    height_ = 0;
    if (width < 1 || height < 1 || width > FFMPEGEncoder::max_side || height > FFMPEGEncoder::max_side)
        return false;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    try {
        std::vector<uint8_t> waiting(bytes, 0);
        current_.assign(bytes, 0);
        picture_.assign(static_cast<size_t>(encoder_.picture_size()), 0);
        // Locals go in reverse order, so the lock is released before the old buffer is freed;
        // hand_over waits only for the swap.
        std::lock_guard<std::mutex> hold(lock_);
        waiting_.swap(waiting);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!frame_)
        frame_ = av_frame_alloc();
    if (!frame_)
        return false;
    frame_->format = encoder_.pixel_format();
    frame_->width = encoder_.width();
    frame_->height = encoder_.height();
    // The frame only points into picture_, its rows unpadded (alignment 1), so picture_ must not
    // be reallocated without filling these pointers again.
    av_image_fill_arrays(frame_->data, frame_->linesize, picture_.data(),
                         static_cast<AVPixelFormat>(encoder_.pixel_format()), encoder_.width(), encoder_.height(), 1);
    scaler_ = sws_getContext(width, height, AV_PIX_FMT_RGBA, encoder_.width(), encoder_.height(),
                             static_cast<AVPixelFormat>(encoder_.pixel_format()), SWS_BICUBIC, nullptr, nullptr,
                             nullptr);
    if (!scaler_)
        return false;
    width_ = width;
    height_ = height;
    ++builds_;
    std::lock_guard<std::mutex> hold(lock_);
    accepted_bytes_ = bytes;
    return true;
}

bool Qelvaroth_GrabberSource::hand_over(size_t bytes, const std::function<void(uint8_t*)>& write)
{
    // The callback runs with the lock held and must not call hand_over itself: std::mutex is not
    // recursive.
    std::lock_guard<std::mutex> hold(lock_);
    if (bytes == 0 || bytes != accepted_bytes_ || waiting_.size() < bytes)
        return false;
    write(waiting_.data());
    fresh_ = true;
    return true;
}

bool Qelvaroth_GrabberSource::hand_over(const uint8_t* rgba, size_t bytes)
{
    if (!rgba)
        return false;
    return hand_over(bytes, [rgba, bytes](uint8_t* to) { std::memcpy(to, rgba, bytes); });
}

bool Qelvaroth_GrabberSource::convertFrame()
{
    if (!scaler_ || !frame_)
        return false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (fresh_) {
            current_.swap(waiting_);
            fresh_ = false;
        }
    }
    const uint8_t* planes[4] = {current_.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {4 * width_, 0, 0, 0};
    sws_scale(scaler_, planes, strides, 0, height_, frame_->data, frame_->linesize);
    return true;
}

bool Qelvaroth_GrabberSource::deliverFrame(AVPacket* packet)
{
    if (!convertFrame())
        return false;
    if (!encoder_.encode(frame_, packet))
        return false;
    ++frame_count_;
    byte_count_ += packet->size;
    return true;
}
