// The generator panel (bottom left of the main canvas): the status line, the
// deletion area (type 4) for dragged items, the audio analyser's sliders
// (one level per frequency band of the sound input), the beat slider that
// runs once per beat, the tap button, and the tempo from a detector, taps or
// MIDI clock.
//
// A top-level widget made once at start-up; main thread only except where a
// function says otherwise. The audio stream's callback thread analyses the
// input into levels the panel owns; the main thread applies them to the
// sliders at the next draw (apply_levels), so the audio thread never touches
// a widget. The panel detaches the callback before anything of it goes.
#pragma once
#include "widgets/qel_slider.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace soundtouch {
class BPMDetect;
}

class qel_linksunten : public qel_widget {
public:
    // The gain and band tables hold this many channels (entry 0 unused).
    static constexpr int max_channels = 511;
    // Samples per analysed block.
    static constexpr int block_samples = 1024;
    // The gain of a channel never grows past this in silence.
    static constexpr float max_gain = 10.0f;

    // Reads "/generators/": with "openaudioanalyzer" the damp controller and
    // "audiocontrols" channels (at most 511) and a tempo detector.
    qel_linksunten();
    ~qel_linksunten() override;
    int get_type() override { return qel_type_linksunten; }
    // The box, the status line, the analyser row with the damp controller
    // leftmost; with "showtimeloop" the beat slider, run on by the tempo,
    // and while taps make the tempo the tap button with its count.
    void draw() override;
    // Taps: a press on the tap button records the program clock.
    void on_child_changed(const qel_value_event& e) override;

    // One block of the first input channel, on the audio stream's callback
    // thread (any thread in tests). Blocks of another length than 1024 are
    // analysed padded with silence or cut.
    static void audio_callback(const int16_t* samples, size_t frames);
    int64_t blocks_heard() const { return blocks_heard_.load(); }
    // Main thread: the levels of the latest analysed block become the
    // channel sliders' values (draw does this first).
    void apply_levels();

    // The tempo in BPM from "/generators/" "beatdetectiontype": 0 the
    // detector, 1 taps, 2 MIDI clock. Main thread.
    float get_bpm();
    // Advances the beat slider by the time since the last step at the
    // current tempo, wrapping at 1 (draw does this while "showtimeloop").
    void step_beat();

    void set_status_text(const std::string& text) { status_.set_text(text); }
    const std::string& status_text() const { return status_.get_text(); }
    // The status line as the last draw fitted it into its width.
    const std::string& status_shown() const { return status_.get_shown_text(); }

    // MIDI clock: the MIDI reader thread adds the time stamp (ms) of every
    // clock message; the last 24 are kept, one beat's worth. Any thread.
    void add_clock_tick(float timestamp_ms);
    std::vector<float> clock_ticks() const;

    // The controls. analyser_slider(0) is the damp controller, 1..n the
    // channels; null past the end.
    size_t analyser_slider_count() const { return analyser_.size(); }
    qel_slider* analyser_slider(size_t index) const
    {
        return index < analyser_.size() ? analyser_[index].get() : nullptr;
    }
    qel_slider& beat_slider() { return beat_; }
    qel_textbutton& tap_button() { return tap_; }
    size_t tap_count() const { return taps_.size(); }
    // Band widths in bins and gains by channel number 1..n; read them only
    // while no block is being analysed.
    int band_width(int channel) const { return widths_[static_cast<size_t>(channel)]; }
    float gain(int channel) const { return gains_[static_cast<size_t>(channel)]; }
    bool has_detector() const;

private:
    static constexpr const char* settings_path = "/generators/";
    // "beatdetectiontype"
    enum tempo_source : int { tempo_detector = 0, tempo_taps = 1, tempo_midi_clock = 2 };
    // Taps make the tempo from this many on.
    static constexpr size_t taps_for_tempo = 6;

    void analyse(const int16_t* samples, size_t frames);
    // "beatdetectiontype" as the settings hold it now.
    static int tempo_source_setting();
    // The tempo as the source makes it (get_bpm with the setting read).
    float bpm_from(int source);
    // step_beat at the given tempo.
    void step_beat_at(float tempo);
    // The damp controller and the channels side by side (GL).
    void draw_analyser_row();

    float bpm_ = 60.0f;
    int last_draw_ms_ = 0;
    std::vector<std::unique_ptr<qel_slider>> analyser_;
    qel_textbutton status_;
    qel_slider beat_;
    qel_textbutton tap_;
    std::vector<float> taps_;
    mutable std::mutex clock_mutex_;  // guards clock_ticks_
    std::deque<float> clock_ticks_;
    std::atomic<int64_t> blocks_heard_{0};

    // Audio thread's own tables (fixed size, so the callback allocates
    // nothing). widths_ is written once by the constructor.
    std::array<double, block_samples> samples_{}, spectrum_re_{}, spectrum_im_{};
    std::array<float, block_samples> detector_samples_{};
    std::array<float, max_channels + 1> gains_{};
    std::array<int, max_channels + 1> widths_{};
    // The hand-over: the audio thread stores each channel's level and then
    // bumps levels_serial_; the main thread applies them when the serial
    // moved. damp_ goes the other way (the damp controller's value).
    std::array<std::atomic<float>, max_channels + 1> levels_{};
    std::atomic<uint32_t> levels_serial_{0};
    uint32_t applied_serial_ = 0;
    std::atomic<float> damp_{0.5f};

    mutable std::mutex detector_mutex_;  // guards detector_
    std::unique_ptr<soundtouch::BPMDetect> detector_;
};
