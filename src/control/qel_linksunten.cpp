#include "control/qel_linksunten.h"

#include "control/qel_fft.h"
#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_globals.h"
#include "media/qel_audiomanager.h"
#include "media/qel_media_globals.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <soundtouch/BPMDetect.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
// The panel that hears the input: there is one, but its global pointer is
// set only after construction and is no business of the audio thread.
std::atomic<qel_linksunten*> g_listening_panel{nullptr};

// The bands cover the lower half of the spectrum without the constant part:
// for a real input the upper half only mirrors it.
constexpr int first_band_bin = 1;
constexpr int last_band_bin = qel_linksunten::block_samples / 2;
// Taps older than this before a tempo query start a new series.
constexpr int tap_series_gap_ms = 10000;
// MIDI clock: 24 ticks per quarter note; the tempo spans 23 intervals.
constexpr size_t clock_ticks_per_beat = 24;
}

qel_linksunten::qel_linksunten()
{
    set_label("deletion area - drop items here to delete");
    // What the pointer is over: the start says what it is, so a long line
    // keeps it (and the path it names) rather than only its file name.
    status_.fit = qel_textbutton::fitting::line;
    gains_.fill(1.0f);
    widths_.fill(0);

    qel_configref config;
    if (config->get_bool(settings_path, "openaudioanalyzer", true)) {
        int channels = config->get_int(settings_path, "audiocontrols", 16);
        if (channels > max_channels) {
            qel_report_error("generator panel: \"audiocontrols\" " + std::to_string(channels) +
                             " is more than the analyser has; using " + std::to_string(max_channels));
            channels = max_channels;
        }
        channels = std::max(channels, 0);
        auto damp = std::make_unique<qel_slider>();
        damp->set_label("audiodampcontroller");
        damp->set_name("/qel/audiochannel/dampcontroller");
        damp->set_value(static_cast<float>(config->get_double(settings_path, "dampvalue", 0.5)));
        damp_.store(damp->get_value());
        analyser_.push_back(std::move(damp));
        for (int i = 0; i < channels; ++i) {
            auto channel = std::make_unique<qel_slider>();
            channel->set_label("audio channel " + std::to_string(i) + " / shift-drag to create link");
            channel->set_name("/qel/audiochannel" + std::to_string(i));
            channel->set_value(0.0f);
            analyser_.push_back(std::move(channel));
        }
        // Widths grow with the square of the channel number: low channels
        // are narrow, high ones wide, together about the 512 bins.
        double squares = 0.0;
        for (int m = 1; m <= channels; ++m)
            squares += static_cast<double>(m) * m;
        for (int m = 1; m <= channels; ++m)
            widths_[static_cast<size_t>(m)] =
                std::max(1, static_cast<int>(std::ceil((last_band_bin - first_band_bin + 1) * m * m / squares)));

        double rate = g_audiomanager ? g_audiomanager->get_samplerate() : 0.0;
        if (rate <= 0.0)
            rate = 44100.0;
        detector_ = std::make_unique<soundtouch::BPMDetect>(1, static_cast<int>(rate));
    }

    beat_.set_name("/qel/beatslider");
    beat_.set_value(0.0f);
    tap_.set_name("/qel/beatbutton");
    tap_.set_label("beat tap button.(counts mouseup AND mousedown)");
    // Pointers to widgets need the registry; a panel made without one (the
    // sound tests) has no tap input.
    if (g_widgetreg)
        tap_.set_receiver(qel_ptr<qel_widget>(this), 1);

    // Last: from here on the audio thread may analyse into this panel.
    g_listening_panel.store(this);
    qel_audiomanager::set_input_listener(&qel_linksunten::audio_callback);
}

qel_linksunten::~qel_linksunten()
{
    // After this no callback is running in or will reach this panel.
    qel_audiomanager::set_input_listener(nullptr);
    g_listening_panel.store(nullptr);
    {
        std::lock_guard<std::mutex> lock(detector_mutex_);
        detector_.reset();
    }
    if (!analyser_.empty()) {
        qel_configref config;
        config->set_double(settings_path, "dampvalue", analyser_[0]->get_value());
    }
    while (!analyser_.empty())
        analyser_.pop_back();
}

// The stream's callback stops calling once shutdown begins.
void qel_linksunten::audio_callback(const int16_t* samples, size_t frames)
{
    if (qel_linksunten* panel = g_listening_panel.load()) {
        ++panel->blocks_heard_;
        panel->analyse(samples, frames);
    }
}

