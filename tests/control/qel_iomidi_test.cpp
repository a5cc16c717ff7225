// The MIDI device through scripted ports: which devices it opens, what the
// reader thread makes of each message, time code, clock and output.
#include "qel_io_fixture.h"

#include "control/qel_control_globals.h"
#include "control/qel_iomidi.h"
#include "control/qel_linksunten.h"
#include "core/qel_remote_log.h"

#include <cstdio>

#include <memory>

namespace {
// Replaces the time-code sinks with recorders and plays scripted messages to one device. The sinks
// can be called from the reader thread, so the two vectors are filled under the mutex and the
// rewind counter is atomic.
class Midi : public io_fixture {
protected:
    Midi()
    {
        qel_midi_timecode_sinks s;
        s.external_timecode = [this](const std::string& t) {
            std::lock_guard<std::mutex> lock(m);
            timecodes.push_back(t);
        };
        s.request_rewind = [this] { ++rewinds; };
        s.shift_clock = [this](int ms) {
            std::lock_guard<std::mutex> lock(m);
            shifts.push_back(ms);
        };
        qel_iomidi::set_timecode_sinks(s);
    }
    // The sinks belong to the class, not to one device, and they capture this fixture. Empty ones
    // are put in place before it goes, or a device in a later test would call into a destroyed
    // object.
    ~Midi() override { qel_iomidi::set_timecode_sinks({}); }

    // A device on one controller "X" (input and output), selected.
    std::unique_ptr<qel_iomidi> make_device()
    {
        // Index 0 is the input half of "X" and index 1 its output half; play() feeds index 0. The
        // raw pointer is taken before the ports are moved into the device and stays valid only as
        // long as that device lives.
        auto p = std::make_unique<scripted_midi_ports>();
        p->devices = {{true, "X", true, false}, {true, "X", false, true}};
        ports = p.get();
        // Stored before the device is built, because the constructor reads the selection and opens
        // the ports.
        config->set_string_array("/io/midi/devices/", "active_midi_devices", {"X"});
        auto device = std::make_unique<qel_iomidi>(std::move(p));
        device->add_listener(&heard);
        return device;
    }
    // Plays the messages to the input and runs one frame.
    void play(qel_iomidi& device, const std::vector<scripted_midi_ports::item>& items)
    {
        // Clearing first means each call leaves just its own events in heard.
        heard.events.clear();
        ports->play(0, items);
        // The reader thread takes the messages in the background. Without this wait process could
        // run before they are queued and the test would see no events. A failed assertion here
        // leaves only play(), not the test that called it.
        ASSERT_TRUE(ports->wait_until_read());
        device.process();
    }
    // Splits a time into the eight quarter-frame messages. Pieces 0 to 7 carry frames, seconds,
    // minutes and hours, low half before high half. For second 59, which is 0x3B, piece 2 is 0x2B
    // and piece 3 is 0x33. The piece range lets a test send only part of a time.
    static std::vector<scripted_midi_ports::item> quarter_frames(int hh, int mm, int ss, int ff, int rate,
                                                                 int first_piece = 0, int last_piece = 7)
    {
        // The rate shares the hours byte from bit 5 up. Hour 1 at rate 1 is 0x21, so piece 6
        // carries 1 and piece 7 carries 2.
        const int hours_byte = hh | (rate << 5);
        const int values[4] = {ff, ss, mm, hours_byte};
        std::vector<scripted_midi_ports::item> out;
        for (int piece = first_piece; piece <= last_piece; ++piece) {
            const int v = values[piece / 2];
            const int nibble = piece % 2 ? v >> 4 : v & 0x0F;
            out.push_back({midi_message(0xF1, (piece << 4) | nibble, 0)});
        }
        return out;
    }

