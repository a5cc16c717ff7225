// The OSC controller in the real program, driven by liblo's oscsend and a
// python3 peer and watched with oscdump: the switches of a first start and
// the port it holds, the mirrored track values, control by address, bundles,
// TUIO, patch blobs, the replies on the reply port, simulated IO events and
// their senders, and two movies mixed by remote control.
//
// Each test takes ports free on every local address and binds the program's
// receive socket to 127.0.0.1, so packets from 127.0.0.1 are the program's
// own and 127.0.0.2 is another machine. Every address the program could send
// to is set to 127.0.0.1 before a send switch is turned on.
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"
#include "support/qel_test_time.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using ms = std::chrono::milliseconds;
using setting = qel_test_program::setting;

namespace {
// A 4 s movie of one colour in the program's folder, by the ffmpeg tool;
// empty when it could not be made.
std::string colour_movie(const qel_test_program& p, const std::string& colour)
{
    const std::string path = (p.dir() / (colour + ".mp4")).string();
    const bool made = qel_run_tool({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "color=" + colour + ":s=320x240:r=25", "-t", "4", "-pix_fmt", "yuv420p", path},
                                   ms(60000));
    return made ? path : std::string();
}
const std::string local = "127.0.0.1";
const std::string other_machine = "127.0.0.2";
using osc_ports = qel_test_osc_ports;

// One line of a device's map: (keyA, keyB) sets the receiver (type 1).
void add_map_line(std::vector<setting>& s, const std::string& mappings, int a, int b, const std::string& receiver)
{
    const std::string line = "/" + mappings + "/config0/iomapline/";
    s.push_back({line, "keyA", std::to_string(a)});
    s.push_back({line, "keyB", std::to_string(b)});
    s.push_back({line, "receiver", receiver});
    s.push_back({line, "type", "1"});
}

void start_program(qel_test_program& p, const std::vector<setting>& settings)
{
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
}

// The value last mirrored to an address; none before the first.
std::optional<double> last_value(const std::vector<qel_osc_dumped>& messages, const std::string& address)
{
    std::optional<double> v;
    for (const qel_osc_dumped& m : messages)
        if (m.address == address && m.types == "f")
            v = m.number(0);
    return v;
}

bool near(std::optional<double> v, double want)
{
    return v && std::abs(*v - want) < 1e-4;
}

// Waits until every address was last mirrored with its value.
::testing::AssertionResult mirrored(const qel_oscdump& dump, const std::vector<std::pair<std::string, double>>& want,
                                    ms timeout = ms(20000))
{
    const bool ok = dump.wait_for(
        [&](const std::vector<qel_osc_dumped>& m) {
            for (const auto& [address, value] : want)
                if (!near(last_value(m, address), value))
                    return false;
            return true;
        },
        timeout);
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "mirrored so far:\n" << dump.text();
}

// The messages that came after the first `from`.
std::vector<qel_osc_dumped> since(const qel_oscdump& dump, size_t from)
{
    std::vector<qel_osc_dumped> m = dump.messages();
    m.erase(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(std::min(from, m.size())));
    return m;
}

void pause_for(ms time)
{
    std::this_thread::sleep_for(time);
}

// A JSON string holding the text, for the python3 peer's packets.
std::string json_text(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string message(const std::string& address, const std::string& types, const std::vector<std::string>& values)
{
    std::string out = "[" + json_text(address) + ", " + json_text(types);
    for (const std::string& v : values)
        out += ", " + v;
    return out + "]";
}

std::string bundle(const std::vector<std::string>& elements)
{
    std::string out = "{\"bundle\": [";
    for (size_t i = 0; i < elements.size(); ++i)
        out += (i ? ", " : "") + elements[i];
    return out + "]}";
}

// A "/qel/trackmanager" message whose blob holds a patch document with a
// "Track" element of these attributes and children (LZF by the peer).
std::string patch_message(const std::string& track_inside, const std::string& track_attributes = "")
{
    const std::string xml = "<QelvarothPatch_V2_0><Track" + track_attributes + ">" + track_inside +
                            "</Track></QelvarothPatch_V2_0>";
    return message("/qel/trackmanager", "z", {json_text(xml)});
}

// The first position of each text in the program's output, in order; npos
// for a missing one.
std::vector<size_t> positions(const std::string& out, const std::vector<std::string>& texts)
{
    std::vector<size_t> at;
    for (const std::string& t : texts)
        at.push_back(out.find(t));
    return at;
}

// Whether the process holds a UDP socket on the port (ss -ulpn).
bool holds_udp_port(pid_t pid, int port)
{
    std::string out;
    if (!qel_run_tool({"/usr/bin/ss", "-H", "-u", "-l", "-p", "-n"}, ms(10000), &out))
        return false;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.find(":" + std::to_string(port) + " ") != std::string::npos &&
            line.find("pid=" + std::to_string(pid) + ",") != std::string::npos)
            return true;
    return false;
}

void stop_cleanly(qel_test_program& p)
{
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
}

// The one test of the default port 7000: it runs under a CTest lock.
TEST(OscProgram, AFirstStartWritesEverySwitchOffAndPort7000IsHeldOnlyWhileReceiving)
{
    qel_test_program p;
    start_program(p, qel_test_program::quiet_settings());
    p.wait_for([] { return false; }, ms(1500));
    EXPECT_FALSE(holds_udp_port(p.pid(), 7000)) << "receiving is off by default";
    stop_cleanly(p);
    const std::string xml = p.read("config/config.xml");
    for (const char* key : {"receive", "send", "sendingreply"})
        EXPECT_EQ(qel_config_value(xml, "/osc/", key), "0") << key;

    auto settings = qel_test_program::quiet_settings();
    settings.push_back({"/osc/", "receive", "1"});
    start_program(p, settings);
    EXPECT_TRUE(p.wait_for([&] { return holds_udp_port(p.pid(), 7000); }, ms(20000))) << p.output();
    stop_cleanly(p);
}

TEST(OscProgram, MirrorsTheTracksAndFollowsMessagesBundlesTuioAndPatchBlobs)
{
    osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_oscdump mirror(ports.send);
    ASSERT_TRUE(mirror.ready()) << "oscdump did not answer on port " << ports.send;
    qel_test_program p;
    auto settings = qel_test_osc_settings(ports, true, false);
    add_map_line(settings, "tuiomappings", 2, 0, "/qel/track/2");
    start_program(p, settings);

    // The first frames send every exported value once, in byte order.
    ASSERT_TRUE(mirror.wait_for([](const auto& m) { return m.size() >= 3; }, ms(30000))) << p.output();
    pause_for(ms(2000));
    {
        const std::vector<qel_osc_dumped> m = mirror.messages();
        ASSERT_EQ(m.size(), 3u) << "nothing more while nothing changes:\n" << mirror.text();
        const std::pair<const char*, double> first[] = {
            {"/qel/track/1/", 1.0}, {"/qel/track/2/", 0.0}, {"/qel/trackmanager", 0.0}};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(m[i].address, first[i].first);
            EXPECT_EQ(m[i].types, "f");
            EXPECT_DOUBLE_EQ(m[i].number(0), first[i].second) << m[i].line;
        }
    }

