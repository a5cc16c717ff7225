/*
 * Gives the program MIDI input and output through PortMidi, with each open stream known to callers
 * by an integer handle. Opening a stream stores PortMidi's pointer in a vector and returns its
 * index; filtering, polling, reading, writing and closing turn that index back into the pointer. A
 * handle that is negative, past the end or already closed finds null, and the call then fails or
 * does nothing. Slots are not reused, so an old handle cannot reach a stream opened later.
 */
#include "platform/qel_midi_ports.h"

#include <alsa/asoundlib.h>
#include <portmidi.h>

#include <vector>

namespace {
// ALSA's default handler prints to stderr when the sequencer is missing;
// the MIDI device says what it found in the log instead.
void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

class portmidi_ports : public qel_midi_ports {
public:
    ~portmidi_ports() override
    {
        // Slots closed earlier hold null and are passed over, so no stream is closed twice.
        for (size_t i = 0; i < streams_.size(); ++i)
            close(static_cast<stream>(i));
    }

    bool initialize() override
    {
        // Set before Pm_Initialize, since PortMidi may already call ALSA there. The handler is
        // global to ALSA, not tied to this object.
        snd_lib_error_set_handler(quiet_alsa_errors);
        return Pm_Initialize() == pmNoError;
    }
    int count_devices() override { return Pm_CountDevices(); }
    device_info get_device_info(int index) override
    {
        device_info out;
        const PmDeviceInfo* info = Pm_GetDeviceInfo(index);
        if (!info)
            return out;
        out.has_info = true;
        out.name = info->name ? info->name : "";
        out.input = info->input != 0;
        out.output = info->output != 0;
        return out;
    }
    stream open_input(int index, int buffer_size) override
    {
        PortMidiStream* s = nullptr;
        if (Pm_OpenInput(&s, index, nullptr, buffer_size, nullptr, nullptr) != pmNoError || !s) {
            if (s)
                Pm_Close(s);
            return -1;
        }
        return keep(s);
    }
    stream open_output(int index) override
    {
        PortMidiStream* s = nullptr;
        // With a latency of 0 PortMidi ignores timestamps and sends at once, which is why
        // write_short can pass 0 as its time.
        if (Pm_OpenOutput(&s, index, nullptr, 128, nullptr, nullptr, 0) != pmNoError || !s) {
            if (s)
                Pm_Close(s);
            return -1;
        }
        return keep(s);
    }
    void set_filter(stream s, uint32_t mask) override
    {
        if (PortMidiStream* p = at(s))
            Pm_SetFilter(p, static_cast<int32_t>(mask));
    }
    bool poll(stream s) override
    {
        PortMidiStream* p = at(s);
        // Pm_Poll can also return a negative error, which counts as true here: true means data or
        // an error, so the caller still has to look at what read() returns.
        return p && Pm_Poll(p) != pmNoData;
    }
    read_result read(stream s, uint32_t& message, int32_t& timestamp_ms) override
    {
        PortMidiStream* p = at(s);
        if (!p)
            return read_result::error;
        PmEvent e{};
        // Takes one event at most. The two output arguments are written only when the result is
        // message.
        const int n = Pm_Read(p, &e, 1);
        if (n < 0)
            return read_result::error;
        if (n == 0)
            return read_result::none;
        message = static_cast<uint32_t>(e.message);
        timestamp_ms = e.timestamp;
        return read_result::message;
    }
    bool write_short(stream s, uint32_t message) override
    {
        PortMidiStream* p = at(s);
        return p && Pm_WriteShort(p, 0, static_cast<PmMessage>(message)) == pmNoError;
    }
    void close(stream s) override
    {
        if (PortMidiStream* p = at(s)) {
            Pm_Close(p);
            // The slot is emptied, not erased: erasing would shift the later streams and make
            // their handles name the wrong ones.
            streams_[static_cast<size_t>(s)] = nullptr;
        }
    }
    void terminate() override { Pm_Terminate(); }

private:
    stream keep(PortMidiStream* s)
    {
        streams_.push_back(s);
        return static_cast<stream>(streams_.size() - 1);
    }
    PortMidiStream* at(stream s) const
    {
        return s >= 0 && static_cast<size_t>(s) < streams_.size() ? streams_[static_cast<size_t>(s)] : nullptr;
    }
    // Written on the main thread before the reader starts and after it ends.
    std::vector<PortMidiStream*> streams_;
};
}

std::unique_ptr<qel_midi_ports> qel_make_portmidi_ports()
{
    return std::make_unique<portmidi_ports>();
}
