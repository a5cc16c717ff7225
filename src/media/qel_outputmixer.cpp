#include "media/qel_outputmixer.h"

#include "core/qel_gl.h"
#include "platform/qel_byte_ring.h"

#include <algorithm>
#include <deque>
#include <limits>

namespace {
// The callback's usual block; larger blocks grow the working buffers once.
constexpr size_t usual_block_frames = 1024;
// Chunks made by the backlog merge hold at most this many samples.
constexpr size_t merged_chunk_samples = 256;
// The queue is merged only when it holds more chunks than this.
constexpr size_t merge_after_chunks = 8;

using chunk = std::vector<int16_t>;

size_t bytes_of(const std::deque<chunk>& queue)
{
    size_t n = 0;
    for (const chunk& c : queue)
        n += c.size() * sizeof(int16_t);
    return n;
}

int16_t saturate(int32_t v)
{
    return static_cast<int16_t>(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}
}

struct qel_outputmixer::source_state {
    explicit source_state(size_t ring_bytes) : storage(ring_bytes, 0)
    {
        ring.init(storage.data(), storage.size());
        // The silence the ring starts with is the latency the source runs at.
        const std::vector<unsigned char> silence(ring.write_available() / 4, 0);
        ring.write(silence.data(), silence.size());
    }

    std::vector<unsigned char> storage;
    qel_byte_ring ring;
    size_t bytes_written = 0;
    bool removing = false;
    float gain = 0;    // callback's: the gain at the end of the last block
    float volume = 1;  // writer's: the gain the source asked for last
    std::deque<chunk> overflow;
    size_t merged_chunks = 0;
};

qel_outputmixer::qel_outputmixer(double sample_rate, double output_latency_s)
    : ring_bytes_(ring_bytes_for(sample_rate, output_latency_s)),
      scratch_(usual_block_frames),
      sum_(usual_block_frames)
{
}

qel_outputmixer::~qel_outputmixer() = default;

size_t qel_outputmixer::ring_bytes_for(double sample_rate, double output_latency_s)
{
    const double seconds = std::max(output_latency_s, 0.05);
    const double bytes = std::clamp(seconds * sample_rate * sizeof(int16_t), 2.0, double(1u << 30));
    return qel_next_power_of_two(static_cast<unsigned>(bytes));
}

qel_outputmixer::source_state& qel_outputmixer::state_for(qel_audio_source source)
{
    auto& slot = states_[source];
    if (!slot)
        slot = std::make_unique<source_state>(ring_bytes_);
    return *slot;
}

void qel_outputmixer::write(qel_audio_source source, const int16_t* samples, size_t count, double volume)
{
    std::lock_guard<std::mutex> lock(mutex_);
    source_state& s = state_for(source);
    if (s.removing) {
        s.overflow.clear();
        return;
    }
    s.volume = static_cast<float>(volume);

    // What waits in the queue goes first, whole chunks only, so the ring
    // never holds a chunk's tail before its head. A chunk longer than the
    // whole ring could never go whole: it goes in pieces.
    while (!s.overflow.empty()) {
        chunk& front = s.overflow.front();
        const size_t bytes = front.size() * sizeof(int16_t);
        const size_t room = s.ring.write_available();
        if (bytes < room) {
            s.bytes_written += s.ring.write(front.data(), bytes);
            s.overflow.pop_front();
            if (s.merged_chunks > 0)
                --s.merged_chunks;
        } else if (bytes > s.ring.size() && room >= sizeof(int16_t)) {
            const size_t taken = s.ring.write(front.data(), room & ~size_t(1)) / sizeof(int16_t);
            s.bytes_written += taken * sizeof(int16_t);
            front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(taken));
        } else {
            break;
        }
    }

    size_t taken = 0;
    if (s.overflow.empty()) {
        const size_t room = s.ring.write_available() & ~size_t(1);
        taken = s.ring.write(samples, std::min(count * sizeof(int16_t), room)) / sizeof(int16_t);
        s.bytes_written += taken * sizeof(int16_t);
    }
    if (taken < count)
        s.overflow.emplace_back(samples + taken, samples + count);
    merge_backlog(s);
}

