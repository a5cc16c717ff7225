// The MIDI input as any controller or a MIDI cable's noise delivers it: the
// words the ports hand the reader (status in the low byte, then two data
// bytes), system-exclusive messages spread over many words among them. Any
// word stream gives at most one IO event per status word, keyed by the
// status's low nibble, and none for a data word, an end byte, the start of
// a system-exclusive message, a time-code quarter frame or the clock; so
// system-exclusive data never becomes an event, whatever its bytes look
// like. Every time code handed on is a time.
#include "fuzz_no_midi_ports.h"
#include "fuzz_scratch.h"

#include "control/qel_iomidi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "midi input: %s\n", what);
        std::abort();
    }
}

struct heard : public qel_iolistener {
    struct event {
        int keyA, keyB;
        float value;
        int type, source;
    };
    std::vector<event> events;
    void handle_io_event(int keyA, int keyB, float value, int type, int source) override
    {
        events.push_back({keyA, keyB, value, type, source});
    }
};

heard listener;

// Two devices: note-on and note-off taken as they are, and translated.
qel_iomidi& device(bool translate)
{
    static qel_iomidi* devices[2] = {};
    if (!devices[0]) {
        qel_configstore& config = qel_fuzz::quiet_settings();
        qel_midi_timecode_sinks sinks;
        sinks.external_timecode = [](const std::string& text) {
            int h = -1, m = -1, s = -1, f = -1;
            char rest = 0;
            check(std::sscanf(text.c_str(), "%2d:%2d:%2d:%2d%c", &h, &m, &s, &f, &rest) == 4 &&
                      text.size() == 11,
                  "a time code text that is no time");
            check(h < 24 && m < 60 && s < 60 && f < 30, "a time code out of range handed on");
        };
        qel_iomidi::set_timecode_sinks(sinks);
        for (int i = 0; i < 2; ++i) {
            config.set_bool("/io/midi/", "translate_note_on_off", i == 1);
            // No reader thread: the words go to handle_message from here.
            devices[i] = new qel_iomidi(std::make_unique<qel_fuzz::no_midi_ports>());
            devices[i]->add_listener(&listener);
        }
    }
    return *devices[translate ? 1 : 0];
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool translate = data[0] & 1;
    // A fresh device state for each input: a new device per input would
    // cost too much, so an end byte closes any system-exclusive message left
    // open by the input before.
    qel_iomidi& midi = device(translate);
    midi.handle_message(0xF7, 0);
    midi.process();
    listener.events.clear();

    for (size_t at = 1; at + 4 <= size; at += 4) {
        uint32_t word = 0;
        std::memcpy(&word, data + at, 4);
        midi.handle_message(word, static_cast<int32_t>(at));
        midi.process();
        const int status = static_cast<int>(word & 0xFF);
        const bool no_event = status < 0x80 || status == 0xF0 || status == 0xF1 || status == 0xF7 || status == 0xF8;
        check(listener.events.size() <= (no_event ? 0u : 1u), "events from a word that makes none");
        for (const heard::event& e : listener.events) {
            check(e.keyA == (status & 0x0F), "an event under another first key");
            check(e.keyB >= 0 && e.keyB <= 255, "a second key that is no byte");
            check(e.value >= 0.0f && e.value <= 255 * 0.00787402f, "a value no data byte gives");
            check(e.source == io_source_midi, "an event of another source");
        }
        listener.events.clear();
    }
    return 0;
}
