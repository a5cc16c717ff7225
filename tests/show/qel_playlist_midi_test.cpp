// MIDI time code reaching the playlist as the program wires it: the MIDI
// reader thread hands each complete code to the playlist, whose next frame
// matches it against the row comments.
#include "show/qel_playlist_fixture.h"

#include "control/qel_io_fixture.h"
#include "control/qel_iomidi.h"

#include <gtest/gtest.h>

namespace {
std::vector<scripted_midi_ports::item> quarter_frames(int hh, int mm, int ss, int ff)
{
    const int rate = 1;  // 25 fps
    const int values[4] = {ff, ss, mm, hh | (rate << 5)};
    std::vector<scripted_midi_ports::item> out;
    for (int piece = 0; piece < 8; ++piece) {
        const int v = values[piece / 2];
        out.push_back({midi_message(0xF1, (piece << 4) | (piece % 2 ? v >> 4 : v & 0x0F), 0)});
    }
    return out;
}

// The playlist as the MIDI device's time-code sink, a device on one scripted
// input, and the playlist's frames run by the test.
class midi_playlist {
public:
    midi_playlist()
    {
        qel_midi_timecode_sinks sinks;
        qel_playlist* playlist = f.playlist.get();
        sinks.external_timecode = [playlist](const std::string& t) { playlist->set_external_timecode(t); };
        sinks.request_rewind = [playlist] { playlist->request_rewind(); };
        qel_iomidi::set_timecode_sinks(sinks);
        auto p = std::make_unique<scripted_midi_ports>();
        p->devices = {{true, "X", true, false}};
        ports = p.get();
        f.config->set_string_array("/io/midi/devices/", "active_midi_devices", {"X"});
        device = std::make_unique<qel_iomidi>(std::move(p));
    }
    ~midi_playlist()
    {
        device.reset();
        qel_iomidi::set_timecode_sinks({});
    }

    playlist_fixture f;
    scripted_midi_ports* ports = nullptr;  // owned by the device
    std::unique_ptr<qel_iomidi> device;
};
}  // namespace

TEST(PlaylistMidi, EightQuarterFramesFireTheTimeCodedRowOnce)
{
    midi_playlist m;
    m.f.set_comments({{4, "00:00:02:00"}});
    m.ports->play(0, quarter_frames(0, 0, 1, 20));
    ASSERT_TRUE(m.ports->wait_until_read());
    m.f.playlist->update();
    EXPECT_TRUE(m.f.fired_rows().empty());
    m.ports->play(0, quarter_frames(0, 0, 2, 5));
    ASSERT_TRUE(m.ports->wait_until_read());
    EXPECT_EQ(m.f.playlist->external_timecode(), "00:00:02:05");
    for (int frame = 0; frame < 3; ++frame)
        m.f.playlist->update();
    EXPECT_EQ(m.f.fired_rows(), std::vector<int>{4});
    EXPECT_EQ(m.f.current().get_pointer(), 5);
}

// The reader thread keeps delivering codes while the main thread runs its
// frames (a ThreadSanitizer build checks the hand-over).
TEST(PlaylistMidi, CodesArriveWhileFramesRun)
{
    midi_playlist m;
    m.f.set_comments({{2, "00:00:01:00"}, {9, "00:00:03:00"}});
    std::vector<scripted_midi_ports::item> stream;
    for (int s = 0; s < 4; ++s)
        for (int ff = 0; ff < 25; ff += 4) {
            const auto frames = quarter_frames(0, 0, s, ff);
            stream.insert(stream.end(), frames.begin(), frames.end());
        }
    m.ports->play(0, stream);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m.f.playlist->external_timecode() != "00:00:03:24" && std::chrono::steady_clock::now() < deadline)
        m.f.playlist->update();
    ASSERT_TRUE(m.ports->wait_until_read());
    m.f.playlist->update();
    m.f.playlist->update();
    EXPECT_EQ(m.f.playlist->last_timecode(), "00:00:03:24");
    // However the codes and frames met, no coded row fired twice and the
    // latest fired last (a frame that saw only the later code skips row 2).
    const std::vector<int> fired = m.f.fired_rows();
    EXPECT_TRUE(fired == (std::vector<int>{2, 9}) || fired == std::vector<int>{9}) << ::testing::PrintToString(fired);
}