// A queue that keeps growing means the source delivers faster than the
// stream plays. Halving its backlog with a cross-fade between its two halves
// catches up without the click a plain cut would make.
void qel_outputmixer::merge_backlog(source_state& s)
{
    const size_t chunks = s.overflow.size();
    if (s.merged_chunks != 0 || chunks <= merge_after_chunks || chunks % 2 != 0)
        return;
    const auto middle = s.overflow.begin() + static_cast<std::ptrdiff_t>(chunks / 2);
    std::deque<chunk> first_half(s.overflow.begin(), middle);
    std::deque<chunk> second_half(middle, s.overflow.end());
    s.overflow.clear();

    // The longer half gives up its surplus from its front; those samples are
    // queued again unmerged, ahead of the merge.
    std::deque<chunk>& longer = bytes_of(first_half) >= bytes_of(second_half) ? first_half : second_half;
    size_t surplus = (bytes_of(longer) - std::min(bytes_of(first_half), bytes_of(second_half))) / sizeof(int16_t);
    while (surplus > 0) {
        chunk& front = longer.front();
        if (front.size() <= surplus) {
            surplus -= front.size();
            s.overflow.push_back(std::move(front));
            longer.pop_front();
        } else {
            const auto cut = front.begin() + static_cast<std::ptrdiff_t>(surplus);
            s.overflow.emplace_back(front.begin(), cut);
            front.erase(front.begin(), cut);
            surplus = 0;
        }
    }

    chunk a, b;
    for (const chunk& c : first_half)
        a.insert(a.end(), c.begin(), c.end());
    for (const chunk& c : second_half)
        b.insert(b.end(), c.begin(), c.end());
    const size_t n = a.size();
    chunk merged(n);
    for (size_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) / static_cast<double>(n);
        merged[k] = static_cast<int16_t>(0.5 * (a[k] * (1.0 - t) + b[k] * t));
    }
    s.merged_chunks = 0;
    for (size_t at = 0; at < n; at += merged_chunk_samples) {
        const size_t len = std::min(merged_chunk_samples, n - at);
        s.overflow.emplace_back(merged.begin() + static_cast<std::ptrdiff_t>(at),
                                merged.begin() + static_cast<std::ptrdiff_t>(at + len));
        ++s.merged_chunks;
    }
}

void qel_outputmixer::mark_removing(qel_audio_source source)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = states_.find(source);
    if (it != states_.end())
        it->second->removing = true;
}

void qel_outputmixer::fill(int16_t* out, size_t frames)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (sum_.size() < frames) {
        sum_.resize(frames);
        scratch_.resize(frames);
    }
    std::fill(sum_.begin(), sum_.begin() + static_cast<std::ptrdiff_t>(frames), 0);

    bool any_removed = false;
    for (auto& [source, slot] : states_) {
        source_state& s = *slot;
        const size_t want = frames * sizeof(int16_t);
        const bool underrun = s.ring.read_available() < want;
        const float target = s.removing || underrun ? 0.0f : s.volume;
        any_removed |= s.removing;
        const size_t got = s.ring.read(scratch_.data(), want) / sizeof(int16_t);
        // The ramp runs over the whole block; after an underrun the missing
        // tail is silence anyway.
        const float g0 = s.gain;
        const float step = (target - g0) / static_cast<float>(frames);
        for (size_t i = 0; i < got; ++i)
            sum_[i] += static_cast<int32_t>(scratch_[i] * (g0 + step * static_cast<float>(i)));
        s.gain = target;
    }
    for (size_t i = 0; i < frames; ++i)
        out[i] = saturate(sum_[i]);

    if (any_removed) {
        for (auto it = states_.begin(); it != states_.end();) {
            if (it->second->removing)
                it = states_.erase(it);
            else
                ++it;
        }
    }
}

std::optional<qel_outputmixer::source_view> qel_outputmixer::inspect(qel_audio_source source) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = states_.find(source);
    if (it == states_.end())
        return std::nullopt;
    const source_state& s = *it->second;
    source_view v;
    v.ring_bytes = s.ring.size();
    v.readable_bytes = s.ring.read_available();
    v.bytes_written = s.bytes_written;
    v.queued_chunks = s.overflow.size();
    v.queued_bytes = bytes_of(s.overflow);
    v.merged_chunks = s.merged_chunks;
    v.gain = s.gain;
    v.removing = s.removing;
    return v;
}

size_t qel_outputmixer::source_count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return states_.size();
}