    // Control by address, with an int, without an argument.
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/trackmanager", "i", {"2"}));
    EXPECT_TRUE(mirrored(mirror, {{"/qel/trackmanager", 0.5}}));
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/trackmanager"));
    EXPECT_TRUE(mirrored(mirror, {{"/qel/trackmanager", 0.0}}));
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/track/1"));
    EXPECT_TRUE(mirrored(mirror, {{"/qel/track/1/", 0.0}, {"/qel/track/2/", 1.0}}));

    // An address nobody answers is logged and the message after it still
    // works; a bundle nested three deep dispatches every message in order
    // (the unknown addresses log in the order they were dispatched).
    ASSERT_TRUE(qel_osc_peer_send(local, local, ports.receive,
                                  {bundle({message("/foo", "f", {"1"}), message("/qel/trackmanager", "i", {"2"})})}));
    EXPECT_TRUE(p.wait_for_output("could not resolve /foo", ms(20000))) << p.output();
    EXPECT_TRUE(mirrored(mirror, {{"/qel/trackmanager", 0.5}}));
    const std::string nested = bundle({message("/nest/one", "f", {"1"}),
                                       bundle({message("/nest/two", "f", {"1"}),
                                               bundle({message("/nest/three", "f", {"1"}),
                                                       message("/qel/track/1", "f", {"0.25"}),
                                                       message("/qel/trackmanager", "i", {"1"})}),
                                               message("/nest/four", "f", {"1"})}),
                                       message("/qel/track/1", "f", {"0.75"})});
    ASSERT_TRUE(qel_osc_peer_send(local, local, ports.receive, {nested}));
    EXPECT_TRUE(mirrored(mirror, {{"/qel/track/1/", 0.75}, {"/qel/track/2/", 0.25}, {"/qel/trackmanager", 0.0}}));
    ASSERT_TRUE(p.wait_for_output("could not resolve /nest/four", ms(20000))) << p.output();
    const auto at = positions(p.output(), {"could not resolve /nest/one", "could not resolve /nest/two",
                                           "could not resolve /nest/three", "could not resolve /nest/four"});
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_TRUE(at[i - 1] < at[i] && at[i] != std::string::npos) << "message " << i << "\n" << p.output();

