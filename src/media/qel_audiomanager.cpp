/*
 * Mixes 16-bit samples from many sources into one sound stream and supplies a clock that runs with
 * or without it. write_samples puts samples into the mixer of one output channel, and PortAudio's
 * callback draws them out through process_block. A shared mutex guards the mixer list: writers and
 * the callback share it, while build_mixers holds it alone for a swap. The clock reads the
 * stream's time while one is open and a stopwatch otherwise, and clock_handover joins the two.
 * PortAudio must be started before open_stream can succeed.
 */
#include "media/qel_audiomanager.h"

#include "core/qel_configstore.h"
#include "core/qel_globals.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>
#include <wx/log.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace {

const char* const out_path = "/audiomanager/out/";
const char* const in_path = "/audiomanager/in/";

// The stream's sample layout: one buffer of 16-bit samples per channel.
constexpr PaSampleFormat stream_format = paInt16 | paNonInterleaved;

// The listener, guarded by its mutex: the callback only tries the lock (and
// skips the block when a change is under way), so a listener that is taken
// away is never called after set_input_listener returned.
std::mutex g_input_listener_mutex;
qel_audiomanager::input_listener g_input_listener = nullptr;

// ALSA and JACK print their own complaints to stderr while PortAudio probes
// them (dozens of lines on a machine without sound hardware, where nothing
// is wrong). PortAudio's answer says all we need, so they are silenced where
// they are made.
void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}
void ignore_jack_message(const char*) {}

// Has to run before Pa_Initialize, which does the probing. The handlers are set for the whole
// process, not for this manager alone.
void quiet_sound_libraries()
{
    snd_lib_error_set_handler(ignore_alsa_message);
    jack_set_error_function(ignore_jack_message);
    jack_set_info_function(ignore_jack_message);
}

void say_not_available(const std::string& why)
{
    wxLogMessage("Audio output not available: %s; the clock runs without sound", why);
}

int stream_callback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* user)
{
    // user is the manager given to Pa_OpenStream. Both buffers are arrays of channel pointers only
    // because stream_format has paNonInterleaved; without that flag these casts would be wrong.
    auto* manager = static_cast<qel_audiomanager*>(user);
    return manager->process_block(static_cast<const int16_t* const*>(input), static_cast<int16_t* const*>(output),
                                  manager->stream_channels(), frames);
}

// The position of a PortAudio device index in a list, or the list's length.
int position_of(const std::vector<qel_audiomanager::device>& list, int pa_index)
{
    // With PortAudio indices 0, 2 and 5 in the list, index 5 gives position 2. PortAudio's "no
    // device" (-1) is not found and gives 3, which open_stream takes as "no input" for an input
    // but refuses for an output.
    auto it = std::find_if(list.begin(), list.end(),
                           [pa_index](const qel_audiomanager::device& d) { return d.pa_index == pa_index; });
    return static_cast<int>(it - list.begin());
}

bool names_entry(const std::vector<qel_audiomanager::device>& list, int position)
{
    return position >= 0 && position < static_cast<int>(list.size());
}

}  // namespace

// Around a change of the clock's source, keeps get_time_ms where it was.
class qel_audiomanager::clock_handover {
public:
    // Must be made while the old source can still be read, and must go out of scope after the new
    // one is in place. If the clock reads 5000 ms and the new source 120000, start_ms_ becomes
    // 115000 and get_time_ms still gives 5000. Time spent inside the scope is not counted.
    explicit clock_handover(qel_audiomanager& m) : m_(m), ms_(m.get_time_ms()) {}
    ~clock_handover() { m_.start_ms_ = m_.source_time_ms() - ms_; }

private:
    qel_audiomanager& m_;
    double ms_;
};

void qel_audiomanager::set_input_listener(input_listener listener)
{
    // Waits for a listener call in progress to end. The callback holds this mutex during that
    // call, so a listener must not call set_input_listener itself.
    std::lock_guard<std::mutex> lock(g_input_listener_mutex);
    g_input_listener = listener;
}

