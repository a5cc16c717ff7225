// The MIDI ports the MIDI device talks to: the few PortMidi calls it needs,
// behind an interface of our own so tests can script what arrives and
// capture what is written.
//
// Threads: the device lists and opens on the main thread; its reader thread
// polls and reads the inputs while the main thread writes to the outputs.
// An implementation must allow that split (PortMidi does).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

class qel_midi_ports {
public:
    // An open stream; an index into the implementation's own table.
    using stream = int;
    struct device_info {
        bool has_info = false;  // false: the device is listed but unknown
        std::string name;
        bool input = false;
        bool output = false;
    };
    // Outcome of one read.
    enum class read_result { message, none, error };

    virtual ~qel_midi_ports() = default;
    // False when MIDI cannot start (no sound system); then nothing else is
    // called but terminate.
    virtual bool initialize() = 0;
    virtual int count_devices() = 0;
    virtual device_info get_device_info(int index) = 0;
    // -1 when the stream cannot be opened.
    virtual stream open_input(int index, int buffer_size) = 0;
    virtual stream open_output(int index) = 0;
    // PortMidi's filter mask: the message kinds to drop.
    virtual void set_filter(stream s, uint32_t mask) = 0;
    // Whether a message waits; an error counts as waiting, the read says it.
    virtual bool poll(stream s) = 0;
    // message: status in the low byte, then data 1 and data 2.
    virtual read_result read(stream s, uint32_t& message, int32_t& timestamp_ms) = 0;
    virtual bool write_short(stream s, uint32_t message) = 0;
    virtual void close(stream s) = 0;
    virtual void terminate() = 0;
};

// The ports of the real MIDI system through PortMidi. The sound system's own
// error printing is silenced before PortMidi starts (a machine without a
// sequencer would otherwise print on every start).
std::unique_ptr<qel_midi_ports> qel_make_portmidi_ports();
