// External control in the real program on a machine without MIDI: the MIDI
// device says so once and the program runs; a start command drives a mapped
// receiver.
#include "support/qel_test_program.h"

#include <gtest/gtest.h>

using ms = std::chrono::milliseconds;

namespace {
size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
}

TEST(IoDevices, WithoutMidiTheProgramSaysSoOnceRunsAndMapsTheStartCommand)
{
    qel_test_program p;
    auto settings = qel_test_program::quiet_settings();
    settings.push_back({"/io/midi/devices/active_midi_devices/", "string_array_count", "1"});
    settings.push_back({"/io/midi/devices/active_midi_devices/", "item_0", "Absent Synth"});
    settings.push_back({"/midimappings/config0/iomapline/", "keyA", "0"});
    settings.push_back({"/midimappings/config0/iomapline/", "keyB", "7"});
    settings.push_back({"/midimappings/config0/iomapline/", "receiver", "/qel/trackmanager"});
    settings.push_back({"/midimappings/config0/iomapline/", "type", "1"});
    settings.push_back({"/windows/misc/", "default_start_io_command", "Midi 0/7 0.99, Midi"});
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_output("simulate event: not enough arguments", ms(30000))) << p.output();
    p.wait_for([] { return false; }, ms(1500));  // frames run, the event is dispatched
    ASSERT_TRUE(p.running()) << p.output();
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();

    const std::string out = p.output();
    EXPECT_EQ(count_of(out, "MIDI: no MIDI devices found"), 1u) << out;
    EXPECT_EQ(count_of(out, "MIDI: selected device not present: Absent Synth"), 1u) << out;
    EXPECT_EQ(count_of(out, "simulate event:"), 1u) << "only the bad second item is reported\n" << out;
    EXPECT_EQ(out.find("ALSA lib"), std::string::npos) << "the sound system's own errors are silenced";

    const std::string xml = p.read("config/config.xml");
    EXPECT_EQ(qel_config_value(xml, "/io/midi/", "translate_note_on_off"), "0");
    EXPECT_EQ(qel_config_value(xml, "/io/midi/", "timesynctomtc"), "1");
    EXPECT_EQ(qel_config_value(xml, "/io/midi/", "sendtimecodetoplaylist"), "1");
    EXPECT_EQ(qel_config_value(xml, "/midimappings/config0/iomapline/", "receiver"), "/qel/trackmanager")
        << "the map is kept";
}