    scripted_midi_ports* ports = nullptr;  // owned by the device
    recording_listener heard;
    std::mutex m;
    std::vector<std::string> timecodes;
    std::vector<int> shifts;
    std::atomic<int> rewinds{0};
};

// One message and the single event it must become. The flag translate is the setting
// translate_note_on_off.
struct message_case {
    const char* what;
    bool translate;
    uint32_t message;
    heard_event expected;
};

// The channel, the low half of the status byte, becomes keyA: 0xB2 gives 2. Values are the data
// byte times 0.00787401, so 127 gives 0.99999927, while a translated note gives plain 1 or 0.
// Controllers 0x60 and 0x61 are special: the data byte becomes keyB, the value is 0 and the type
// says up or down. The last two rows check that this holds for control changes only.
const message_case message_cases[] = {
    {"control change", false, midi_message(0xB2, 0x07, 0x64), {2, 7, 100 * 0.00787401f, 1, 3}},
    {"note on", false, midi_message(0x90, 0x3C, 0x7F), {0, 60, 0.99999927f, 1, 3}},
    {"note on, translated", true, midi_message(0x90, 0x3C, 0x7F), {0, 60, 1.0f, 1, 3}},
    {"note off", false, midi_message(0x80, 0x3C, 0x40), {0, 60, 64 * 0.00787401f, 1, 3}},
    {"note off, translated", true, midi_message(0x80, 0x3C, 0x40), {0, 60, 0.0f, 1, 3}},
    {"note on of velocity 0, translated, is a note off", true, midi_message(0x91, 0x3C, 0x00), {1, 60, 0.0f, 1, 3}},
    {"controller 0x60 increments", false, midi_message(0xB0, 0x60, 0x05), {0, 5, 0.0f, 2, 3}},
    {"controller 0x61 decrements", false, midi_message(0xB0, 0x61, 0x05), {0, 5, 0.0f, 3, 3}},
    {"note 96 is a note", false, midi_message(0x90, 0x60, 0x05), {0, 96, 5 * 0.00787401f, 1, 3}},
    {"program 97 is a program", false, midi_message(0xC3, 0x61, 0x00), {3, 97, 0.0f, 1, 3}},
};
}

TEST_F(Midi, EachMessageBecomesItsEvent)
{
    for (const message_case& c : message_cases) {
        SCOPED_TRACE(c.what);
        // Set before the device is made and before the message is played, so the whole row runs
        // under its own setting.
        config->set_bool("/io/midi/", "translate_note_on_off", c.translate);
        auto device = make_device();
        play(*device, {{c.message}});
        ASSERT_EQ(heard.events.size(), 1u);
        const heard_event& e = heard.events[0];
        EXPECT_EQ(e.keyA, c.expected.keyA);
        EXPECT_EQ(e.keyB, c.expected.keyB);
        // The value is a product of floats and is compared with a tolerance, which is why the
        // fields are checked one by one and not as a whole event.
        EXPECT_NEAR(e.value, c.expected.value, 1e-6);
        EXPECT_EQ(e.type, c.expected.type);
        EXPECT_EQ(e.source, io_source_midi);
    }
}

TEST_F(Midi, EightQuarterFramesGiveThePlaylistTheTimeAndShiftTheClock)
{
    auto device = make_device();
    play(*device, quarter_frames(1, 2, 3, 4, 1));
    EXPECT_EQ(timecodes, std::vector<std::string>{"01:02:03:04"});
    EXPECT_EQ(device->get_timecode_rate(), 1);
    EXPECT_EQ(device->get_timecode_rate_name(), "25 fps");
    // Eight entries of 10: each message moves the clock by a quarter of a 40 ms frame. The rate
    // bits arrive only with the last piece, yet the first seven shifts are 10 ms as well.
    EXPECT_EQ(shifts, std::vector<int>(8, 10));
    EXPECT_TRUE(heard.events.empty()) << "time code is no IO event";
}

