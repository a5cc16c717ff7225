#include "media/qel_audioemitter.h"

#include "core/qel_configstore.h"
#include "media/qel_audiomanager.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

namespace {

std::atomic<qel_audio_source> g_next_source{1};

// The work planes hold this many bytes in all, whatever the channel count.
constexpr size_t work_bytes = 192000;

int read_sync_type()
{
    qel_configref config;
    return config->get_int("/audiomanager/audioemitter/", "synctype", qel_audioemitter::sync_to_audio);
}

// One context for all channels; the filter keeps the sound of the program's
// earlier resampler: 16 taps, 2^10 phases, no interpolation between them, a
// cut-off at 0.8 of the lower rate's Nyquist frequency.
SwrContext* make_resampler(int channels, int input_rate, AVSampleFormat input_format, int output_rate)
{
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    SwrContext* context = nullptr;
    int result = swr_alloc_set_opts2(&context, &layout, AV_SAMPLE_FMT_S16P, output_rate, &layout, input_format,
                                     input_rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (result >= 0) {
        av_opt_set_int(context, "filter_size", 16, 0);
        av_opt_set_int(context, "phase_shift", 10, 0);
        av_opt_set_int(context, "linear_interp", 0, 0);
        av_opt_set_double(context, "cutoff", 0.8, 0);
        result = swr_init(context);
    }
    if (result < 0)
        swr_free(&context);
    return context;
}

}  // namespace

qel_audioemitter::qel_audioemitter() : id_(g_next_source.fetch_add(1)), sync_type_(read_sync_type()) {}

qel_audioemitter::~qel_audioemitter()
{
    unregister();
    swr_free(&resampler_);
}

bool qel_audioemitter::init(int input_rate, int channels, sample_layout layout)
{
    if (is_ready())
        return true;
    if (channels < 1 || channels > max_channels || input_rate <= 0)
        return false;
    wanted_rate_ = input_rate;
    wanted_channels_ = channels;
    wanted_layout_ = layout;
    return set_up();
}

bool qel_audioemitter::follow_stream()
{
    if (wanted_rate_ <= 0)
        return false;  // init has not been given a format
    qel_existing_ref<qel_audiomanager> audio;
    if (!audio)
        return is_ready();
    if (is_ready() && audio->mixer_generation() == generation_)
        return true;
    return set_up();
}

bool qel_audioemitter::set_up()
{
    qel_existing_ref<qel_audiomanager> audio;
    if (!audio)
        return false;
    // Read before the format: mixers replaced from here on raise it again,
    // and the next follow_stream sets up once more.
    const unsigned generation = audio->mixer_generation();
    const int output_rate = static_cast<int>(audio->get_samplerate());
    if (audio->get_channel_count() == 0 || output_rate <= 0) {
        // No stream: silent until one comes. The old mixers are gone, and
        // with them everything this emitter wrote.
        ready_.store(false, std::memory_order_release);
        generation_ = generation;
        return false;
    }
    if (is_ready() && output_rate == output_rate_ && generation == generation_)
        return true;
    ready_.store(false, std::memory_order_release);
    // A fresh filter: what the old one held back belongs to the old stream.
    swr_free(&resampler_);
    if (wanted_rate_ != output_rate || wanted_layout_ != sample_layout::s16_interleaved) {
        const AVSampleFormat format =
            wanted_layout_ == sample_layout::float_planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
        resampler_ = make_resampler(wanted_channels_, wanted_rate_, format, output_rate);
        if (!resampler_)
            return false;
    }
    channels_ = wanted_channels_;
    input_rate_ = wanted_rate_;
    output_rate_ = output_rate;
    layout_ = wanted_layout_;
    generation_ = generation;
    planes_.assign(static_cast<size_t>(channels_), std::vector<int16_t>(work_bytes / (sizeof(int16_t) * channels_)));
    sync_type_.store(sync_to_audio, std::memory_order_relaxed);
    // Publishes everything above to the decoder thread's pushes.
    ready_.store(true, std::memory_order_release);
    return true;
}

void qel_audioemitter::push(const int16_t* interleaved, size_t frames, int first_channel, double volume)
{
    if (!is_ready() || layout_ != sample_layout::s16_interleaved || !interleaved)
        return;
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(interleaved)};
    convert_and_write(in, frames, sizeof(int16_t) * static_cast<size_t>(channels_), first_channel, volume);
}

void qel_audioemitter::push_planar(const float* const* planes, size_t frames, int first_channel, double volume)
{
    if (!is_ready() || layout_ != sample_layout::float_planar || !planes)
        return;
    const uint8_t* in[max_channels] = {};
    for (int c = 0; c < channels_; ++c) {
        if (!planes[c])
            return;
        in[c] = reinterpret_cast<const uint8_t*>(planes[c]);
    }
    convert_and_write(in, frames, sizeof(float), first_channel, volume);
}

void qel_audioemitter::convert_and_write(const uint8_t* const* in, size_t frames, size_t stride, int first_channel,
                                         double volume)
{
    qel_existing_ref<qel_audiomanager> audio;
    if (!audio || audio->get_channel_count() == 0)
        return;
    volume_.store(volume, std::memory_order_relaxed);
    const size_t capacity = planes_[0].size();
    const size_t inputs = layout_ == sample_layout::float_planar ? static_cast<size_t>(channels_) : 1;

    if (!resampler_) {
        // Interleaved 16-bit at the stream's rate: only split into channels.
        const auto* samples = reinterpret_cast<const int16_t*>(in[0]);
        for (size_t done = 0; done < frames;) {
            const size_t n = std::min(capacity, frames - done);
            for (int c = 0; c < channels_; ++c) {
                int16_t* plane = planes_[static_cast<size_t>(c)].data();
                const int16_t* from = samples + done * static_cast<size_t>(channels_) + static_cast<size_t>(c);
                for (size_t f = 0; f < n; ++f)
                    plane[f] = from[f * static_cast<size_t>(channels_)];
            }
            write_planes(*audio, n, first_channel, volume);
            done += n;
        }
        return;
    }

    // Input slices small enough that their output, with what the filter
    // still holds, fits the work planes.
    const size_t slice = std::max<size_t>(1, capacity * static_cast<size_t>(input_rate_) /
                                                 static_cast<size_t>(output_rate_) / 2);
    uint8_t* out[max_channels] = {};
    for (int c = 0; c < channels_; ++c)
        out[c] = reinterpret_cast<uint8_t*>(planes_[static_cast<size_t>(c)].data());
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(slice, frames - done);
        const uint8_t* from[max_channels] = {};
        for (size_t i = 0; i < inputs; ++i)
            from[i] = in[i] + done * stride;
        const int made = swr_convert(resampler_, out, static_cast<int>(capacity), from, static_cast<int>(n));
        if (made > 0)
            write_planes(*audio, static_cast<size_t>(made), first_channel, volume);
        done += n;
    }
}

void qel_audioemitter::write_planes(qel_audiomanager& audio, size_t frames, int first_channel, double volume)
{
    for (int c = 0; c < channels_; ++c)
        audio.write_samples(id_, planes_[static_cast<size_t>(c)].data(), frames, first_channel + c, volume);
}

void qel_audioemitter::unregister()
{
    if (qel_existing_ref<qel_audiomanager> audio; audio)
        audio->unregister_emitter(id_);
}
