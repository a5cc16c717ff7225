// The program among other machines over OSC, all on loopback: IO events it
// distributes (seen on the wire by tshark) and those it must not send on;
// two instances that keep one clock by time signals, and the follower that
// takes over when the leader stops; the active track's patch sent to a
// follower after a clip is put on a layer, a large patch taken in, and the
// sending filter.
#include "support/qel_test_movies.h"
#include "support/qel_test_net.h"
#include "support/qel_test_osc_wire.h"
#include "support/qel_test_program.h"
#include "support/qel_test_time.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using ms = std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

namespace {
// Every datagram that arrives on one UDP socket, with its arrival time, read
// by a thread of its own.
class datagram_log {
public:
    struct datagram {
        steady::time_point at;
        std::string bytes;
    };

    explicit datagram_log(const std::string& address) : peer_(address)
    {
        reader_ = std::thread([this] {
            while (!stop_) {
                std::optional<std::string> d = peer_.receive(ms(100));
                if (!d)
                    continue;
                std::lock_guard<std::mutex> lock(mutex_);
                seen_.push_back({steady::now(), std::move(*d)});
            }
        });
    }
    ~datagram_log()
    {
        stop_ = true;
        reader_.join();
    }
    int port() const { return peer_.port(); }
    std::vector<datagram> all() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    // Every message so far, flattened ("address f0.2500 ...").
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const datagram& d : all())
            for (std::string& m : qel_osc_flatten(d.bytes))
                out.push_back(std::move(m));
        return out;
    }
    bool has_message(const std::string& text) const
    {
        const auto m = messages();
        return std::find(m.begin(), m.end(), text) != m.end();
    }
    bool wait_for_message(const std::string& text, ms timeout) const
    {
        return qel_test_wait_for([&] { return has_message(text); }, timeout);
    }

private:
    qel_udp_peer peer_;
    mutable std::mutex mutex_;
    std::vector<datagram> seen_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// A tshark capture of one UDP port on the loopback interface, its OSC
// decoded. Runs as its own process from the constructor until stop.
class osc_capture {
public:
    struct packet {
        double epoch_s = 0;  // the capture's wall-clock time stamp
        std::string source, destination;
        int destination_port = 0;
        std::string path;                  // the first message's address
        std::vector<std::string> strings;  // every string argument in the packet
    };

    osc_capture(int port, const std::filesystem::path& folder)
        : port_(port), out_(folder / "capture.txt"), err_(folder / "capture.err")
    {
        const std::string p = std::to_string(port);
        const std::string filter = "udp port " + p;
        pid_ = fork();
        if (pid_ != 0)
            return;
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        // This tshark knows OSC over UDP only by its heuristic, which is off
        // unless asked for.
        execlp("tshark", "tshark", "-i", "lo", "-l", "-n", "-f", filter.c_str(), "--enable-heuristic", "osc_udp",
               "-T", "fields", "-E", "separator=/t", "-E", "occurrence=a", "-E", "aggregator=|", "-e", "frame.time_epoch",
               "-e", "ip.src", "-e", "ip.dst", "-e", "udp.dstport", "-e", "osc.message.header.path", "-e",
               "osc.message.string", static_cast<char*>(nullptr));
        _exit(127);
    }
    ~osc_capture() { stop(); }

    // Whether tshark captures, within the timeout: it says so some time
    // before it sees packets, so a probe datagram to the port is sent until
    // one shows (from this process's own address, which no check counts).
    bool started(ms timeout)
    {
        qel_udp_peer probe(qel_test_loopback_address());
        return qel_test_wait_for(
            [&] {
                int status = 0;
                if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    return true;  // ended: not capturing
                }
                probe.send_to("probe", "127.0.0.1", port_);
                return !packets().empty();
            },
            timeout) &&
            pid_ > 0;
    }
    std::string errors() const { return qel_read_text_file(err_); }

    // Ends the capture (SIGINT, as a user's Ctrl+C, so tshark writes out
    // what it holds) and waits for it.
    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGINT);
        int status = 0;
        const bool ended = qel_test_wait_for([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, ms(10000));
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

    // The packets captured so far (tshark writes one line per packet).
    std::vector<packet> packets() const
    {
        std::vector<packet> out;
        std::istringstream lines(qel_read_text_file(out_));
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> f;
            std::istringstream fields(line);
            for (std::string field; std::getline(fields, field, '\t');)
                f.push_back(field);
            if (f.size() < 4)
                continue;
            f.resize(6);  // a packet that is not OSC has no OSC fields
            packet p;
            p.epoch_s = std::atof(f[0].c_str());
            p.source = f[1];
            p.destination = f[2];
            p.destination_port = std::atoi(f[3].c_str());
            p.path = f[4].substr(0, f[4].find('|'));
            std::istringstream strings(f[5]);
            for (std::string s; std::getline(strings, s, '|');)
                p.strings.push_back(s);
            out.push_back(std::move(p));
        }
        return out;
    }