// A reader that starts in the middle of a time code, or a piece that goes
// missing, never mixes two frames into one time.
TEST_F(Midi, QuarterFramesAreCollectedFromPieceZeroInOrder)
{
    auto device = make_device();
    // Only pieces 4 to 7, as a reader would see them that starts halfway. They must not be joined
    // with the pieces of the next time.
    auto items = quarter_frames(0, 0, 59, 24, 1, 4, 7);        // the end of 00:00:59:24
    auto next = quarter_frames(0, 1, 0, 0, 1);                  // then 00:01:00:00 whole
    auto broken = quarter_frames(0, 1, 0, 2, 1);
    broken.erase(broken.begin() + 3);                           // piece 3 lost
    items.insert(items.end(), next.begin(), next.end());
    items.insert(items.end(), broken.begin(), broken.end());
    play(*device, items);
    EXPECT_EQ(timecodes, std::vector<std::string>{"00:01:00:00"});
    // 4 + 8 + 7 = 19 messages. The clock is shifted per message, whether or not a whole time comes
    // of it.
    EXPECT_EQ(shifts.size(), items.size()) << "every quarter frame still shifts the clock";

    timecodes.clear();
    // Pieces 0 and 1, then an item that makes the read fail. The next call sends pieces 2 to 7,
    // which would complete 00:01:00:00 if the first two were still held.
    play(*device, {{midi_message(0xF1, 0x00, 0)}, {midi_message(0xF1, 0x10, 0)}, {0, 0, true}});
    play(*device, quarter_frames(0, 1, 0, 0, 1, 2, 7));
    EXPECT_TRUE(timecodes.empty()) << "a read error drops the time code half read";
}

TEST_F(Midi, PackedTimeCodeFromOscAndTheClockSwitches)
{
    config->set_bool("/io/midi/", "timesynctomtc", false);
    auto device = make_device();
    // The words run from frames to hours. The low half of each field sits at bit 8, and the rate
    // starts at bit 25 of the hours word. With the clock switch off the time still reaches the
    // sink.
    device->handle_packed_timecode(4u << 8, 3u << 8, 2u << 8, (1u << 8) | (3u << 25));
    EXPECT_EQ(timecodes, std::vector<std::string>{"01:02:03:04"});
    EXPECT_EQ(device->get_timecode_rate(), 3);
    // Rate 3 is 30 frames a second, so a frame lasts 1000 / 30 ms.
    EXPECT_NEAR(device->get_frame_duration(), 33.333333333333336, 1e-12);
    play(*device, quarter_frames(1, 2, 3, 4, 3));
    EXPECT_TRUE(shifts.empty()) << "with \"timesynctomtc\" off the clock is left alone";
}

// The packed form carries up to 5 bits for hours and frames and 6 for minutes
// and seconds, and a quarter-frame stream any nibbles: fields no time code
// has are refused with one log line and change neither the time nor the rate.
TEST_F(Midi, TimeCodeOutOfRangeIsRefused)
{
    qel_remote_log::instance().forget();
    auto device = make_device();
    // Packs a time as the device expects it: the high half of each field at bit 24, the low half
    // at bit 8. Hour 19 is 0x13 and gives 1 and 3. Hours up to 31 need only bit 24 for their high
    // half, so they do not run into the rate at bit 25.
    auto packed = [&](int hh, int mm, int ss, int ff, int rate) {
        device->handle_packed_timecode(static_cast<uint32_t>(((ff >> 4) << 24) | ((ff & 15) << 8)),
                                       static_cast<uint32_t>(((ss >> 4) << 24) | ((ss & 15) << 8)),
                                       static_cast<uint32_t>(((mm >> 4) << 24) | ((mm & 15) << 8)),
                                       static_cast<uint32_t>(((hh >> 4) << 24) | ((hh & 15) << 8) | (rate << 25)));
    };
    struct tc_case {
        int hh, mm, ss, ff, rate;
        bool taken;
    };
    // The frame limit depends on the rate: frame 24 is refused at rate 0 but taken at rate 1, 25
    // is refused at rate 1, and 30 at rate 3. The rows taken are the last frame of the day at each
    // of the four rates.
    const tc_case cases[] = {
        {19, 48, 63, 31, 1, false}, {24, 0, 0, 0, 1, false}, {0, 60, 0, 0, 1, false}, {0, 0, 60, 0, 1, false},
        {0, 0, 0, 24, 0, false},    {0, 0, 0, 25, 1, false}, {0, 0, 0, 30, 3, false}, {23, 59, 59, 23, 0, true},
        {23, 59, 59, 24, 1, true},  {23, 59, 59, 29, 2, true}, {23, 59, 59, 29, 3, true},
    };
    for (const tc_case& c : cases) {
        packed(c.hh, c.mm, c.ss, c.ff, c.rate);
        char text[32];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", c.hh, c.mm, c.ss, c.ff);
        // A refused time leaves the entry before it at the back, so comparing the last entry with
        // the text shows whether this row was taken. The check for empty comes first because the
        // table starts with refused rows.
        EXPECT_EQ(!timecodes.empty() && timecodes.back() == text, c.taken) << text;
        if (c.taken) {
            EXPECT_EQ(device->get_timecode_rate(), c.rate) << text;
        }
    }
    EXPECT_EQ(timecodes.size(), 4u);
    EXPECT_EQ(count_logged("MIDI: time code out of range refused: 19:48:63:31"), 1u);

    // The same through quarter frames: 00:00:75:00 never reaches the playlist.
    timecodes.clear();
    // 75 is 0x4B, so both halves fit into quarter frames and only the check of the assembled time
    // can catch it. The stream says rate 1, but the device must keep rate 3 from the last row
    // taken above.
    play(*device, quarter_frames(0, 0, 75, 0, 1));
    EXPECT_TRUE(timecodes.empty());
    EXPECT_EQ(device->get_timecode_rate(), 3) << "the rate of the last time taken";
}

