// Time code from other machines through the real program's OSC port: a show
// gets "/qel/midi" at frame rate for as long as it runs, and a sender may put
// any numbers in it.
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ms = std::chrono::milliseconds;

namespace {
const std::string local = "127.0.0.1";

// A "/qel/midi" message with the time code packed as the MIDI time-code
// sender packs it: each field's low nibble in the second byte, its high bits
// in the top byte, the rate above the hours.
std::string packed_timecode(int hh, int mm, int ss, int ff, int rate)
{
    auto word = [](int v, int extra) { return std::to_string(((v >> 4) << 24) | ((v & 15) << 8) | extra); };
    return "[\"/qel/midi\", \"iiii\", " + word(ff, 0) + ", " + word(ss, 0) + ", " + word(mm, 0) + ", " +
           word(hh, rate << 25) + "]";
}
}

// Ten seconds of time code write one log line, not 250 (the log
// window would keep every one for the rest of the run); a time code with
// fields no time has is refused with one line and never reaches the playlist.
TEST(OscTimeCode, ItsLogLineIsRateLimitedAndFieldsOutOfRangeAreRefused)
{
    const int port = qel_test_free_udp_port_any();
    ASSERT_GT(port, 0);
    auto settings = qel_test_program::quiet_settings();
    settings.push_back({"/osc/receiving/", "address", "2130706433"});  // 127.0.0.1
    settings.push_back({"/osc/receiving/", "port", std::to_string(port)});
    for (const char* path : {"/osc/sending/", "/osc/sendingreply/", "/osc/broadcast/"})
        settings.push_back({path, "address", local});
    settings.push_back({"/osc/", "receive", "1"});
    qel_test_program p;
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();

    // The receiver is up once a message to an unknown address is logged.
    bool up = false;
    for (int i = 0; i < 60 && !up; ++i) {
        ASSERT_TRUE(qel_osc_peer_send(local, local, port, {"[\"/qel/probe" + std::to_string(i) + "\", \"f\", 1]"}));
        up = p.wait_for_output("could not resolve /qel/probe", ms(1000));
    }
    ASSERT_TRUE(up) << p.output();

    ASSERT_TRUE(qel_osc_peer_send(local, local, port, {packed_timecode(19, 48, 63, 31, 1)}));
    // Ten seconds of time code at 25 frames, in batches a socket buffer holds.
    for (int batch = 0; batch < 5; ++batch) {
        std::vector<std::string> packets;
        for (int frame = batch * 50; frame < (batch + 1) * 50; ++frame)
            packets.push_back(packed_timecode(1, 0, frame / 25, frame % 25, 1));
        ASSERT_TRUE(qel_osc_peer_send(local, local, port, packets));
    }
    // Packets are handled in order: once a later one is seen the rest were.
    bool seen = false;
    for (int i = 0; i < 10 && !seen; ++i) {
        const std::string marker = "[\"/qel/timecode_sent" + std::to_string(i) + "\", \"f\", 1]";
        ASSERT_TRUE(qel_osc_peer_send(local, local, port, {marker}));
        seen = p.wait_for_output("could not resolve /qel/timecode_sent", ms(3000));
    }
    ASSERT_TRUE(seen) << p.output();

    const std::string out = p.output();
    EXPECT_EQ(qel_occurrences(out, "playlist: external time code"), 1u) << out.substr(0, 4000);
    EXPECT_EQ(qel_occurrences(out, "19:48:63:31"), 1u);
    EXPECT_EQ(qel_occurrences(out, "MIDI: time code out of range refused: 19:48:63:31"), 1u);

    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