private:
    int port_ = 0;
    std::filesystem::path out_, err_;
    pid_t pid_ = -1;
};

double epoch_now_s()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string text_of(const std::vector<std::string>& lines)
{
    std::string t;
    for (const std::string& l : lines)
        t += l + "\n";
    return t;
}

// The editor without the output window, OSC received on address:port and
// sent to the test's mirror and reply sockets; receiving on, no sending
// switched on yet.
std::vector<qel_test_program::setting> osc_settings(const std::string& receive_address, int receive_port,
                                                    const std::string& broadcast_address, int mirror_port,
                                                    int reply_port)
{
    const std::string own = qel_test_loopback_address();
    auto s = qel_test_program::editor_settings();
    s.push_back({"/osc/receiving/", "address", std::to_string(qel_ipv4_host_order(receive_address))});
    s.push_back({"/osc/receiving/", "port", std::to_string(receive_port)});
    s.push_back({"/osc/sending/", "address", own});
    s.push_back({"/osc/sending/", "port", std::to_string(mirror_port)});
    s.push_back({"/osc/sendingreply/", "address", own});
    s.push_back({"/osc/sendingreply/", "port", std::to_string(reply_port)});
    s.push_back({"/osc/broadcast/", "address", broadcast_address});
    s.push_back({"/osc/", "receive", "1"});
    return s;
}

void start_program(qel_test_program& p, const std::vector<qel_test_program::setting>& settings)
{
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
}

void stop_program(qel_test_program& p)
{
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
}

// --- IO events among machines -------------------------------------------------

TEST(OscSync, TheStartEventIsDistributedButAnEventFromAnotherMachineIsNotSentOn)
{
    const std::string own = qel_test_loopback_address();
    const int port = qel_udp_port_free_on({"127.0.0.1"});
    ASSERT_GT(port, 0);
    qel_temp_dir folder;
    osc_capture capture(port, folder.path());
    ASSERT_TRUE(capture.started(ms(60000))) << "tshark does not capture on lo:\n" << capture.errors();

    qel_test_program p;
    datagram_log mirror(own);
    // The program listens on 127.0.0.1 and distributes to itself there; a
    // MIDI key 0/8 drives track 2, as another machine's event will.
    auto settings = osc_settings("127.0.0.1", port, "127.0.0.1", mirror.port(), mirror.port());
    settings.push_back({"/osc/", "send", "1"});
    settings.push_back({"/osc/broadcast/", "distribute_io_events", "1"});
    settings.push_back({"/windows/misc/", "default_start_io_command", "Midi 0/7 0.5"});
    const std::string line = "/midimappings/config0/iomapline/";
    settings.push_back({line, "keyA", "0"});
    settings.push_back({line, "keyB", "8"});
    settings.push_back({line, "receiver", "/qel/track/2"});
    settings.push_back({line, "type", "1"});
    ASSERT_NO_FATAL_FAILURE(start_program(p, settings));
    ASSERT_TRUE(mirror.wait_for_message("/qel/track/2/ f0.0000", ms(60000)))
        << text_of(mirror.messages()) << p.output();

    // Another machine's event arrives and is posted: track 2 follows it.
    qel_udp_peer other(own);
    other.send_to(qel_osc_message("/qel/io/simulate", {qel_osc_string("Midi 0/8 0.25")}), "127.0.0.1", port);
    EXPECT_TRUE(mirror.wait_for_message("/qel/track/2/ f0.2500", ms(30000)))
        << text_of(mirror.messages()) << p.output();
    std::this_thread::sleep_for(ms(2000));  // frames go by: whatever would be sent on is sent
    capture.stop();
    ASSERT_NO_FATAL_FAILURE(stop_program(p));

    // What the program itself sent (from 127.0.0.1; the test sends from
    // its own address).
    std::vector<std::string> distributed;
    for (const osc_capture::packet& packet : capture.packets())
        if (packet.source == "127.0.0.1" && packet.destination == "127.0.0.1" && packet.destination_port == port &&
            packet.path == "/qel/io/simulate")
            distributed.insert(distributed.end(), packet.strings.begin(), packet.strings.end());
    EXPECT_EQ(distributed, std::vector<std::string>{"Midi 0/7 0.500000 fix"}) << text_of(distributed);
}