TEST_F(Midi, SystemExclusiveFullFrameRewindsThePlaylist)
{
    auto device = make_device();
    // Both words begin a system-exclusive message and differ in the last byte only. The one ending
    // in 0x01 rewinds, the one ending in 0x02 does not, so the count is one.
    play(*device, {{midi_message(0xF0, 0x7F, 0x7F, 0x01)}, {midi_message(0xF0, 0x7F, 0x7F, 0x02)}});
    EXPECT_EQ(rewinds, 1);
    EXPECT_TRUE(heard.events.empty());
}

// A system-exclusive message comes as its F0 word and words of data bytes up
// to F7; none of them is an IO event, whatever its bytes look like. Clock
// ticks may come between, and a new status byte ends a message cut short.
TEST_F(Midi, SystemExclusiveBodiesAreNoEvents)
{
    qel_linksunten panel;
    g_linksunten = &panel;
    auto device = make_device();
    // The probe at the end of each case. If the device still took itself to be inside a message,
    // this control change would be swallowed and no event would arrive.
    const uint32_t cc = midi_message(0xB2, 0x07, 0x64);
    struct sysex_case {
        const char* what;
        std::vector<scripted_midi_ports::item> items;
        size_t events;  // the control change at the end of each
    };
    // All cases run on the same device, so a state left over from one would show in the next. The
    // body word with 0x90 in second place holds a byte that looks like a note on, and the number 5
    // beside the clock tick is its time stamp.
    const sysex_case cases[] = {
        {"time-code full frame 01:02:03:04",
         {{midi_message(0xF0, 0x7F, 0x7F, 0x01)}, {midi_message(0x01, 0x21, 0x02, 0x03)},
          {midi_message(0x04, 0xF7, 0, 0)}, {cc}},
         1},
        {"end byte alone in the last word",
         {{midi_message(0xF0, 0x43, 0x10, 0x4C)}, {midi_message(0x00, 0x00, 0x7E, 0x00)}, {midi_message(0xF7, 0, 0)},
          {cc}},
         1},
        {"clock tick inside the body",
         {{midi_message(0xF0, 0x7E, 0x00, 0x06)}, {midi_message(0xF8, 0, 0), 5}, {midi_message(0x01, 0x90, 0x40, 0x7F)},
          {midi_message(0x12, 0xF7, 0, 0)}, {cc}},
         1},
        {"short message inside the F0 word", {{midi_message(0xF0, 0x7D, 0xF7, 0)}, {cc}}, 1},
        {"cut short by a control change",
         {{midi_message(0xF0, 0x7D, 0x01, 0x02)}, {midi_message(0x03, 0x04, 0x05, 0x06)}, {cc}},
         1},
        {"stray end byte and data word", {{midi_message(0xF7, 0, 0)}, {midi_message(0x05, 0x06, 0x07)}, {cc}}, 1},
    };
    for (const sysex_case& c : cases) {
        SCOPED_TRACE(c.what);
        play(*device, c.items);
        ASSERT_EQ(heard.events.size(), c.events);
        EXPECT_EQ(heard.events.back().keyA, 2);
        EXPECT_EQ(heard.events.back().keyB, 7);
    }
    // The device goes before the pointer is cleared and before the panel, a local object, is read
    // or destroyed, so it can no longer deliver a tick to it.
    device.reset();
    g_linksunten = nullptr;
    EXPECT_EQ(panel.clock_ticks(), std::vector<float>{5.0f}) << "real-time bytes inside a body still count";
}