    // A TUIO tracker: three fingers, the third one's x drives track 2.
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/tuio/2Dcur", "siii", {"alive", "10", "20", "30"}));
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/tuio/2Dcur", "sifffff", {"set", "30", "0.5", "0.25", "0", "0", "0"}));
    EXPECT_TRUE(mirrored(mirror, {{"/qel/track/2/", 0.5}, {"/qel/track/1/", 0.5}}));

    // A patch for the active track (track 1): its crossfade switch off and a
    // value; the partner no longer follows, then a second patch switches it
    // on again.
    const size_t before_patch = mirror.messages().size();
    ASSERT_TRUE(qel_osc_peer_send(
        local, local, ports.receive,
        {patch_message("<Layermodes><Choice2 value=\"0\"/></Layermodes><Crossfade><Choice value=\"0\"/></Crossfade>",
                       " Value=\"0.3\"")}));
    EXPECT_TRUE(mirrored(mirror, {{"/qel/track/1/", 0.3}}));
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/track/1", "f", {"0.8"}));
    EXPECT_TRUE(mirrored(mirror, {{"/qel/track/1/", 0.8}}));
    pause_for(ms(500));
    for (const qel_osc_dumped& m : since(mirror, before_patch))
        EXPECT_NE(m.address, "/qel/track/2/") << "track 2 followed with the crossfade off: " << m.line;
    ASSERT_TRUE(qel_osc_peer_send(
        local, local, ports.receive,
        {patch_message("<Crossfade><Choice value=\"1\"/></Crossfade>", " Value=\"0.1\"")}));
    EXPECT_TRUE(mirrored(mirror, {{"/qel/track/1/", 0.1}, {"/qel/track/2/", 0.9}}));

    // The wipe mode shows on the track's mode choice: a patch that selects
    // the second mode changes track 1's panel in the main window (in the
    // column 8.5 to 11.75 units of 17 across, below the clock, on the
    // active track's background), one that selects the first brings the
    // same picture back.
    qel_test_program::geometry g;
    ASSERT_TRUE(p.window_geometry(qel_main_window_title, g));
    const auto track_panel = [&] {
        const rgb_shot s = screenshot(p, g.x + g.width * 85 / 170, g.y, g.width * 325 / 1700, g.height);
        for (int y = 0; y < s.h; ++y)
            if (std::abs(s.channel(5, y, 0) - 77) <= 3 && s.channel(5, y, 1) <= 3 && s.channel(5, y, 2) <= 3)
                return s.pixels.substr(static_cast<size_t>(y) * s.w * 3);
        return std::string();
    };
    const auto select_mode = [&](int index) {
        return qel_osc_peer_send(
            local, local, ports.receive,
            {patch_message("<Layermodes><Choice2 value=\"" + std::to_string(index) + "\"/></Layermodes>")});
    };
    std::string first_mode;
    ASSERT_TRUE(
        p.wait_for([&] { return !(first_mode = track_panel()).empty() && track_panel() == first_mode; }, ms(20000)))
        << "no track panel that stands still (needs xwd and ImageMagick's convert)";
    ASSERT_TRUE(select_mode(1));
    EXPECT_TRUE(p.wait_for(
        [&] {
            const std::string now = track_panel();
            return !now.empty() && now != first_mode;
        },
        ms(20000)));
    ASSERT_TRUE(select_mode(0));
    EXPECT_TRUE(p.wait_for([&] { return track_panel() == first_mode; }, ms(20000)));