// --- Time sync -------------------------------------------------------------------

namespace {
// One live sign: the program clock it carried and when it arrived.
struct live_sign {
    steady::time_point at;
    int clock_ms = 0;
};

std::vector<live_sign> live_signs(const datagram_log& replies)
{
    std::vector<live_sign> out;
    for (const datagram_log::datagram& d : replies.all()) {
        for (const std::string& m : qel_osc_flatten(d.bytes)) {
            const std::string head = "/qel/reply slivesign i";
            if (m.compare(0, head.size(), head) == 0)
                out.push_back({d.at, std::atoi(m.c_str() + head.size())});
        }
    }
    return out;
}

// The follower's clock minus the leader's at each of the follower's live
// signs after `from`, the leader's clock carried forward from its latest
// live sign (its clock runs with real time).
std::vector<double> clock_differences(const std::vector<live_sign>& leader, const std::vector<live_sign>& follower,
                                      steady::time_point from)
{
    std::vector<double> out;
    for (const live_sign& f : follower) {
        if (f.at < from)
            continue;
        const live_sign* latest = nullptr;
        for (const live_sign& l : leader)
            if (l.at <= f.at)
                latest = &l;
        if (!latest)
            continue;
        const double leader_now = latest->clock_ms + std::chrono::duration<double, std::milli>(f.at - latest->at).count();
        out.push_back(f.clock_ms - leader_now);
    }
    return out;
}

bool time_signal(const osc_capture::packet& p)
{
    return p.path == "/qel/broadcast" && std::find(p.strings.begin(), p.strings.end(), "time_signal") != p.strings.end();
}
}

TEST(OscSync, TwoInstancesKeepTheLowerOnesClockAndTheOtherTakesOverWhenItStops)
{
    const std::string first_address = "127.0.0.1", second_address = "127.0.0.2";
    const int port = qel_udp_port_free_on({first_address, second_address});
    ASSERT_GT(port, 0);
    qel_temp_dir folder;
    osc_capture capture(port, folder.path());
    ASSERT_TRUE(capture.started(ms(60000))) << "tshark does not capture on lo:\n" << capture.errors();

    const std::string own = qel_test_loopback_address();
    datagram_log first_replies(own), second_replies(own), mirror(own);
    qel_test_program first, second;
    auto settings_for = [&](const std::string& address, const std::string& other, int reply_port) {
        auto s = osc_settings(address, port, other, mirror.port(), reply_port);
        s.push_back({"/osc/", "sendingreply", "1"});
        s.push_back({"/osc/broadcast/", "timesync", "1"});
        return s;
    };
    ASSERT_NO_FATAL_FAILURE(start_program(first, settings_for(first_address, second_address, first_replies.port())));
    ASSERT_NO_FATAL_FAILURE(
        start_program(second, settings_for(second_address, first_address, second_replies.port())));
    ASSERT_TRUE(qel_test_wait_for(
        [&] { return !live_signs(first_replies).empty() && !live_signs(second_replies).empty(); }, ms(60000)))
        << first.output() << second.output();

    // A few seconds to settle, then both are watched side by side.
    std::this_thread::sleep_for(ms(4000));
    const auto watch_from = steady::now();
    const double watch_from_epoch = epoch_now_s();
    ASSERT_TRUE(qel_test_wait_for(
        [&] {
            return clock_differences(live_signs(first_replies), live_signs(second_replies), watch_from).size() >= 5;
        },
        ms(30000)))
        << first.output() << second.output();
    const double watch_to_epoch = epoch_now_s();
    const std::vector<double> differences =
        clock_differences(live_signs(first_replies), live_signs(second_replies), watch_from);
    std::ostringstream seen;
    for (double d : differences)
        seen << d << " ";
    // Within two frames at the default 25 frames per second. Each live sign
    // leaves a frame after its clock was read, so one pair on a busy machine
    // may be off by two frames more; the median may not. Under the
    // sanitizers a single frame of either program can last seconds, so there
    // only the median is held, to the build's pace.
    std::vector<double> sizes;
    for (double d : differences)
        sizes.push_back(std::abs(d));
    std::sort(sizes.begin(), sizes.end());
    EXPECT_LE(sizes[sizes.size() / 2], 80.0 * qel_test_time_scale()) << "follower minus leader, ms: " << seen.str();
    if (qel_test_frames_keep_pace()) {
        EXPECT_LE(sizes.back(), 160.0) << "follower minus leader, ms: " << seen.str();
    }

    size_t from_first = 0, from_second = 0;
    for (const osc_capture::packet& p : capture.packets()) {
        if (!time_signal(p) || p.epoch_s < watch_from_epoch || p.epoch_s > watch_to_epoch)
            continue;
        // Both send from 127.0.0.1 on loopback; the destination tells them apart.
        from_first += p.destination == second_address;
        from_second += p.destination == first_address;
    }
    EXPECT_GT(from_first, 10u);
    EXPECT_EQ(from_second, 0u) << "the follower sends no time signals while it follows";

    // The leader goes; the follower's clock stays held 250 frames after the
    // last signal, then it sends its own.
    ASSERT_NO_FATAL_FAILURE(stop_program(first));
    double last_from_first = 0, resumed = 0;
    const bool takes_over = qel_test_wait_for(
        [&] {
            const std::vector<osc_capture::packet> packets = capture.packets();
            for (const osc_capture::packet& p : packets)
                if (time_signal(p) && p.destination == second_address)
                    last_from_first = std::max(last_from_first, p.epoch_s);
            for (const osc_capture::packet& p : packets)
                if (time_signal(p) && p.destination == first_address && p.epoch_s > last_from_first) {
                    resumed = p.epoch_s;
                    break;
                }
            return last_from_first > 0 && resumed > 0;
        },
        ms(60000));
    capture.stop();
    ASSERT_TRUE(takes_over) << second.output();
    const double gap_s = resumed - last_from_first;
    // 250 frame periods of 40 ms, give or take a few late frames on a busy
    // machine (or slow ones under the sanitizers).
    EXPECT_GE(gap_s, 9.0) << "follower minus leader, ms: " << seen.str();
    EXPECT_LE(gap_s, 30.0 * qel_test_time_scale());
    ASSERT_NO_FATAL_FAILURE(stop_program(second));
}

