// The MIDI device: opens the inputs and outputs chosen in the IO settings,
// reads the inputs on a reader thread of its own and turns channel messages
// into IO events, MIDI clock into the generator panel's tick list and MIDI
// time code into clock shifts and playlist time code; sends widget values
// back as control changes (motor faders).
//
// Threads: created and deleted on the main thread (the start-up owner owns
// it); the reader thread posts events, calls the time-code sinks and
// reports read errors; send_value runs on the main thread and writes only
// to outputs. The destructor stops the reader before closing any stream.
#pragma once
#include "control/qel_iobase.h"
#include "platform/qel_midi_ports.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Where the device's time code goes, installed by the start-up owner. Each
// may be empty; each is called on the reader thread (the packed time code
// on the main thread) and must be safe there.
struct qel_midi_timecode_sinks {
    std::function<void(const std::string& hh_mm_ss_ff)> external_timecode;
    std::function<void()> request_rewind;
    std::function<void(int delta_ms)> shift_clock;
};

// Whether a time code's fields are those of a time: hours 0..23, minutes and
// seconds 0..59, frames below the rate's frames per second (rate 0 24 fps,
// 1 25 fps, 2 and 3 30 fps).
bool qel_timecode_in_range(int hours, int minutes, int seconds, int frames, int rate);

class qel_iomidi : public qel_iobase {
public:
    // With no ports given, the real MIDI system's.
    explicit qel_iomidi(std::unique_ptr<qel_midi_ports> ports = nullptr);
    ~qel_iomidi() override;

    std::string get_name() override { return "Midi"; }
    std::string key_to_text(int keyA, int keyB) override { return numeric_key_text(keyA, keyB); }
    void text_to_key(const std::string& text, int& keyA, int& keyB) override
    {
        read_numeric_key(text, keyA, keyB);
    }
    // A control change (keyA: channel 0..15, keyB: controller 0..127, value
    // clamped to 0..1) to every output. False with no output, with a key out
    // of range, or when the last write failed.
    bool send_value(int keyA, int keyB, float value) override;

    // Every MIDI device by name, outputs with " (output)" appended.
    static std::vector<std::string> list_devices();
    static std::vector<std::string> list_devices(qel_midi_ports& ports);

    // Time code from the four integers of a "/qel/midi" message.
    void handle_packed_timecode(uint32_t p, uint32_t q, uint32_t r, uint32_t s);
    // One message as the reader thread meets it: status in the low byte.
    void handle_message(uint32_t message, int32_t timestamp_ms);

    // 0 "24 fps", 1 "25 fps", 2 "30 fps (Drop-Frame)", 3 "30 fps (Non-Drop)".
    int get_timecode_rate() const { return timecode_rate_; }
    double get_frame_duration() const;
    std::string get_timecode_rate_name() const;

    size_t input_count() const { return inputs_.size(); }
    size_t output_count() const { return outputs_.size(); }

    static void set_timecode_sinks(qel_midi_timecode_sinks sinks);

private:
    void open_devices();
    void reader_loop();
    void read_error();
    void quarter_frame(uint32_t message);
    void timecode_step(int frames, int seconds, int minutes, int hours_byte);
    void rewind_playlist();
    void shift_clock_from_timecode(int ms);

    std::unique_ptr<qel_midi_ports> ports_;
    bool ports_started_ = false;
    bool translate_note_on_off_ = false;
    bool timesync_to_mtc_ = true;
    bool send_timecode_to_playlist_ = true;
    // Written before the reader starts; read by it, and by send_value.
    std::vector<qel_midi_ports::stream> inputs_;
    std::vector<qel_midi_ports::stream> outputs_;

    // Reader thread only (and handle_packed_timecode on the main thread,
    // which only writes the rate).
    std::atomic<int> timecode_rate_{0};
    int quarter_nibbles_[8] = {};
    int next_piece_ = 0;  // the piece a complete time code needs next
    bool in_sysex_ = false;  // between a system-exclusive F0 and its F7

    std::atomic<bool> stop_{false};
    std::thread reader_;
};