    EXPECT_TRUE(p.running());
    stop_cleanly(p);
}

TEST(OscProgram, AnswersSyncWithItsStopwatchHoldsTheClockAndSendsTheLiveSignAndARenderPreview)
{
    osc_ports ports;
    ASSERT_TRUE(ports.ok());
    std::optional<qel_oscdump> replies(ports.reply);
    ASSERT_TRUE(replies->ready());
    qel_test_program p;
    auto settings = qel_test_osc_settings(ports, false, true);
    settings.push_back({"/windows/out/", "use_different_rendersize", "1"});
    settings.push_back({"/windows/out/", "rendersizeX", "1024"});
    settings.push_back({"/windows/out/", "rendersizeY", "768"});
    start_program(p, settings);

    const auto livesigns = [&](size_t from = 0) {
        std::vector<qel_osc_dumped> out;
        for (const qel_osc_dumped& m : since(*replies, from))
            if (m.address == "/qel/reply" && !m.args.empty() && m.args[0] == "livesign")
                out.push_back(m);
        return out;
    };
    // Once per second of program clock, with its seven values.
    ASSERT_TRUE(replies->wait_for([&](const auto&) { return livesigns().size() >= 4; }, ms(30000)))
        << replies->text() << p.output();
    {
        const auto signs = livesigns();
        for (size_t i = 0; i < signs.size(); ++i) {
            const qel_osc_dumped& s = signs[i];
            ASSERT_EQ(s.types, "siiifiii") << s.line;
            EXPECT_EQ(s.args[6], "1024") << s.line;
            EXPECT_EQ(s.args[7], "768") << s.line;
            EXPECT_GE(s.number(5), 1) << "processors: " << s.line;
            if (i == 0)
                continue;
            // The sign goes with the first frame a second after the last, so
            // a step also holds one frame period; under the sanitizers one
            // frame (the first ones above all) can last seconds of its own,
            // so only the plain build holds the step to below two seconds.
            const double clock_step = s.number(1) - signs[i - 1].number(1);
            EXPECT_GE(clock_step, 1000) << s.line;
            if (qel_test_frames_keep_pace()) {
                EXPECT_LT(clock_step, 2000) << "one per second, not one per two: " << s.line;
            }
            EXPECT_GT(s.number(2), signs[i - 1].number(2)) << "the frame counter runs: " << s.line;
        }
    }

    // "/qel/sync" answers the stopwatch minus the new clock, once. The clock
    // then stands at the new value for 250 frames, so the live sign, due
    // one second past it, pauses.
    struct answer {
        double value = 0;
        std::chrono::steady_clock::time_point sent, seen;
    };
    const auto sync = [&](const std::string& clock, answer& a) {
        const size_t from = replies->messages().size();
        a.sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/sync", "sf", {"MSGID7", clock}));
        std::vector<qel_osc_dumped> got;
        const auto answers = [&] {
            got.clear();
            for (const qel_osc_dumped& m : since(*replies, from))
                if (m.address == "/qel/reply" && m.args.size() >= 2 && m.args[1] == "/qel/sync")
                    got.push_back(m);
            return !got.empty();
        };
        ASSERT_TRUE(replies->wait_for([&](const auto&) { return answers(); }, ms(20000))) << replies->text();
        a.seen = std::chrono::steady_clock::now();
        ASSERT_EQ(got[0].types, "ssti") << got[0].line;
        EXPECT_EQ(got[0].args[0], "MSGID7");
        EXPECT_EQ(got[0].args[2], "00000000.00000001") << "a time tag of 1";
        a.value = got[0].number(3);
        pause_for(ms(2000));
        answers();
        EXPECT_EQ(got.size(), 1u) << replies->text();
        EXPECT_TRUE(livesigns(from).empty()) << "the clock was not held:\n" << replies->text();
    };
    answer first, second;
    ASSERT_NO_FATAL_FAILURE(sync("250.75", first));
    ASSERT_NO_FATAL_FAILURE(sync("-5", second));
    // Both answers read one stopwatch: the first plus 250 and the second
    // plus 0 (a negative clock counts as 0) lie as far apart as the two
    // dispatches did.
    const double stopwatch_step = (second.value + 0) - (first.value + 250);
    const auto ms_between = [](auto a, auto b) {
        return static_cast<double>(std::chrono::duration_cast<ms>(b - a).count());
    };
    EXPECT_GE(stopwatch_step, ms_between(first.seen, second.sent) - 5);
    EXPECT_LE(stopwatch_step, ms_between(first.sent, second.seen) + 5);

    // The render output's preview: one bundle holding a JPEG of 128 x 96 for
    // a 1024 x 768 render size, small enough for one datagram. oscdump shows
    // a blob this large only by its size: the python3 peer takes the port.
    replies.reset();
    qel_osc_listener listener(ports.reply);
    ASSERT_TRUE(listener.ready());
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/render", "s", {"PREVIEW"}));
    std::vector<qel_osc_dumped> preview;
    ASSERT_TRUE(listener.wait_for(
        [&](const auto& m) {
            preview.clear();
            for (const qel_osc_dumped& r : m)
                if (r.address == "/qel/reply" && !r.args.empty() && r.args[0] == "/qel/render")
                    preview.push_back(r);
            return !preview.empty();
        },
        ms(20000)))
        << listener.text() << p.output();
    ASSERT_EQ(preview[0].types, "stb") << preview[0].line;
    EXPECT_EQ(preview[0].depth, 1) << "inside one bundle:\n" << listener.text();
    const std::string& jpeg = preview[0].args[2];
    EXPECT_LE(jpeg.size(), 4096u);
    const std::filesystem::path file = p.dir() / "preview.jpg";
    qel_write_text_file(file, jpeg);
    std::string identified;
    ASSERT_TRUE(qel_run_tool({"/usr/bin/identify", "-format", "%m %w %h", file.string()}, ms(20000), &identified))
        << identified;
    EXPECT_EQ(identified, "JPEG 128 96");

    stop_cleanly(p);
}