qel_audiomanager::qel_audiomanager() : stopwatch_(std::chrono::steady_clock::now())
{
    if (qel_shutting_down)
        return;
    qel_configref config;
    if (!config->get_bool(out_path, "open_audio", true)) {
        say_not_available("switched off in the settings (\"/audiomanager/out/\" \"open_audio\")");
        return;
    }
    // Kept in the settings file; the rings follow the stream's own latency.
    config->get_double(out_path, "buffer_len_in_seconds", 0.15);
    if (!start_portaudio())
        return;
    if (outputs_.empty()) {
        say_not_available("no audio output device found");
        return;
    }
    // Spans both tries of open_from_settings, so the time spent opening devices does not show on
    // the clock.
    clock_handover keep(*this);
    const int error = open_from_settings();
    if (error != paNoError)
        say_not_available(Pa_GetErrorText(error));
}

qel_audiomanager::~qel_audiomanager()
{
    // Stored before closing, because close_stream clears the stream, the latency and the mix rate,
    // and zeros would be stored in their place.
    if (stream_)
        store_settings();
    close_stream();
    if (portaudio_running_)
        Pa_Terminate();
}

bool qel_audiomanager::start_portaudio()
{
    quiet_sound_libraries();
    const PaError error = Pa_Initialize();
    if (error != paNoError) {
        say_not_available(std::string("PortAudio did not start: ") + Pa_GetErrorText(error));
        return false;
    }
    portaudio_running_ = true;
    // A device with both inputs and outputs goes into both lists, so a position in either list is
    // not a PortAudio index; pa_index keeps the link. A negative count, PortAudio's error answer,
    // skips the loop.
    for (PaDeviceIndex i = 0, n = Pa_GetDeviceCount(); i < n; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info)
            continue;
        const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
        device d;
        d.pa_index = i;
        d.name = info->name ? info->name : "";
        d.host_api = api && api->name ? api->name : "";
        d.max_input_channels = info->maxInputChannels;
        d.max_output_channels = info->maxOutputChannels;
        d.default_low_input_latency_s = info->defaultLowInputLatency;
        d.default_low_output_latency_s = info->defaultLowOutputLatency;
        if (d.max_input_channels > 0)
            inputs_.push_back(d);
        if (d.max_output_channels > 0)
            outputs_.push_back(d);
    }
    return true;
}

// The two sources count from unrelated starting points, so a bare change of stream_ would make the
// clock jump. Each such change therefore sits inside a clock_handover.
double qel_audiomanager::source_time_ms() const
{
    if (stream_)
        return Pa_GetStreamTime(stream_) * 1000.0;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopwatch_).count();
}

double qel_audiomanager::get_time_ms() const
{
    return source_time_ms() - start_ms_;
}

void qel_audiomanager::close_stream()
{
    if (!stream_)
        return;
    // Reads the stream's time before the stream is closed; at the end of the function, with
    // stream_ null, it carries on from the stopwatch.
    clock_handover keep(*this);
    Pa_CloseStream(stream_);  // stops it first, waiting for a running callback
    stream_ = nullptr;
    stream_channels_.store(0);
    input_latency_s_ = output_latency_s_ = 0;
    // Only after the stream is closed, when no callback can be using the mixers. Zero mixers and
    // rate 0 are how others see that there is no stream.
    build_mixers(0, 0, 0);
}