TEST_F(Midi, ClockTicksKeepTheLast24Stamps)
{
    qel_linksunten panel;
    g_linksunten = &panel;
    auto device = make_device();
    std::vector<scripted_midi_ports::item> ticks;
    // Stamps run from 0 to 580 in steps of 20. With 24 kept, the first six fall out, so the oldest
    // left is 6 * 20 = 120.
    for (int i = 0; i < 30; ++i)
        ticks.push_back({midi_message(0xF8, 0, 0), i * 20});
    play(*device, ticks);
    device.reset();
    g_linksunten = nullptr;
    const std::vector<float> kept = panel.clock_ticks();
    ASSERT_EQ(kept.size(), 24u);
    EXPECT_EQ(kept.front(), 6 * 20.0f);
    EXPECT_EQ(kept.back(), 29 * 20.0f);
}

TEST_F(Midi, SendValueWritesAControlChangeToEveryOutput)
{
    auto p = std::make_unique<scripted_midi_ports>();
    p->devices = {{true, "A", false, true}, {true, "B", false, true}};
    scripted_midi_ports* out = p.get();
    // An output is selected by its name with " (output)" added, the form in which list_devices
    // shows it.
    config->set_string_array("/io/midi/devices/", "active_midi_devices", {"A (output)", "B (output)"});
    qel_iomidi device(std::move(p));
    const uint32_t greeting = midi_message(0xB0, 0x55, 0x40);
    // Opening A greets A. Opening B greets A again and then B. That makes three writes for two
    // outputs, and it is the baseline from which the sends below are counted.
    const std::vector<std::pair<int, uint32_t>> opened = {{0, greeting}, {0, greeting}, {1, greeting}};
    EXPECT_EQ(out->written(), opened) << "each output opened greets every output open so far";

    struct send_case {
        int a, b;
        float v;
        bool sent;
        uint32_t message;
    };
    // The value is clamped to 0 to 1 and scaled to 127: 0.5 gives 63.5, which goes out as 64
    // (0x40), 2 goes out as 127 and -1 as 0. Keys are not clamped: a channel outside 0 to 15 or a
    // controller outside 0 to 127 is refused and nothing is written.
    const send_case cases[] = {
        {0, 7, 1.0f, true, midi_message(0xB0, 0x07, 0x7F)},
        {15, 127, 0.5f, true, midi_message(0xBF, 0x7F, 0x40)},
        {3, 1, 2.0f, true, midi_message(0xB3, 0x01, 0x7F)},
        {3, 1, -1.0f, true, midi_message(0xB3, 0x01, 0x00)},
        {16, 7, 1.0f, false, 0},
        {0, 128, 1.0f, false, 0},
        {-1, 7, 1.0f, false, 0},
        {0, -1, 1.0f, false, 0},
    };
    for (const send_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "/" << c.b << " " << c.v);
        const size_t before = out->written().size();
        EXPECT_EQ(device.send_value(c.a, c.b, c.v), c.sent);
        const auto w = out->written();
        if (!c.sent) {
            EXPECT_EQ(w.size(), before);
            continue;
        }
        ASSERT_EQ(w.size(), before + 2);
        EXPECT_EQ(w[before], std::make_pair(0, c.message));
        EXPECT_EQ(w[before + 1], std::make_pair(1, c.message));
    }
    // midi_send works on the global device. The local one above was never installed there, so the
    // answer is 0 although its outputs are open.
    EXPECT_EQ(midi_send(0, 7, 99, 1.0), 0.0) << "no MIDI device is installed";
}