TEST(OscProgram, SimulatedEventsAndTextLinesAreTakenFromOtherAllowedSendersOnly)
{
    osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_oscdump mirror(ports.send);
    ASSERT_TRUE(mirror.ready());
    qel_test_program p;
    auto settings = qel_test_osc_settings(ports, true, false);
    add_map_line(settings, "midimappings", 0, 7, "/qel/track/2");
    settings.push_back({"/osc/receiving/", "allowed_senders", "127.0.0.1, 127.0.0.2"});
    start_program(p, settings);
    ASSERT_TRUE(mirrored(mirror, {{"/qel/track/1/", 1.0}, {"/qel/track/2/", 0.0}, {"/qel/trackmanager", 0.0}}, ms(30000)))
        << p.output();

    // From this machine itself the event is its own, looped back: ignored.
    // The message after it shows that it was dispatched.
    ASSERT_TRUE(qel_osc_peer_send(local, local, ports.receive,
                                  {message("/qel/io/simulate", "s", {json_text("Midi 0/7 0.25")}),
                                   message("/qel/track/1", "f", {"0.9"})}));
    EXPECT_TRUE(mirrored(mirror, {{"/qel/track/1/", 0.9}, {"/qel/track/2/", 0.1}}));
    pause_for(ms(1000));
    EXPECT_TRUE(near(last_value(mirror.messages(), "/qel/track/2/"), 0.1)) << mirror.text();

    // From another machine: the event goes through the MIDI map; a text line
    // is read as a message of its own.
    ASSERT_TRUE(qel_osc_peer_send(other_machine, local, ports.receive,
                                  {message("/qel/io/simulate", "s", {json_text("Midi 0/7 0.5")})}));
    EXPECT_TRUE(mirrored(mirror, {{"/qel/track/2/", 0.5}, {"/qel/track/1/", 0.5}}));
    ASSERT_TRUE(qel_osc_peer_send(other_machine, local, ports.receive,
                                  {message("/qel/io/simulate", "s", {json_text("/qel/trackmanager 2")})}));
    EXPECT_TRUE(mirrored(mirror, {{"/qel/trackmanager", 0.5}}));

    // A sender outside the list changes nothing and is counted in the log.
    const size_t before = mirror.messages().size();
    ASSERT_TRUE(qel_osc_peer_send("127.0.0.3", local, ports.receive, {message("/qel/track/1", "f", {"0.2"})}));
    EXPECT_TRUE(p.wait_for_output("OSC: refused 1 packets from senders not allowed, the last from 127.0.0.3",
                                  ms(20000)))
        << p.output();
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/trackmanager", "i", {"1"}));
    EXPECT_TRUE(mirrored(mirror, {{"/qel/trackmanager", 0.0}}));
    for (const qel_osc_dumped& m : since(mirror, before))
        EXPECT_EQ(m.address, "/qel/trackmanager") << "a refused sender changed something: " << m.line;

    stop_cleanly(p);
}