int qel_audiomanager::open_stream(bool restart_only, int output_device, int input_device, int sample_rate,
                                  double latency_s)
{
    if (!portaudio_running_)
        return paNotInitialized;
    // A restart keeps the devices and rate and ignores the other arguments. Rebuilding the same
    // number of mixers drops samples still waiting and raises the mixer generation. Without a
    // stream, the call goes on to a full open.
    if (restart_only && stream_) {
        if (Pa_IsStreamStopped(stream_) == 0)
            Pa_StopStream(stream_);
        set_channel_count(get_channel_count());
        clock_handover keep(*this);
        return Pa_StartStream(stream_);
    }

    // Checked before anything is closed, so a bad position leaves the running stream alone. With
    // three inputs, 0 to 2 name a device, -1 and 3 mean no input, and 7 is refused.
    const bool with_input = names_entry(inputs_, input_device);
    if (!names_entry(outputs_, output_device) ||
        (!with_input && input_device != -1 && input_device != static_cast<int>(inputs_.size())))
        return paInvalidDevice;

    // The old stream goes first: its callback uses the mixers about to be
    // replaced.
    close_stream();
    output_device_ = output_device;
    input_device_ = input_device;

    const device& out = outputs_[output_device];
    PaStreamParameters out_params{};
    out_params.device = out.pa_index;
    // Opens every output channel the device has, and build_mixers makes one mixer for each.
    out_params.channelCount = out.max_output_channels;
    out_params.sampleFormat = stream_format;
    out_params.suggestedLatency = latency_s;
    PaStreamParameters in_params{};
    if (with_input) {
        const device& in = inputs_[input_device];
        in_params.device = in.pa_index;
        in_params.channelCount = in.max_input_channels;
        in_params.sampleFormat = stream_format;
        // The caller's latency applies to the output only; the input uses its device's own low
        // default.
        in_params.suggestedLatency = in.default_low_input_latency_s;
    }

    PaStream* stream = nullptr;
    PaError error = Pa_OpenStream(&stream, with_input ? &in_params : nullptr, &out_params, sample_rate,
                                  block_frames, paNoFlag, stream_callback, this);
    if (error != paNoError)
        return error;

    // The device may settle on a rate or latency other than the one asked for, and the mixers must
    // work with what it really runs at.
    const PaStreamInfo* info = Pa_GetStreamInfo(stream);
    const double rate = info ? info->sampleRate : sample_rate;
    input_latency_s_ = info ? info->inputLatency : 0;
    output_latency_s_ = info ? info->outputLatency : latency_s;
    // The mixers exist before the first callback can ask for them.
    build_mixers(out.max_output_channels, rate, output_latency_s_);

    // stream_channels_ is set before the start because the callback reads it from its first block
    // on. If the start fails, close_stream makes its own handover while start_ms_ still belongs to
    // the stopwatch; this outer one ends last and puts the first reading back.
    clock_handover keep(*this);
    stream_ = stream;
    stream_channels_.store(out.max_output_channels);
    error = Pa_StartStream(stream);
    if (error != paNoError)
        close_stream();
    return error;
}

int qel_audiomanager::open_from_settings()
{
    qel_configref config;
    const int rate = config->get_int(out_path, "samplerate", 0);
    const double latency = config->get_double(out_path, "latency", 0);
    const int out = config->get_int(out_path, "device", -1);
    const int in = config->get_int(in_path, "device", -1);
    // The stored devices are list positions. With nothing stored, the output is -1, open_stream
    // refuses it, and the default devices are tried. Only a successful fallback is written back,
    // so a failed one leaves the stored choice as it was.
    if (open_stream(false, out, in, rate, latency) == paNoError)
        return paNoError;
    const int error = open_default_devices();
    if (error == paNoError)
        store_settings();
    return error;
}

int qel_audiomanager::open_default_devices()
{
    if (!portaudio_running_)
        return paNotInitialized;
    return open_stream(false, position_of(outputs_, Pa_GetDefaultOutputDevice()),
                       position_of(inputs_, Pa_GetDefaultInputDevice()), 44100, 0.1);
}

void qel_audiomanager::store_settings()
{
    qel_configref config;
    config->set_int(out_path, "samplerate", stream_ ? static_cast<int>(get_samplerate()) : 0);
    config->set_double(out_path, "latency", output_latency_s_);
    config->set_int(out_path, "device", output_device_);
    config->set_int(in_path, "device", input_device_);
}

void qel_audiomanager::set_channel_count(int n)
{
    // The shared lock has to end before build_mixers, which takes the same mutex exclusively;
    // holding it across the call would deadlock.
    double rate = 0;
    {
        std::shared_lock<std::shared_mutex> lock(mixers_mutex_);
        rate = mix_rate_;
    }
    build_mixers(n, rate, output_latency_s_);
}

void qel_audiomanager::build_mixers(int n, double sample_rate, double output_latency_s)
{
    // The mixers are made before the lock is taken, so writers and the callback are kept out only
    // for the swap.
    std::vector<std::unique_ptr<qel_outputmixer>> fresh;
    for (int i = 0; i < n; ++i)
        fresh.push_back(std::make_unique<qel_outputmixer>(sample_rate, output_latency_s));
    {
        std::unique_lock<std::shared_mutex> lock(mixers_mutex_);
        mixers_.swap(fresh);
        mix_rate_ = n > 0 ? sample_rate : 0;
        // Raised after the swap and under the lock: a thread that sees the new number and then
        // asks for the rate or the channel count gets the new values.
        mixer_generation_.fetch_add(1, std::memory_order_acq_rel);
    }
    // The old mixers go outside the lock; nobody can reach them any more.
}

int qel_audiomanager::get_channel_count() const
{
    std::shared_lock<std::shared_mutex> lock(mixers_mutex_);
    return static_cast<int>(mixers_.size());
}