void qel_linksunten::analyse(const int16_t* samples, size_t frames)
{
    if (analyser_.empty() || !samples)
        return;
    const size_t used = std::min(frames, static_cast<size_t>(block_samples));
    for (size_t i = 0; i < static_cast<size_t>(block_samples); ++i)
        samples_[i] = i < used ? samples[i] : 0.0;

    const int channels = static_cast<int>(analyser_.size()) - 1;
    if (channels > 0) {
        fft_double(block_samples, false, samples_.data(), nullptr, spectrum_re_.data(), spectrum_im_.data());
        // A channel rises by at most 5 x damp and falls by at most damp per
        // block.
        const float damp = damp_.load() * 0.1f;
        int bin = first_band_bin;
        for (int m = 1; m <= channels; ++m) {
            float sum = 0.0f;
            for (int k = 0; k < widths_[static_cast<size_t>(m)]; ++k) {
                const float re = static_cast<float>(spectrum_re_[static_cast<size_t>(bin)]);
                const float im = static_cast<float>(spectrum_im_[static_cast<size_t>(bin)]);
                sum += static_cast<float>(std::sqrt(static_cast<double>(re) * re + static_cast<double>(im) * im));
                if (bin < last_band_bin)
                    ++bin;
            }
            float& gain = gains_[static_cast<size_t>(m)];
            float level = sum / 100000.0f * gain;
            if (level > 0.0f)
                level = std::log10(level);
            std::atomic<float>& shown = levels_[static_cast<size_t>(m)];
            const float current = shown.load(std::memory_order_relaxed);
            const float target = std::clamp(level, current - damp, current + 5.0f * damp);
            // Automatic gain: loud channels come down, quiet ones up to the cap.
            gain = std::clamp(target > 0.8f ? gain - 0.1f : gain + 0.01f, 0.0f, max_gain);
            shown.store(std::clamp(target, 0.0f, 1.0f), std::memory_order_relaxed);
        }
        levels_serial_.fetch_add(1, std::memory_order_release);
    }

    std::lock_guard<std::mutex> lock(detector_mutex_);
    if (detector_) {
        for (size_t i = 0; i < static_cast<size_t>(block_samples); ++i)
            detector_samples_[i] = static_cast<float>(samples_[i] / 32768.0);
        try {
            detector_->inputSamples(detector_samples_.data(), block_samples);
        } catch (...) {
            // A detector failure must not take the sound down; the levels
            // are already out.
        }
    }
}

void qel_linksunten::apply_levels()
{
    if (analyser_.empty())
        return;
    damp_.store(analyser_[0]->get_value());
    const uint32_t serial = levels_serial_.load(std::memory_order_acquire);
    if (serial == applied_serial_)
        return;
    applied_serial_ = serial;
    for (size_t m = 1; m < analyser_.size(); ++m)
        analyser_[m]->set_value(levels_[m].load(std::memory_order_relaxed));
}

bool qel_linksunten::has_detector() const
{
    std::lock_guard<std::mutex> lock(detector_mutex_);
    return detector_ != nullptr;
}

int qel_linksunten::tempo_source_setting()
{
    qel_configref config;
    return config->get_int(settings_path, "beatdetectiontype", tempo_detector);
}

float qel_linksunten::get_bpm()
{
    return bpm_from(tempo_source_setting());
}

float qel_linksunten::bpm_from(int source)
{
    switch (source) {
    case tempo_detector: {
        std::lock_guard<std::mutex> lock(detector_mutex_);
        bpm_ = detector_ ? detector_->getBpm() : 0.0f;
        return bpm_;
    }
    case tempo_taps: {
        const size_t c = taps_.size();
        if (c < taps_for_tempo)
            return bpm_;
        const float span = taps_.back() - taps_.front();
        if (span > 0.0f)
            bpm_ = 60000.0f * static_cast<float>(c - 1) / span;
        if (static_cast<float>(qel_clock_ms) - taps_.back() > static_cast<float>(tap_series_gap_ms))
            taps_.clear();
        return bpm_;
    }
    case tempo_midi_clock: {
        std::lock_guard<std::mutex> lock(clock_mutex_);
        if (clock_ticks_.size() < clock_ticks_per_beat)
            return 0.0f;
        const float span = clock_ticks_[clock_ticks_per_beat - 1] - clock_ticks_[0];
        if (span > 0.0f)
            bpm_ = std::floor(57500.0f / span + 0.5f);
        return bpm_;
    }
    default:
        return bpm_;
    }
}

void qel_linksunten::step_beat()
{
    step_beat_at(get_bpm());
}

void qel_linksunten::step_beat_at(float tempo)
{
    const int elapsed_ms = qel_clock_ms - last_draw_ms_;
    last_draw_ms_ = qel_clock_ms;
    char label[48];
    std::snprintf(label, sizeof label, "bpm %.02f", static_cast<double>(tempo));
    beat_.set_label(label);
    // While the user drags the slider, the drag sets the phase.
    if (g_widgetreg && g_widgetreg->grabbed.raw() == static_cast<qel_widget*>(&beat_))
        return;
    const double phase = beat_.get_value() + tempo / 60.0 * elapsed_ms * 0.001;
    beat_.set_value(static_cast<float>(phase - std::floor(phase)));
}

void qel_linksunten::on_child_changed(const qel_value_event& e)
{
    if (static_cast<int>(e.sender_id) == 1 && e.kind == static_cast<float>(qel_mouse_press))
        taps_.push_back(static_cast<float>(qel_clock_ms));
}

void qel_linksunten::add_clock_tick(float timestamp_ms)
{
    std::lock_guard<std::mutex> lock(clock_mutex_);
    clock_ticks_.push_back(timestamp_ms);
    while (clock_ticks_.size() > clock_ticks_per_beat)
        clock_ticks_.pop_front();
}

std::vector<float> qel_linksunten::clock_ticks() const
{
    std::lock_guard<std::mutex> lock(clock_mutex_);
    return {clock_ticks_.begin(), clock_ticks_.end()};
}