// Datagrams that once froze the program for good (a bundle element of -4)
// or crashed it (two blob tags without their bytes; a blob that claims more
// than its datagram) are dropped and logged; the program goes on answering
// and still ends cleanly on SIGTERM.
TEST(OscProgram, MalformedDatagramsAreDroppedAndTheProgramGoesOnAnswering)
{
    osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_oscdump mirror(ports.send);
    ASSERT_TRUE(mirror.ready());
    qel_test_program p;
    start_program(p, qel_test_osc_settings(ports, true, false));
    ASSERT_TRUE(mirrored(mirror, {{"/qel/trackmanager", 0.0}}, ms(30000))) << p.output();

    const auto raw = [](const std::string& hex) { return "{\"raw\": \"" + hex + "\"}"; };
    ASSERT_TRUE(qel_osc_peer_send(local, local, ports.receive,
                                  {raw("2362756e646c6500" "0000000000000001" "fffffffc"), raw("2f7163002c626200"),
                                   raw("2f71656c2f747261636b6d616e61676572000000" "2c620000" "00000040" "00203c51")}));
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/trackmanager", "i", {"2"}));
    EXPECT_TRUE(mirrored(mirror, {{"/qel/trackmanager", 0.5}})) << p.output();
    EXPECT_TRUE(p.wait_for_output("malformed packets, the last from 127.0.0.1", ms(20000))) << p.output();
    EXPECT_TRUE(p.running());
    stop_cleanly(p);
}

// "It is played": two movies put on the tracks' layers by remote control and
// mixed by a message; a translated text line then dims the output.
TEST(OscProgram, MoviesLoadedByRemoteControlAreMixedInTheOutputWindow)
{
    osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    const std::string red = colour_movie(p, "red"), blue = colour_movie(p, "blue");
    ASSERT_FALSE(red.empty() || blue.empty()) << "the ffmpeg tool made no movie";
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
    settings.push_back({"/osc/", "allow_remote_file_load", "1"});
    settings.push_back({"/osc/rs232/", "translate_int", "1"});
    start_program(p, settings);
    const char* const output_title = "Qelvaroth Output Window";
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();

    // A fixture address makes track 1's first layer; the track's own layer
    // address then reaches it. Track 2's first layer is fixture 5.
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/fixture/1", "ss", {"load", blue}));
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/track/1/layer/1", "ss", {"load", red}));
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/fixture/5", "ss", {"load", blue}));
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/track/1", "f", {"0.25"}));

    const auto centre_is = [&](int r, int g, int b, std::string& seen) {
        return p.wait_for([&] { return window_centre_is(p, output_title, {r, g, b}, 8, &seen); }, ms(60000));
    };
    std::string seen;
    EXPECT_TRUE(centre_is(64, 0, 191, seen)) << "output centre " << seen << "\n" << p.output();

    // 16384 of 65535 is a quarter: the whole output at a quarter.
    ASSERT_TRUE(qel_osc_peer_send(other_machine, local, ports.receive,
                                  {message("/qel/io/simulate", "s", {json_text("/qel/render/opacity 16384")})}));
    EXPECT_TRUE(centre_is(16, 0, 48, seen)) << "output centre " << seen << "\n" << p.output();

    EXPECT_EQ(p.output().find("refused"), std::string::npos) << p.output();
    stop_cleanly(p);
}

