// External control in the real program on a machine without MIDI: the MIDI
// device says so once and the program runs; a start command drives a mapped
// receiver, and so does the timer's "system start". Art-Net drives a mapped
// receiver too, and a DMX USB Pro that is not there is said to be missing.
#include "support/qel_test_artnet_peer.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>

using ms = std::chrono::milliseconds;

namespace {
// The mean x, in window pixels, of the active track's background, (0.3, 0, 0),
// in the main window; -1 when none is seen.
double active_track_x(qel_test_program& p, int& window_width)
{
    qel_test_program::geometry g;
    if (!p.window_geometry(qel_main_window_title, g))
        return -1;
    window_width = g.width;
    const rgb_shot s = screenshot(p, g.x, g.y, g.width, g.height);
    double sum = 0;
    int n = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            if (std::abs(s.channel(x, y, 0) - 77) <= 3 && s.channel(x, y, 1) <= 3 && s.channel(x, y, 2) <= 3) {
                sum += x;
                ++n;
            }
    return n > 100 ? sum / n : -1;
}

// The two track columns meet 11.75 units of 17 across the window.
bool on_track_two(double x, int width)
{
    return x > 11.75 * width / 17.0;
}

// The usual settings with one line of a device's map: (0, key) drives the
// track manager as the given type.
std::vector<qel_test_program::setting> track_manager_mapped(const std::string& mappings, const std::string& key,
                                                            const std::string& type)
{
    auto settings = qel_test_program::quiet_settings();
    const std::string line = "/" + mappings + "/config0/iomapline/";
    settings.push_back({line, "keyA", "0"});
    settings.push_back({line, "keyB", key});
    settings.push_back({line, "receiver", "/qel/trackmanager"});
    settings.push_back({line, "type", type});
    return settings;
}

// Starts the program and checks that track 1 is the active one.
void start_on_track_one(qel_test_program& p, const std::vector<qel_test_program::setting>& settings)
{
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
    int width = 0;
    double x = -1;
    ASSERT_TRUE(p.wait_for([&] { x = active_track_x(p, width); return x > 0; }, ms(30000))) << p.output();
    EXPECT_FALSE(on_track_two(x, width)) << "track 1 is active after start-up";
}

// A key pressed on the main window makes track 2 active; the program then
// quits cleanly.
void expect_key_makes_track_two_active_and_quit(qel_test_program& p, const std::string& key)
{
    int width = 0;
    double x = -1;
    EXPECT_TRUE(p.send_keys(qel_main_window_title, {key}, [&] {
        x = active_track_x(p, width);
        return on_track_two(x, width);
    }, ms(30000))) << "active track background at x " << x << " of " << width << "\n" << p.output();
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
}

TEST(IoDevices, WithoutMidiTheProgramSaysSoOnceRunsAndMapsTheStartCommand)
{
    qel_test_program p;
    auto settings = track_manager_mapped("midimappings", "7", "1");
    settings.push_back({"/io/midi/devices/active_midi_devices/", "string_array_count", "1"});
    settings.push_back({"/io/midi/devices/active_midi_devices/", "item_0", "Absent Synth"});
    settings.push_back({"/windows/misc/", "default_start_io_command", "Midi 0/7 0.99, Midi"});
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_output("simulate event: not enough arguments", ms(30000))) << p.output();
    p.wait_for([] { return false; }, ms(1500));  // frames run, the event is dispatched
    ASSERT_TRUE(p.running()) << p.output();
    // The mapped event made track 2 active: the active background stands in
    // the right one of the two track columns.
    int width = 0;
    double x = -1;
    EXPECT_TRUE(p.wait_for([&] { x = active_track_x(p, width); return on_track_two(x, width); }, ms(30000)))
        << "active track background at x " << x << " of " << width;
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();

    const std::string out = p.output();
    EXPECT_EQ(qel_occurrences(out, "MIDI: no MIDI devices found"), 1u) << out;
    EXPECT_EQ(qel_occurrences(out, "MIDI: selected device not present: Absent Synth"), 1u) << out;
    EXPECT_EQ(qel_occurrences(out, "simulate event:"), 1u) << "only the bad second item is reported\n" << out;
    EXPECT_EQ(out.find("ALSA lib"), std::string::npos) << "the sound system's own errors are silenced";

    const std::string xml = p.read("config/config.xml");
    EXPECT_EQ(qel_config_value(xml, "/io/midi/", "translate_note_on_off"), "0");
    EXPECT_EQ(qel_config_value(xml, "/io/midi/", "timesynctomtc"), "1");
    EXPECT_EQ(qel_config_value(xml, "/io/midi/", "sendtimecodetoplaylist"), "1");
    EXPECT_EQ(qel_config_value(xml, "/midimappings/config0/iomapline/", "receiver"), "/qel/trackmanager")
        << "the map is kept";
}

TEST(IoDevices, AMappedKeyPressedOnTheMainWindowMakesTrackTwoActive)
{
    qel_test_program p;
    auto settings = track_manager_mapped("keyboardmappings", "50", "3");
    settings.push_back({"/keyboardmappings/config0/iomapline/", "delta", "0.99"});
    settings.push_back({"/keyboardmappings/config0/iomapline/", "time", "0"});
    ASSERT_NO_FATAL_FAILURE(start_on_track_one(p, settings));
    expect_key_makes_track_two_active_and_quit(p, "2");
}