TEST_F(Midi, SendValueWithoutAnOutputAnswersFalse)
{
    auto p = std::make_unique<scripted_midi_ports>();
    p->devices = {{true, "X", true, false}};
    config->set_string_array("/io/midi/devices/", "active_midi_devices", {"X"});
    auto device = std::make_unique<qel_iomidi>(std::move(p));
    ASSERT_EQ(device->input_count(), 1u);
    EXPECT_FALSE(device->send_value(0, 7, 1.0f));
    // Installed so that midi_send reaches a real device and its 0 comes from the lack of an
    // output, not from a missing device. The pointer is cleared again before the device is
    // destroyed.
    g_iomidi = device.get();
    EXPECT_EQ(midi_send(0, 7, 0, 1.0), 0.0);
    g_iomidi = nullptr;
}

TEST_F(Midi, ANameWithOutputOpensTheInputAndOutputOfThatName)
{
    auto p = std::make_unique<scripted_midi_ports>();
    // Index 0 and 1 are the two halves of "X", "Y" is present but not selected, and the last slot
    // is empty. Choosing only the output name must still open both halves of "X" and leave "Y"
    // closed.
    p->devices = {{true, "X", true, false}, {true, "X", false, true}, {true, "Y", true, false}, {}};
    scripted_midi_ports* ports_seen = p.get();
    config->set_string_array("/io/midi/devices/", "active_midi_devices", {"X (output)", "Gone"});
    {
        qel_iomidi device(std::move(p));
        EXPECT_EQ(ports_seen->opened_inputs, std::vector<int>{0});
        EXPECT_EQ(ports_seen->opened_outputs, std::vector<int>{1});
        EXPECT_EQ(ports_seen->filters, std::vector<uint32_t>{0xE600});
        EXPECT_TRUE(logged("MIDI: selected device not present: Gone"));
        EXPECT_FALSE(logged("MIDI: no MIDI devices found"));

        scripted_midi_ports lister;
        lister.devices = {{true, "X", true, false}, {true, "X", false, true}, {}, {true, "", true, false}};
        // The list needs only ports, not a device. Outputs get the suffix and the empty slot is
        // left out.
        EXPECT_EQ(qel_iomidi::list_devices(lister), (std::vector<std::string>{"X", "X (output)", ""}));
    }
}

TEST_F(Midi, WithoutDevicesTheDeviceSaysSoOnceAndRuns)
{
    // Ports that list nothing and ports that do not start must look the same from outside: one
    // line for the lack of devices, one for the missing selection, and a device that still works.
    for (bool starts : {true, false}) {
        SCOPED_TRACE(starts ? "PortMidi lists nothing" : "PortMidi does not start");
        log.lines.clear();
        auto p = std::make_unique<scripted_midi_ports>();
        p->starts = starts;
        config->set_string_array("/io/midi/devices/", "active_midi_devices", {"X"});
        qel_iomidi device(std::move(p));
        EXPECT_EQ(count_logged("MIDI: no MIDI devices found"), 1u);
        EXPECT_EQ(count_logged("MIDI: selected device not present: X"), 1u);
        EXPECT_EQ(device.input_count(), 0u);
        EXPECT_FALSE(device.send_value(0, 7, 1.0f));
        simulate_one_event("Midi 0/7 1");  // g_iomidi is not this one: reported, nothing else
        // Posted events do not come from the ports, so they are dispatched and remembered even
        // with nothing open.
        device.post_event(0, 7, 1.0f, io_event_set, io_source_midi);
        device.process();
        EXPECT_FLOAT_EQ(device.get_last_value(0, 7), 1.0f);
    }
    // Each fallback passed here is the opposite of the expected answer, so the check passes only
    // if the device itself stored the value.
    EXPECT_TRUE(config->get_bool("/io/midi/", "timesynctomtc", false)) << "the defaults were stored";
    EXPECT_TRUE(config->get_bool("/io/midi/", "sendtimecodetoplaylist", false));
    EXPECT_FALSE(config->get_bool("/io/midi/", "translate_note_on_off", true));
}
