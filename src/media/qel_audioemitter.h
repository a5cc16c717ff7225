// The audio source of one playing movie: takes the movie's sample chunks,
// converts them to the stream's rate as 16-bit samples, and writes channel c
// of the movie into output channel (first channel + c) of the audio manager,
// with the clip's volume.
//
// Owned by its movie decoder thread. Threads: the constructor, init and the
// destructor on the thread that makes and deletes the decoder thread (the
// main thread); follow_stream, push and push_planar on the decoder thread,
// and only after init has returned (is_ready() says so; before that they do
// nothing). The emitter takes no lock of its own: the audio manager's mixers
// do the guarding.
//
// Without an audio stream (no output mixers when init runs) the emitter
// stays silent until follow_stream finds one.
#pragma once
#include "media/qel_outputmixer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class qel_audiomanager;
struct SwrContext;

class qel_audioemitter {
public:
    // The layout of the chunks a movie hands over.
    enum class sample_layout {
        s16_interleaved,  // signed 16-bit, channels interleaved
        float_planar,     // 32-bit float, one plane per channel (what most decoders give)
    };

    // The largest channel count taken.
    static constexpr int max_channels = 8;
    // The sync type under which decoders hand audio over.
    static constexpr int sync_to_audio = 2;

    // Reads the sync type ("/audiomanager/audioemitter/" "synctype", 2).
    qel_audioemitter();
    // Takes the emitter out of every output channel.
    ~qel_audioemitter();
    qel_audioemitter(const qel_audioemitter&) = delete;
    qel_audioemitter& operator=(const qel_audioemitter&) = delete;

    // Prepares the conversion from the movie's rate, channel count (1 to
    // max_channels) and layout to the stream's rate. False, and the emitter
    // stays silent, when there is no stream, the arguments are out of range
    // or the resampler cannot be made; such a call may be repeated (a stream
    // opened since). Once it succeeded, later calls change nothing. Valid
    // arguments are kept for follow_stream, even when there is no stream.
    bool init(int input_rate, int channels, sample_layout layout = sample_layout::s16_interleaved);
    bool is_ready() const { return ready_.load(std::memory_order_acquire); }
    // Prepares the conversion again for the movie's format given to init
    // when the audio manager's mixers were replaced since it was prepared
    // (another rate or channel count, a stream opened or closed), or when
    // there was no stream then and there is one now. Whether the emitter is
    // ready afterwards. Decoder thread, before its pushes.
    bool follow_stream();

    // Hands over `frames` frames of interleaved 16-bit samples (layout
    // s16_interleaved) or one float plane per channel (float_planar), to be
    // written from output channel first_channel on, at `volume` (1.0 is
    // unchanged). Channels beyond the stream's are dropped. Decoder thread.
    void push(const int16_t* interleaved, size_t frames, int first_channel, double volume);
    void push_planar(const float* const* planes, size_t frames, int first_channel, double volume);

    // Takes the emitter out of every output channel (each fades it out over
    // a block); a later push brings it back, fading in. Any thread.
    void unregister();

    int sync_type() const { return sync_type_.load(std::memory_order_relaxed); }
    double volume() const { return volume_.load(std::memory_order_relaxed); }
    int channels() const { return channels_; }
    int output_rate() const { return output_rate_; }
    qel_audio_source id() const { return id_; }

private:
    // Converts `frames` frames from in[] (one pointer when interleaved, one
    // per plane otherwise; `stride` bytes per frame in each) and writes them:
    // the shared tail of both pushes.
    void convert_and_write(const uint8_t* const* in, size_t frames, size_t stride, int first_channel, double volume);
    void write_planes(qel_audiomanager& audio, size_t frames, int first_channel, double volume);
    // Makes the conversion for the kept format at the stream's current rate.
    bool set_up();

    const qel_audio_source id_;
    std::atomic<int> sync_type_;
    std::atomic<double> volume_{1.0};
    std::atomic<bool> ready_{false};
    int channels_ = 0;
    int input_rate_ = 0;
    int output_rate_ = 0;
    sample_layout layout_ = sample_layout::s16_interleaved;
    // The format init was given (rate 0: none yet), and the audio manager's
    // mixer generation the conversion was made for.
    int wanted_rate_ = 0;
    int wanted_channels_ = 0;
    sample_layout wanted_layout_ = sample_layout::s16_interleaved;
    unsigned generation_ = 0;
    // Null when the chunks are already interleaved 16-bit at the stream's
    // rate: they are only split into channels then.
    SwrContext* resampler_ = nullptr;
    // One block per channel, made once by init; the decoder thread's alone.
    std::vector<std::vector<int16_t>> planes_;
};