TEST(IoDevices, TheTimersSystemStartDrivesItsMappedLineAtStartUp)
{
    qel_test_program p;
    auto settings = track_manager_mapped("timermappings", "11", "3");
    settings.push_back({"/timermappings/config0/iomapline/", "delta", "0.99"});
    settings.push_back({"/timermappings/config0/iomapline/", "time", "0"});
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
    int width = 0;
    double x = -1;
    EXPECT_TRUE(p.wait_for([&] { x = active_track_x(p, width); return on_track_two(x, width); }, ms(30000)))
        << "active track background at x " << x << " of " << width << "\n" << p.output();
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

// The node on 127.0.0.1:6454, a peer on 127.0.0.2:6454 (both under the CTest
// lock on that port).
TEST(IoDevices, ArtNetDmxOnAMappedChannelMakesTrackTwoActive)
{
    qel_test_program p;
    auto settings = track_manager_mapped("dmxmappings", "1", "1");
    settings.push_back({"/io/dmx/artnet/", "open_artnet", "1"});
    settings.push_back({"/io/dmx/artnet/", "networkinterface", "127.0.0.1"});
    settings.push_back({"/io/dmx/artnet/", "destination", "127.0.0.2"});
    ASSERT_NO_FATAL_FAILURE(start_on_track_one(p, settings));
    int width = 0;
    double x = -1;
    // The poll's answer says the node runs; then channel 1 = 128 of
    // universe 0 selects track 2 (128 / 255 of two tracks).
    const auto lines = qel_run_artnet_peer("127.0.0.2", {"poll:127.0.0.1", "expect:1:20", "dmx:127.0.0.1:0:0:8000"});
    ASSERT_EQ(qel_peer_lines(lines, "reply").size(), 1u) << p.output();
    EXPECT_TRUE(p.wait_for([&] { x = active_track_x(p, width); return on_track_two(x, width); }, ms(30000)))
        << "active track background at x " << x << " of " << width << "\n" << p.output();
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
    const std::string xml = p.read("config/config.xml");
    EXPECT_EQ(qel_config_value(xml, "/io/dmx/artnet/", "destination"), "127.0.0.2");
    EXPECT_EQ(qel_config_value(xml, "/io/dmx/artnet/", "shortname"), "Qelvaroth1");
    EXPECT_NE(xml.find("allowed_sources"), std::string::npos) << "stored with its default";
}

TEST(IoDevices, AMissingDmxUsbProIsSaidAndTheProgramRuns)
{
    qel_test_program p;
    auto settings = qel_test_program::quiet_settings();
    settings.push_back({"/io/dmx/", "connectonstart", "1"});
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
    EXPECT_TRUE(p.wait_for_output("Looking for Devices  - 0 Found", ms(30000))) << p.output();
    p.wait_for([] { return false; }, ms(1000));
    ASSERT_TRUE(p.running()) << p.output();
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

// A key learnt as a person learns one, under a window manager: Shift+1 shows
// the keyboard's map (its line maps k to the track manager), a click on the
// line's learn button, then j pressed at once, with the focus where the
// button left it; Apply, OK, and Yes to use the changed map. j pressed on the
// main window then drives the line.
TEST(IoDevices, AKeyPressedRightAfterTheLearnButtonIsLearnt)
{
    qel_test_program p;
    p.use_window_manager(true);
    auto settings = track_manager_mapped("keyboardmappings", "107", "3");
    settings.push_back({"/keyboardmappings/config0/iomapline/", "delta", "0.99"});
    settings.push_back({"/keyboardmappings/config0/iomapline/", "time", "0"});
    settings.push_back({"/io/dialogsettings/", "lastopen", "2"});  // the keyboard's map
    // OK stores the dialog's rows: nothing may start sending.
    for (const char* key : {"send", "sendingreply"})
        settings.push_back({"/osc/", key, "0"});
    for (const char* key : {"timesync", "distribute_io_events"})
        settings.push_back({"/osc/broadcast/", key, "0"});
    ASSERT_NO_FATAL_FAILURE(start_on_track_one(p, settings));
    const std::string dialog = "Midi,Keyboard,DMX";
    ASSERT_TRUE(p.send_keys(qel_main_window_title, {"shift+1"}, [&] { return p.window_viewable(dialog); },
                            ms(20000)))
        << p.output();
    qel_test_program::geometry g;
    ASSERT_TRUE(p.window_geometry(dialog, g));
    auto click = [&](int x, int y) {
        p.x_command("timeout 10 xdotool mousemove " + std::to_string(g.x + x) + " " + std::to_string(g.y + y) +
                    " sleep 0.3 click 1 sleep 0.3");
    };
    // The learn button stands right of "Event" atop the dialog's right
    // half; Apply at the bottom left of that half, OK at the dialog's
    // bottom right.
    const int learn_x = g.width / 2 + 103, learn_y = 84;
    auto learn_face = [&] { return screenshot(p, g.x + learn_x - 40, g.y + learn_y - 10, 80, 20).pixels; };
    const std::string showing_k = learn_face();
    std::string waiting;
    click(learn_x, learn_y);
    ASSERT_TRUE(p.wait_for([&] { waiting = learn_face(); return waiting != showing_k; }, ms(20000)));
    p.x_command("timeout 10 xdotool key j");
    EXPECT_TRUE(p.wait_for([&] { return learn_face() != waiting; }, ms(20000))) << "the learn still waits";
    click(g.width / 2 + 51, g.height - 76);  // Apply
    click(g.width - 61, g.height - 24);      // OK
    const std::string question = "Qelvaroth: IO Event Map Changed";
    ASSERT_TRUE(p.wait_for([&] { return p.window_viewable(question); }, ms(20000))) << p.output();
    ASSERT_TRUE(p.send_keys(question, {"Return"}, [&] {
        return !p.window_viewable(question) && !p.window_viewable(dialog);
    }, ms(20000)));

    expect_key_makes_track_two_active_and_quit(p, "j");
}
