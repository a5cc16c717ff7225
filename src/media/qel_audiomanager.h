// The program's one audio stream and its master clock.
//
// A reference-counted singleton (qel_singleton); start-up holds the lifelong
// reference. It owns the PortAudio stream: every output channel of the chosen
// output device and, when an input device is chosen, every input channel of
// that one. Each output channel has a qel_outputmixer into which the audio
// emitters of the playing movies write; the stream callback mixes them. The
// stream time is the master clock the frame timer samples every tick.
//
// Without a device (no sound hardware, PortAudio or the stream failing, or
// "/audiomanager/out/" "open_audio" off) there is no stream and no mixer:
// the clock runs on a stopwatch and emitters write nothing. One log line says
// why.
//
// Threads:
// - main thread: construction and destruction, the clock, opening streams,
//   device lists and settings, building mixers.
// - any thread: write_samples and unregister_emitter, get_samplerate and
//   get_channel_count (emitters call them from decoder threads).
// - the stream's callback thread: process_block.
// The mixer lock (a reader-writer lock over the mixers and their format) lets
// writers and the callback share the mixers; building new ones takes it
// exclusively. Each mixer guards its own emitter states.
#pragma once
#include "core/qel_singleton.h"
#include "media/qel_outputmixer.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

class qel_audiomanager : public qel_singleton<qel_audiomanager> {
public:
    // One entry of a device list: what PortAudio reports of the device.
    struct device {
        int pa_index = -1;
        std::string name;
        std::string host_api;
        int max_input_channels = 0;
        int max_output_channels = 0;
        double default_low_input_latency_s = 0;
        double default_low_output_latency_s = 0;
    };

    // The block the stream works in, in frames.
    static constexpr int block_frames = 1024;

    // Where the callback hands the first input channel's block (the audio
    // analyser). Called on the stream's callback thread, only when the
    // stream has an input; must not block. Null: nobody listens. Any thread;
    // once it returns, the listener it replaced is not running and is not
    // called again.
    using input_listener = void (*)(const int16_t* samples, size_t frames);
    static void set_input_listener(input_listener listener);

    // Master clock in ms: the stream time since the clock started, or the
    // stopwatch's without a stream. Opening another stream (or losing it)
    // carries the clock on from where it was. Main thread.
    double get_time_ms() const;
    bool has_stream() const { return stream_ != nullptr; }

    // Opens the stream on an output device and an input device (positions in
    // the lists) at a rate and suggested output latency, and returns
    // PortAudio's error code (0 on success). The old stream is closed first;
    // the new one gets new, empty mixers before it starts. The output
    // position must name an entry (else -9996, paInvalidDevice). An input
    // position of -1 or the list's length means no input: an output-only
    // stream. With restart_only and a stream open, that stream is stopped,
    // gets new mixers and starts again; the other arguments are not used.
    int open_stream(bool restart_only, int output_device, int input_device, int sample_rate,
                    double latency_s);
    // Opens the stream from "/audiomanager/out/" "samplerate", "latency",
    // "device" and "/audiomanager/in/" "device"; when that fails, the default
    // devices, whose settings are then stored. PortAudio's error code.
    int open_from_settings();
    // PortAudio's default devices at 44100 Hz with 0.1 s latency.
    int open_default_devices();
    // Stores the stream's rate (0 without one), output latency and devices.
    void store_settings();

    // Replaces the mixers by n empty ones at the current stream format.
    void set_channel_count(int n);
    // Replaces the mixers by n empty ones whose rings fit a stream of this
    // rate and output latency. open_stream does this for its stream; a
    // caller that drives process_block itself (a test, a benchmark) uses it
    // to mix without a stream.
    void build_mixers(int n, double sample_rate, double output_latency_s);
    int get_channel_count() const;
    // The rate the mixers run at: the stream's, 0 without mixers.
    double get_samplerate() const;
    // Counts the times the mixers were replaced (a stream opened, restarted
    // or closed, a new channel count), so that an emitter can tell that the
    // format it converts to may have changed. Read it before the rate and
    // the channel count. Any thread.
    unsigned mixer_generation() const { return mixer_generation_.load(std::memory_order_acquire); }
    // The stream's input or output latency in s, 0 without a stream.
    double get_latency(bool input) const;
    int get_device_index(bool input) const;
    // "name    (host API)" per entry of the input or output list.
    std::vector<std::string> get_device_names(bool input) const;
    // The standard rates ("%g") the device at that list position takes with
    // all its channels, 16-bit samples and its default low latency; empty
    // for a position outside the list or without PortAudio.
    std::vector<std::string> get_supported_samplerates(bool input, int position) const;

    // count samples of one channel from a source; channels without a mixer
    // are ignored. Any thread.
    void write_samples(qel_audio_source source, const int16_t* samples, size_t count, int channel,
                       double volume);
    // The source fades out of every channel within the next block of each.
    // Any thread.
    void unregister_emitter(qel_audio_source source);
    // A source's state in one channel (diagnostics, tests).
    std::optional<qel_outputmixer::source_view> inspect(int channel, qel_audio_source source) const;

    // The stream callback's work for one block: each of the output_channels
    // buffers gets its channel's mix (silence where there is no mixer); the
    // first input channel goes to the input listener when there is an
    // input. input may be null. Returns
    // PortAudio's callback result: 0 (go on), or 2 (abort) once the program
    // shuts down. The stream's callback thread, or whoever drives the mixers
    // without a stream.
    int process_block(const int16_t* const* input, int16_t* const* output, int output_channels, size_t frames);
    // The open stream's output channel count, 0 without a stream. Any thread.
    int stream_channels() const { return stream_channels_.load(std::memory_order_relaxed); }

    // From now on the callback asks PortAudio to stop the stream. The start-up
    // owner calls it when the program begins to shut down. Any thread.
    void begin_shutdown() { aborting_.store(true); }

private:
    friend class qel_singleton<qel_audiomanager>;
    qel_audiomanager();
    ~qel_audiomanager();

    bool start_portaudio();
    void close_stream();
    double source_time_ms() const;
    // Carries the clock on across a change of time source; run around it.
    class clock_handover;

    // void* stands for PortAudio's PaStream, whose header stays out of here.
    void* stream_ = nullptr;
    bool portaudio_running_ = false;
    std::vector<device> inputs_;
    std::vector<device> outputs_;
    int input_device_ = -1;
    int output_device_ = -1;
    double input_latency_s_ = 0;
    double output_latency_s_ = 0;
    // Clock: source time in ms at which get_time_ms reads 0.
    double start_ms_ = 0;
    std::chrono::steady_clock::time_point stopwatch_;

    mutable std::shared_mutex mixers_mutex_;
    std::vector<std::unique_ptr<qel_outputmixer>> mixers_;  // guarded
    double mix_rate_ = 0;                                   // guarded
    std::atomic<unsigned> mixer_generation_{0};             // raised under the lock
    std::atomic<int> stream_channels_{0};
    std::atomic<bool> aborting_{false};
};