// A file that cannot be opened, loaded onto a layer by remote control,
// makes no clip: the layer shows nothing, so the output is the other
// layers' picture, both for a new layer and for one that played a movie.
// (A clip without media drew its black null texture over the whole
// output.) Each row's last message changes the red layer's opacity, so
// the output showing that opacity tells that the load before it was taken.
TEST(OscProgram, AFileThatCannotBeOpenedLoadedOntoALayerLeavesTheOtherLayersOnTheOutput)
{
    osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    const std::string red = colour_movie(p, "red"), blue = colour_movie(p, "blue");
    ASSERT_FALSE(red.empty() || blue.empty()) << "the ffmpeg tool made no movie";
    const std::filesystem::path text = p.dir() / "notamovie.mp4", truncated = p.dir() / "truncated.mp4";
    qel_write_text_file(text, "this is not a movie at all\n");
    // The first half of a movie: its index ("moov", written last) is cut off.
    const std::string whole = qel_read_text_file(blue);
    qel_write_text_file(truncated, whole.substr(0, whole.size() / 2));
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
    settings.push_back({"/osc/", "allow_remote_file_load", "1"});
    start_program(p, settings);
    const char* const output_title = "Qelvaroth Output Window";
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    std::string seen;
    const auto centre_is = [&](int r, int g, int b) {
        return p.wait_for([&] { return window_centre_is(p, output_title, {r, g, b}, 24, &seen); }, ms(60000));
    };
    // Red on the track's bottom layer; the rows load onto the layer above.
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/fixture/1", "ss", {"load", red}));
    ASSERT_TRUE(centre_is(255, 0, 0)) << "output centre " << seen << "\n" << p.output();

    const struct {
        const char* what;
        bool playing_before;  // the layer above plays blue first
        std::filesystem::path file;
        const char* red_opacity;
        std::array<int, 3> expected;
    } rows[] = {
        {"a text file named .mp4 onto an empty slot", false, text, "0.5", {128, 0, 0}},
        {"a truncated movie onto a layer playing blue", true, truncated, "1", {255, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.playing_before) {
            ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/fixture/2", "ss", {"load", blue}));
            ASSERT_TRUE(centre_is(0, 0, 255)) << "output centre " << seen << "\n" << p.output();
        }
        ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/fixture/2", "ss", {"load", row.file.string()}));
        ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/fixture/1/opacity", "f", {row.red_opacity}));
        EXPECT_TRUE(centre_is(row.expected[0], row.expected[1], row.expected[2]))
            << "output centre " << seen << "\n" << p.output();
    }
    EXPECT_TRUE(p.wait_for_output("notamovie.mp4\" to /qel/fixture/2: the file could not be opened as media; the "
                                  "layer is left without a clip",
                                  ms(20000)))
        << p.output();
    stop_cleanly(p);
}

// A FIFO given as media by remote control is refused with the report of a
// file nothing opens, at once: the frames, and with them the mirrored
// values, go on. (Opened, it would hold the main thread until somebody
// wrote into it.)
TEST(OscProgram, AFifoGivenAsMediaIsRefusedAndTheProgramAnswersOn)
{
    osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_oscdump mirror(ports.send);
    ASSERT_TRUE(mirror.ready()) << "oscdump did not answer on port " << ports.send;
    qel_test_program p;
    const std::filesystem::path fifo = p.dir() / "fifo.mp4";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto settings = qel_test_osc_settings(ports, true, false);
    settings.push_back({"/osc/", "allow_remote_file_load", "1"});
    start_program(p, settings);
    ASSERT_TRUE(mirrored(mirror, {{"/qel/trackmanager", 0.0}}, ms(30000))) << p.output();

    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/fixture/1", "ss", {"load", fifo.string()}));
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/trackmanager", "i", {"2"}));
    const bool answered = mirrored(mirror, {{"/qel/trackmanager", 0.5}});
    if (!answered) {
        // Let a reader that waits on the FIFO go, so the program can stop.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    EXPECT_TRUE(answered) << "no frame after the FIFO was named\n" << p.output();
    EXPECT_TRUE(p.wait_for_output("Cannot open this media type: " + fifo.string(), ms(20000))) << p.output();
    stop_cleanly(p);
}

namespace {
// A patch blob's "Track" as another program writes its active track: one
// clip showing the movie, and its layer in the first slot.
std::string stored_layer_of(const std::string& movie)
{
    return "<Clip movie=\"" + movie + "\"><InnerWidget id=\"000077\"/></Clip>"
           "<Layer clipid=\"77\" positioninstack=\"0\"><InnerWidget id=\"000078\"/></Layer>";
}
}

// A patch blob from another program puts its clips and layers on the
// active track. The clip's movie opens only while remote file loads are
// on; otherwise the layer stands with an empty clip and the log says why,
// once however many blobs come.
TEST(OscProgram, APatchBlobPutsItsLayersOnTheActiveTrackAndItsMoviesOnlyWhenAllowed)
{
    osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    const std::string red = colour_movie(p, "red");
    ASSERT_FALSE(red.empty()) << "the ffmpeg tool made no movie";
    const char* const output_title = "Qelvaroth Output Window";
    const auto centre = [&](std::string& seen) {
        qel_test_program::geometry o;
        if (!p.window_geometry(output_title, o))
            return std::array<int, 3>{-1, -1, -1};
        const rgb_shot s = screenshot(p, o.x, o.y, o.width, o.height);
        if (s.w == 0)
            return std::array<int, 3>{-1, -1, -1};
        const std::array<int, 3> c{s.channel(o.width / 2, o.height / 2, 0), s.channel(o.width / 2, o.height / 2, 1),
                                   s.channel(o.width / 2, o.height / 2, 2)};
        seen = std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
        return c;
    };

    {
        SCOPED_TRACE("remote file loads off");
        qel_oscdump mirror(ports.send);
        ASSERT_TRUE(mirror.ready());
        start_program(p, qel_test_osc_settings(ports, true, false, qel_test_program::output_window_settings()));
        ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(qel_osc_peer_send(local, local, ports.receive, {patch_message(stored_layer_of(red))}));
        // The layer's values are mirrored once it stands in its slot.
        EXPECT_TRUE(mirror.wait_for(
            [](const std::vector<qel_osc_dumped>& m) {
                for (const qel_osc_dumped& d : m)
                    if (d.address == "/qel/track/1/layer/1/opacity")
                        return true;
                return false;
            },
            ms(30000)))
            << mirror.text();
        EXPECT_TRUE(p.wait_for_output("clips stay empty", ms(20000))) << p.output();
        std::string seen;
        EXPECT_TRUE(p.wait_for([&] { return centre(seen) == std::array<int, 3>{0, 0, 0}; }, ms(20000)))
            << "the output shows nothing: " << seen;
        const std::string out = p.output();
        size_t lines = 0;
        for (size_t at = out.find("clips stay empty"); at != std::string::npos; at = out.find("clips stay empty", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << out;
        stop_cleanly(p);
    }
    {
        SCOPED_TRACE("remote file loads on");
        auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
        settings.push_back({"/osc/", "allow_remote_file_load", "1"});
        start_program(p, settings);
        ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
        ASSERT_TRUE(qel_osc_peer_send(local, local, ports.receive, {patch_message(stored_layer_of(red))}));
        std::string seen;
        EXPECT_TRUE(p.wait_for(
            [&] {
                const std::array<int, 3> c = centre(seen);
                return std::abs(c[0] - 255) <= 8 && c[1] <= 8 && c[2] <= 8;
            },
            ms(60000)))
            << "output centre " << seen << "\n" << p.output();
        EXPECT_EQ(p.output().find("clips stay empty"), std::string::npos);
        stop_cleanly(p);
    }
}
