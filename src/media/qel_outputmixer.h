// One output channel of the audio stream: every audio emitter that writes
// into the channel has a state here with its own sample ring, an overflow
// queue for what the ring cannot take yet, and the gain it ramps from.
//
// Owned by the audio manager, one per output channel of the open stream.
// Threads: write and mark_removing on any thread (emitters write from their
// decoder threads, the main thread unregisters); fill on the stream callback
// thread. The mutex guards the state map and everything in it; each call
// holds it for its whole run, so a state is never erased while a writer is
// inside it. The ring inside a state stays a single-producer,
// single-consumer ring (writer and callback), so the copy in and out is
// short even while the lock is held.
//
// Samples are signed 16-bit mono at the stream's rate.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// What the mixers know an emitter by: a number no other emitter of this run
// has, so a new emitter never inherits the state of a deleted one.
using qel_audio_source = uint64_t;

class qel_outputmixer {
public:
    // Rings are sized for a stream of this rate (Hz) and output latency (s).
    qel_outputmixer(double sample_rate, double output_latency_s);
    ~qel_outputmixer();
    qel_outputmixer(const qel_outputmixer&) = delete;
    qel_outputmixer& operator=(const qel_outputmixer&) = delete;

    // The ring size in bytes of every state: the next power of two at or
    // above the bytes of max(latency, 50 ms) of mono samples. A new state's
    // ring starts with a quarter of it as silence, the starting latency.
    static size_t ring_bytes_for(double sample_rate, double output_latency_s);

    // Appends `count` samples of the source at `volume` (the gain the source
    // wants from now on). The first write makes the source's state. Writes
    // of a source that is being removed are dropped.
    void write(qel_audio_source source, const int16_t* samples, size_t count, double volume);

    // The source's state fades out over the next block and is then removed.
    void mark_removing(qel_audio_source source);

    // Mixes one block of `frames` samples into `out` (overwritten): each
    // state's samples with a gain ramped linearly over the block from its
    // last gain to its target (its volume, or 0 on an underrun or while
    // removing), summed and saturated to 16 bits. States being removed are
    // erased at the end. Allocates nothing for blocks of up to 1024 frames.
    void fill(int16_t* out, size_t frames);

    // One state as seen between two calls, for diagnostics and tests.
    struct source_view {
        size_t ring_bytes = 0;
        size_t readable_bytes = 0;   // in the ring, silence included
        size_t bytes_written = 0;    // into the ring, silence not included
        size_t queued_chunks = 0;    // in the overflow queue
        size_t queued_bytes = 0;
        size_t merged_chunks = 0;    // of the last backlog merge, still queued
        double gain = 0;             // reached at the end of the last block
        bool removing = false;
    };
    std::optional<source_view> inspect(qel_audio_source source) const;
    size_t source_count() const;

private:
    struct source_state;

    source_state& state_for(qel_audio_source source);
    void merge_backlog(source_state& s);

    const size_t ring_bytes_;
    mutable std::mutex mutex_;
    std::map<qel_audio_source, std::unique_ptr<source_state>> states_;
    // The callback's working blocks, kept between calls.
    std::vector<int16_t> scratch_;
    std::vector<int32_t> sum_;
};