// --- The active track's patch and the sending filter ------------------------------

namespace {
// A program mirroring to the test, receiving on a port of the test's own
// address, allowed to open media named over OSC.
struct patch_world {
    const std::string own = qel_test_loopback_address();
    const int port = qel_udp_port_free_on({own});
    datagram_log mirror{own};
    qel_udp_peer sender{own};
    qel_test_program program;

    std::vector<qel_test_program::setting> settings()
    {
        auto s = osc_settings(own, port, own, mirror.port(), mirror.port());
        s.push_back({"/osc/", "allow_remote_file_load", "1"});
        s.push_back({"/osc/", "send", "1"});
        return s;
    }
    // Layer 1 of track 1 (the active track) shows the movie. The fixture
    // address makes the layer when the slot is empty, as it is after start.
    void load_on_first_layer(const std::filesystem::path& movie)
    {
        sender.send_to(qel_osc_message("/qel/fixture/1",
                                       {qel_osc_string("load"), qel_osc_string(movie.string())}),
                       own, port);
    }
    // The blob of the first "/qel/trackmanager" patch that arrived.
    std::optional<std::string> patch_blob() const
    {
        for (const datagram_log::datagram& d : mirror.all())
            if (auto blob = qel_osc_blob_of(d.bytes, "/qel/trackmanager"))
                return blob;
        return std::nullopt;
    }
};

// A patch of one Track element with this value, padded with text LZF cannot
// shrink, so the datagram is larger than 4096 bytes.
std::string large_patch_blob(float value)
{
    TiXmlDocument doc;
    TiXmlElement* root = static_cast<TiXmlElement*>(doc.LinkEndChild(new TiXmlElement("QelvarothPatch_V2_0")));
    TiXmlElement* track = static_cast<TiXmlElement*>(root->LinkEndChild(new TiXmlElement("Track")));
    track->SetDoubleAttribute("Value", value);
    std::mt19937 random(18);
    std::string noise;
    for (int i = 0; i < 9000; ++i)
        noise.push_back(static_cast<char>('a' + random() % 26));
    track->SetAttribute("padding", noise);
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    doc.Accept(&printer);
    return qel_lzf_compress(printer.CStr());
}
}