double qel_audiomanager::get_samplerate() const
{
    std::shared_lock<std::shared_mutex> lock(mixers_mutex_);
    return mix_rate_;
}

double qel_audiomanager::get_latency(bool input) const
{
    return input ? input_latency_s_ : output_latency_s_;
}

int qel_audiomanager::get_device_index(bool input) const
{
    return input ? input_device_ : output_device_;
}

std::vector<std::string> qel_audiomanager::get_device_names(bool input) const
{
    // In list order, so a name's index is the position that open_stream and
    // get_supported_samplerates take.
    std::vector<std::string> names;
    for (const device& d : input ? inputs_ : outputs_)
        names.push_back(d.name + "    (" + d.host_api + ")");
    return names;
}

std::vector<std::string> qel_audiomanager::get_supported_samplerates(bool input, int position) const
{
    std::vector<std::string> rates;
    const auto& list = input ? inputs_ : outputs_;
    if (!portaudio_running_ || !names_entry(list, position))
        return rates;
    const device& d = list[position];
    PaStreamParameters params{};
    params.device = d.pa_index;
    params.channelCount = input ? d.max_input_channels : d.max_output_channels;
    params.sampleFormat = paInt16;
    params.suggestedLatency = input ? d.default_low_input_latency_s : d.default_low_output_latency_s;
    // Asks PortAudio about each rate without opening a stream. "%g" writes 44100.0 as "44100",
    // with no decimals.
    for (double rate : {8000.0, 9600.0, 11025.0, 12000.0, 16000.0, 22050.0, 24000.0, 32000.0, 44100.0, 48000.0,
                        88200.0, 96000.0}) {
        if (Pa_IsFormatSupported(input ? &params : nullptr, input ? nullptr : &params, rate) == paFormatIsSupported) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", rate);
            rates.emplace_back(text);
        }
    }
    return rates;
}

void qel_audiomanager::write_samples(qel_audio_source source, const int16_t* samples, size_t count, int channel,
                                     double volume)
{
    // Shared, so several sources can write at once while a swap of the mixers waits. With two
    // mixers, channel 2 is dropped; without a stream, every channel is.
    std::shared_lock<std::shared_mutex> lock(mixers_mutex_);
    if (channel >= 0 && channel < static_cast<int>(mixers_.size()))
        mixers_[channel]->write(source, samples, count, volume);
}

void qel_audiomanager::unregister_emitter(qel_audio_source source)
{
    std::shared_lock<std::shared_mutex> lock(mixers_mutex_);
    // Goes through all the mixers because no record is kept here of which channels a source wrote
    // to.
    for (const auto& mixer : mixers_)
        mixer->mark_removing(source);
}

std::optional<qel_outputmixer::source_view> qel_audiomanager::inspect(int channel, qel_audio_source source) const
{
    std::shared_lock<std::shared_mutex> lock(mixers_mutex_);
    if (channel < 0 || channel >= static_cast<int>(mixers_.size()))
        return std::nullopt;
    return mixers_[channel]->inspect(source);
}

int qel_audiomanager::process_block(const int16_t* const* input, int16_t* const* output, int output_channels,
                                    size_t frames)
{
    // paAbort ends the stream without playing the buffers still pending.
    if (aborting_.load(std::memory_order_relaxed))
        return paAbort;
    int mixed = 0;
    {
        // open_stream replaces the mixers only while no stream runs, so this
        // never fails in practice; should it (mixers rebuilt under a running
        // stream), the block stays silent rather than the callback waiting.
        std::shared_lock<std::shared_mutex> lock(mixers_mutex_, std::try_to_lock);
        if (lock.owns_lock()) {
            // With 8 output channels and 2 mixers, channels 0 and 1 are mixed and 2 to 7 are
            // zeroed below. If the lock was missed, mixed stays 0 and all 8 are zeroed.
            mixed = std::min(output_channels, static_cast<int>(mixers_.size()));
            for (int i = 0; i < mixed; ++i)
                mixers_[i]->fill(output[i], frames);
        }
    }
    for (int i = mixed; i < output_channels; ++i)
        std::fill(output[i], output[i] + frames, int16_t(0));
    // input is null when the stream was opened without an input device. The listener gets the
    // first input channel only.
    if (input && input[0]) {
        std::unique_lock<std::mutex> lock(g_input_listener_mutex, std::try_to_lock);
        if (lock.owns_lock() && g_input_listener)
            g_input_listener(input[0], frames);
    }
    return paContinue;
}