TEST(OscSync, AClipPutOnALayerSendsTheActiveTracksPatchAndALargePatchIsTakenIn)
{
    const std::filesystem::path movie = qel_test_movie("h264.mp4");
    ASSERT_FALSE(movie.empty());
    patch_world w;
    ASSERT_GT(w.port, 0);
    ASSERT_NO_FATAL_FAILURE(start_program(w.program, w.settings()));
    // Start-up leaves track 1 up and active.
    ASSERT_TRUE(w.mirror.wait_for_message("/qel/track/1/ f1.0000", ms(60000)))
        << text_of(w.mirror.messages()) << w.program.output();

    w.load_on_first_layer(movie);
    ASSERT_TRUE(qel_test_wait_for([&] { return w.patch_blob().has_value(); }, ms(30000)))
        << text_of(w.mirror.messages()) << w.program.output();
    const std::string text = qel_lzf_decompress(*w.patch_blob());
    ASSERT_FALSE(text.empty()) << "the blob is not LZF";
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    ASSERT_FALSE(doc.Error()) << text;
    const TiXmlElement* patch = doc.FirstChildElement("QelvarothPatch_V2_0");
    ASSERT_NE(patch, nullptr) << text;
    const TiXmlElement* track = patch->FirstChildElement("Track");
    ASSERT_NE(track, nullptr) << text;
    const TiXmlElement* clip = track->FirstChildElement("Clip");
    ASSERT_NE(clip, nullptr) << text;
    EXPECT_NE(track->FirstChildElement("Layer"), nullptr) << text;
    ASSERT_NE(clip->Attribute("movie"), nullptr) << text;
    EXPECT_EQ(std::filesystem::path(clip->Attribute("movie")).filename(), movie.filename()) << text;

    // A patch from another instance, larger than 4096 bytes, sets the
    // active track's value.
    const std::string blob = large_patch_blob(0.3f);
    ASSERT_GT(blob.size(), 4096u);
    w.sender.send_to(qel_osc_message("/qel/trackmanager", {qel_osc_blob(blob)}), w.own, w.port);
    EXPECT_TRUE(w.mirror.wait_for_message("/qel/track/1/ f0.3000", ms(30000)))
        << text_of(w.mirror.messages()) << w.program.output();
    ASSERT_NO_FATAL_FAILURE(stop_program(w.program));
}

TEST(OscSync, TheSendingFilterMirrorsOnlyTrackOneWithoutOpacityAndHoldsThePatchBack)
{
    const std::filesystem::path movie = qel_test_movie("h264.mp4");
    ASSERT_FALSE(movie.empty());
    patch_world w;
    ASSERT_GT(w.port, 0);
    auto settings = w.settings();
    settings.push_back({"/osc/sending/", "filter_out", "+,/qel/track/1\n-,opacity"});
    ASSERT_NO_FATAL_FAILURE(start_program(w.program, settings));
    ASSERT_TRUE(w.mirror.wait_for_message("/qel/track/1/ f1.0000", ms(60000)))
        << text_of(w.mirror.messages()) << w.program.output();

    // The layer's own values are mirrored once it holds the clip.
    w.load_on_first_layer(movie);
    const std::string layer = "/qel/track/1/layer/1/";
    ASSERT_TRUE(qel_test_wait_for(
        [&] {
            const auto m = w.mirror.messages();
            return std::any_of(m.begin(), m.end(), [&](const std::string& s) { return s.rfind(layer, 0) == 0; });
        },
        ms(30000)))
        << text_of(w.mirror.messages()) << w.program.output();
    std::this_thread::sleep_for(ms(2000));  // the rest of the first round of mirroring
    ASSERT_NO_FATAL_FAILURE(stop_program(w.program));

    const std::vector<std::string> messages = w.mirror.messages();
    for (const std::string& m : messages) {
        EXPECT_EQ(m.rfind("/qel/track/1", 0), 0u) << m;
        EXPECT_EQ(m.find("opacity"), std::string::npos) << m;
    }
    EXPECT_FALSE(w.patch_blob().has_value()) << "\"/qel/trackmanager\" has no include pattern";
    EXPECT_EQ(qel_config_value(w.program.read("config/config.xml"), "/osc/sending/", "filter_out"),
              "+,/qel/track/1\n-,opacity");
}
