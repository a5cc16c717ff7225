// The OSC controller over real loopback sockets: receiving and dispatch to
// the track manager's widgets, message ids, nested bundles, text lines, the
// sender allow-list and the queue's bounds, replies, time sync, mirroring and
// the patch blob, the sending filter and the distribution of IO events.
#include "qel_io_fixture.h"

#include "app/qel_program_targets.h"
#include "control/qel_control_globals.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_osc.h"
#include "control/qel_osc_allowlist.h"
#include "control/qel_osc_packet_check.h"
#include "core/qel_error.h"
#include "core/qel_remote_log.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_track.h"
#include "mixer/qel_trackmanager.h"
#include "support/qel_test_net.h"
#include "support/qel_test_osc_wire.h"
#include "widgets/qel_osc_dispatch.h"

#include <arpa/inet.h>
#include <lzf.h>
#include <netinet/in.h>
#include <osc/OscOutboundPacketStream.h>
#include <osc/OscReceivedElements.h>
#include <poll.h>
#include <sys/socket.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <wx/generic/logg.h>
#include <wx/log.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

using namespace std::chrono_literals;

namespace {
uint32_t host_address(const std::string& dotted)
{
    uint32_t a = 0;
    EXPECT_TRUE(qel_osc_allowlist::parse_address(dotted, a)) << dotted;
    return a;
}

// Another loopback address than the program's, for a sender that is not
// this machine's own listener.
std::string neighbour_address(const std::string& own)
{
    const uint32_t a = host_address(own);
    return qel_osc_allowlist::dotted((a & 0xffu) >= 254 ? a - 1 : a + 1);
}

// The wire helpers under the short names these tests use.
using udp_peer = qel_udp_peer;
using arg = qel_osc_arg;
arg F(float v) { return qel_osc_float(v); }
arg I(int32_t v) { return qel_osc_int(v); }
arg S(std::string v) { return qel_osc_string(std::move(v)); }
arg B(std::string v) { return qel_osc_blob(std::move(v)); }
void put(osc::OutboundPacketStream& p, const std::string& address, const std::vector<arg>& args)
{
    qel_osc_put(p, address, args);
}
std::string message(const std::string& address, const std::vector<arg>& args = {})
{
    return qel_osc_message(address, args);
}
std::vector<std::string> flatten(const std::string& bytes) { return qel_osc_flatten(bytes); }
std::string lzf(const std::string& text) { return qel_lzf_compress(text); }
std::string unlzf(const std::string& bytes) { return qel_lzf_decompress(bytes); }

// Start-up order up to the OSC controller: configuration, resolver, registry,
// track manager (two tracks, track 1 active), then the controller. Every OSC
// endpoint points at this process's loopback address before anything is
// switched on.
// Lines an earlier test left in the toolkit's log (once a test started the
// toolkit) would be flushed into a modal message box when the capture
// replaces it; they are dropped instead.
struct gui_log_access : wxLogGui {
    using wxLogGui::Clear;
};
void drop_pending_gui_lines()
{
    if (auto* gui = dynamic_cast<wxLogGui*>(wxLog::GetActiveTarget()))
        (gui->*(&gui_log_access::Clear))();
}

class Osc : public ::testing::Test {
protected:
    Osc() : cwd_(dir_.path())
    {
        qel_clock_ms = 0;
        qel_clock_ms_f = 0;
        g_widgetreg = new qel_widgetreg();
        drop_pending_gui_lines();
        previous_log_ = wxLog::SetActiveTarget(&log);
        own = qel_test_loopback_address();
        for (const char* path : {"/osc/sending/", "/osc/sendingreply/", "/osc/broadcast/"})
            config->set_string(path, "address", own);
        config->set_int("/osc/receiving/", "address", static_cast<int>(host_address(own)));
        config->set_int("/windows/misc/", "track_count", 2);
        // Tracks apart, so each message's effect shows on its own track.
        config->set_bool("/windows/misc/", "crossfadeonstart", false);
        g_trackmanager = new qel_trackmanager(std::string(QEL_SOURCE_DIR) + "/data/layer-wipe-track/");
        qel_address_resolver::set_targets(&qel_program_address_targets());
        qel_osc_room_hooks() = qel_osc_hooks();
    }
    ~Osc() override
    {
        osc.reset();
        g_osc = nullptr;
        qel_osc_room_hooks() = qel_osc_hooks();
        qel_address_resolver::set_targets(nullptr);
        delete g_trackmanager;
        g_trackmanager = nullptr;
        wxLog::SetActiveTarget(previous_log_);
        delete g_widgetreg;
        g_widgetreg = nullptr;
        qel_iobase::set_distribution(nullptr);
    }
    size_t count_logged(const std::string& text) const
    {
        return static_cast<size_t>(std::count(log.lines.begin(), log.lines.end(), text));
    }
    // Starts the controller receiving on a free port of the own address.
    void start_receiving()
    {
        config->set_bool("/osc/", "receive", true);
        config->set_int("/osc/receiving/", "port", qel_test_free_port().port);
        start();
        ASSERT_GT(osc->receive_port(), 0);
    }
    void start()
    {
        osc = std::make_unique<qel_osc>();
        g_osc = osc.get();
    }
    // Sends from a neighbouring loopback address, then polls (bounded) until
    // the condition holds.
    bool send_and_poll(const std::string& packet, const std::function<bool()>& done)
    {
        sender.send_to(packet, own, osc->receive_port());
        return poll_until(done);
    }
    bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5000ms)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            osc->poll();
            if (done())
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    qel_track& track(int index) { return *g_trackmanager->get_track(index).raw(); }
    float value(int index) { return track(index).get_value(); }

    qel_temp_dir dir_;
    qel_chdir_scope cwd_;
    qel_configref config;
    qel_ref<qel_address_resolver> resolver;
    qel_capture_log log;
    wxLog* previous_log_ = nullptr;

    std::string own;
    udp_peer sender{neighbour_address(qel_test_loopback_address())};
    std::unique_ptr<qel_osc> osc;
};
}

// --- Receiving and dispatch ------------------------------------------------------

TEST_F(Osc, MessagesDriveWidgetsWithMessageIdsAndNestedBundlesInOrder)
{
    start_receiving();
    ASSERT_TRUE(send_and_poll(message("/qel/trackmanager", {I(2)}),
                              [&] { return g_trackmanager->get_active_track_index() == 1; }));
    ASSERT_TRUE(send_and_poll(message("/qel/track/1", {S("MSGID7"), F(0.25f)}),
                              [&] { return value(0) == 0.25f; }))
        << "a message id is skipped, the value after it taken";
    // "MSGIDx" is no message id: the widget sees a string and refuses it.
    sender.send_to(message("/qel/track/1", {S("MSGIDx"), F(0.75f)}), own, osc->receive_port());
    ASSERT_TRUE(send_and_poll(message("/qel/track/2", {F(0.125f)}), [&] { return value(1) == 0.125f; }));
    EXPECT_EQ(value(0), 0.25f);

    // Three levels deep: the outer message first, the innermost last.
    char buffer[2048];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    p << osc::BeginBundleImmediate;
    put(p, "/qel/track/1", {F(0.1f)});
    p << osc::BeginBundleImmediate;
    put(p, "/qel/track/1", {F(0.3f)});
    p << osc::BeginBundleImmediate;
    put(p, "/qel/track/2", {F(0.9f)});
    p << osc::EndBundle << osc::EndBundle << osc::EndBundle;
    ASSERT_TRUE(send_and_poll(std::string(p.Data(), p.Size()), [&] { return value(1) == 0.9f; }));
    EXPECT_EQ(value(0), 0.3f);
}

TEST_F(Osc, UnknownAddressesAreLoggedOncePerIntervalAndTheNextMessageStillWorks)
{
    start_receiving();
    sender.send_to(message("/foo", {F(1)}), own, osc->receive_port());
    sender.send_to(message("/foo", {F(1)}), own, osc->receive_port());
    // A widget that refuses a string command it does not know.
    sender.send_to(message("/qel/track/1", {S("bogus")}), own, osc->receive_port());
    ASSERT_TRUE(send_and_poll(message("/qel/track/2", {F(0.5f)}), [&] { return value(1) == 0.5f; }));
    EXPECT_EQ(count_logged("could not resolve /foo"), 1u);
    EXPECT_EQ(count_logged("could not handle unknown command to /qel/track/1"), 1u);
    // Garbage is dropped (and counted).
    sender.send_to(std::string("#bundle\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x40", 24), own, osc->receive_port());
    sender.send_to("not osc at all", own, osc->receive_port());
    ASSERT_TRUE(send_and_poll(message("/qel/track/2", {F(0.25f)}), [&] { return value(1) == 0.25f; }));
    EXPECT_EQ(osc->malformed_count(), 2u);
}

namespace {
// Notes the address a delivery names while the widget handles it.
class address_listener : public qel_widget {
public:
    int get_type() override { return 0; }
    bool handle_osc_message(const std::vector<qel_osc_argument>& args, const std::string& text) override
    {
        heard.push_back(qel_osc_dispatch_address());
        return qel_widget::handle_osc_message(args, text);
    }
    std::vector<std::string> heard;
};
}

// A widget that answers (a clip's "/qel/reply") must name the address it was
// reached by; after the delivery no address is named.
TEST_F(Osc, EachDeliveryNamesTheReceivedAddressOnlyWhileTheWidgetHandlesIt)
{
    address_listener listener;
    listener.set_name("/qel/listener");
    start_receiving();
    ASSERT_TRUE(send_and_poll(message("/qel/listener", {S("MSGID1"), F(0.5f)}),
                              [&] { return !listener.heard.empty(); }));
    ASSERT_TRUE(send_and_poll(message("/qel/listener", {S("clipinfo")}), [&] { return listener.heard.size() == 2; }));
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"/qel/listener", "/qel/listener"}));
    EXPECT_EQ(qel_osc_dispatch_address(), "");
}

TEST_F(Osc, SimulatedTextLinesAreQueuedFromOtherMachinesOnlyWithTranslatedIntegers)
{
    start_receiving();
    config->set_bool("/osc/rs232/", "translate_int", true);
    ASSERT_TRUE(send_and_poll(message("/qel/io/simulate", {S("/qel/track/2 16384")}),
                              [&] { return std::fabs(value(1) - 16384.0f / 65535.0f) < 1e-6f; }));
    config->set_bool("/osc/rs232/", "translate_int", false);

    // The same line from the listener's own address is this machine's own
    // packet (a broadcast looped back): ignored.
    udp_peer self(own);
    self.send_to(message("/qel/io/simulate", {S("/qel/track/2 0.75")}), own, osc->receive_port());
    ASSERT_TRUE(send_and_poll(message("/qel/track/1", {F(0.5f)}), [&] { return value(0) == 0.5f; }));
    osc->poll();
    EXPECT_NEAR(value(1), 16384.0f / 65535.0f, 1e-6f);
}

TEST_F(Osc, SendersOutsideTheAllowListAreRefusedAndCounted)
{
    struct allow_case {
        std::string list;
        const char* address;
        bool allowed;
    };
    const std::vector<allow_case> cases = {
        {"", "127.0.0.1", true},
        {"", "127.45.3.2", true},
        {"", "10.0.0.2", false},
        {"", "192.168.0.255", false},
        {"127.0.0.1, 127.0.0.2", "127.0.0.2", true},
        {"127.0.0.1, 127.0.0.2", "127.0.0.3", false},
        {"10.1.0.0/16", "10.1.200.7", true},
        {"10.1.0.0/16", "10.2.0.1", false},
        {"0.0.0.0/0", "8.8.8.8", true},
        {"garbage, 300.1.1.1, 10.0.0.0/33", "10.0.0.1", false},
        {"garbage", "127.0.0.1", true},
    };
    for (const allow_case& c : cases)
        EXPECT_EQ(qel_osc_allowlist(c.list).allows(host_address(c.address)), c.allowed)
            << "\"" << c.list << "\" and " << c.address;

    start_receiving();
    config->set_string("/osc/receiving/", "allowed_senders", own);  // not the sender's address
    const float before = value(1);
    sender.send_to(message("/qel/track/2", {F(0.75f)}), own, osc->receive_port());
    ASSERT_TRUE(poll_until([&] { return osc->refused_count() == 1; }));
    EXPECT_EQ(value(1), before);
    config->set_bool("/osc/receiving/", "allow_any_sender", true);
    ASSERT_TRUE(send_and_poll(message("/qel/track/2", {F(0.75f)}), [&] { return value(1) == 0.75f; }));
    EXPECT_EQ(osc->refused_count(), 1u);
}

// What passes any of the queue's bounds (packets, bytes, or messages with a
// bundle's each counted, at any depth) is dropped, counted and logged at
// the next poll, once per interval; the drained queue takes packets again.
TEST_F(Osc, WhatPassesAnyOfTheQueuesBoundsIsDroppedCountedAndLogged)
{
    const uint32_t from = host_address("127.0.0.1");
    // A message of exactly 1 MiB: an address and one blob.
    constexpr uint32_t blob_bytes = (1u << 20) - 12;
    const std::string big = std::string("/b\0\0,b\0\0", 8) +
                            std::string{static_cast<char>(blob_bytes >> 24), static_cast<char>(blob_bytes >> 16),
                                        static_cast<char>(blob_bytes >> 8), static_cast<char>(blob_bytes)} +
                            std::string(blob_bytes, '\0');
    ASSERT_EQ(big.size(), 1u << 20);
    // 1,024 messages of a few bytes, half of them in a bundle inside.
    std::vector<char> buffer(65536);
    osc::OutboundPacketStream b(buffer.data(), buffer.size());
    b << osc::BeginBundleImmediate;
    for (int i = 0; i < 512; ++i)
        put(b, "/qel/track/1", {F(0.5f)});
    b << osc::BeginBundleImmediate;
    for (int i = 0; i < 512; ++i)
        put(b, "/qel/track/1", {F(0.5f)});
    b << osc::EndBundle << osc::EndBundle;
    const std::string bundle(b.Data(), b.Size());

    using bound = qel_osc::queue_bound;
    struct bound_case {
        bound which;
        std::string packet;
        size_t fit;  // packets taken before the bound is reached
        std::string line;  // the drop line, which names the bound
    };
    const std::vector<bound_case> cases = {
        {bound::packets, message("/qel/track/1", {F(0.5f)}), qel_osc::queue_packet_limit,
         "OSC: dropped 2 packets, the receive queue was full (its bound of 4096 packets; 2 in all)"},
        {bound::bytes, big, 16,
         "OSC: dropped 2 packets, the receive queue was full (its bound of 16777216 bytes; 2 in all)"},
        {bound::messages, bundle, qel_osc::queue_message_limit / 1024,
         "OSC: dropped 2 packets, the receive queue was full (its bound of 8192 messages; 2 in all)"},
    };
    for (const bound_case& c : cases) {
        SCOPED_TRACE(c.line);
        start();  // an empty queue that has logged nothing yet
        log.lines.clear();
        const auto offer = [&] { return osc->enqueue_packet(c.packet.data(), c.packet.size(), from, 1); };
        for (size_t i = 0; i < c.fit; ++i)
            ASSERT_TRUE(offer()) << i;
        EXPECT_FALSE(offer()) << "past the bound";
        EXPECT_FALSE(offer()) << "past the bound";
        EXPECT_EQ(osc->overflow_count(), 2u);
        EXPECT_EQ(osc->overflow_count(c.which), 2u) << "counted at another bound";
        osc->poll();
        EXPECT_EQ(log.lines, std::vector<std::string>{c.line}) << "drops at the bound are logged when they happen";
        // Filled up again and drained over a few polls: each does a bounded
        // share (by count and by time, so how many it takes depends on the
        // machine). The drops meanwhile wait for the next interval's line.
        for (size_t i = 0; offer(); ++i)
            ASSERT_LE(i, c.fit) << "the bound moved";
        for (int polls = 0; osc->waiting_packets() > 0; ++polls) {
            ASSERT_LT(polls, 100000) << "the queue never drained";
            osc->poll();
        }
        EXPECT_EQ(log.lines.size(), 1u) << "the drop line is written once an interval";
        EXPECT_TRUE(offer()) << "room again after the drain";
    }
}

// A message of more arguments than any address takes is refused on
// arrival, so a flood of them costs the frames nothing; one of the most
// arguments allowed is dispatched.
TEST_F(Osc, AMessageOfMoreArgumentsThanAnAddressTakesIsNotQueued)
{
    start_receiving();
    std::vector<arg> most(qel_osc_max_message_arguments, F(0.5f));
    most[0] = F(0.75f);
    std::vector<arg> too_many(qel_osc_max_message_arguments + 1, F(0.25f));
    const uint32_t from = host_address("127.0.0.1");
    const std::string too_long = message("/qel/track/2", too_many);
    EXPECT_FALSE(osc->enqueue_packet(too_long.data(), too_long.size(), from, 1));
    EXPECT_EQ(osc->malformed_count(), 1u);
    EXPECT_EQ(osc->waiting_packets(), 0u);
    ASSERT_TRUE(send_and_poll(message("/qel/track/2", most), [&] { return value(1) == 0.75f; }));
    EXPECT_EQ(osc->malformed_count(), 1u);
}

// What a show or keystone file loaded by another machine's command finds
// wrong goes to the remote log, not to the run's error reports.
TEST_F(Osc, ReportsOfALoadByRemoteCommandGoToTheLog)
{
    const std::string show = (dir_.path() / "a.qel").string();
    std::ofstream(show) << "x";
    qel_osc_room_hooks().open_showfile = [](const std::string&) {
        qel_report_error("Could not load file, please restart");
    };
    config->set_bool("/osc/", "allow_remote_file_load", true);
    start_receiving();
    qel_reset_error_counters();
    qel_remote_log::instance().forget();
    const std::string line = "OSC load_showfile: Could not load file, please restart";
    ASSERT_TRUE(send_and_poll(message("/qel/master/load_showfile", {S(show)}), [&] { return count_logged(line); }));
    EXPECT_EQ(config->get_int("/stability/", "allerrcount", -1), 0);
    qel_report_error("after the load");
    EXPECT_EQ(config->get_int("/stability/", "allerrcount", -1), 1);
    qel_remote_log::instance().forget();
}

TEST_F(Osc, NothingIsDispatchedWhileReceivingIsSwitchedOff)
{
    start_receiving();
    config->set_bool("/osc/", "receive", false);
    const float before = value(1);
    sender.send_to(message("/qel/track/2", {F(0.5f)}), own, osc->receive_port());
    poll_until([] { return false; }, 300ms);
    EXPECT_EQ(value(1), before);
    config->set_bool("/osc/rs232/", "receive_osc_rs232", true);
    EXPECT_TRUE(send_and_poll(message("/qel/track/2", {F(0.5f)}), [&] { return value(1) == 0.5f; }));
}

TEST_F(Osc, PatchBlobsLargerThanOldReceiveBufferApplyToTheActiveTrack)
{
    start_receiving();
    // A Track element of track 2 (another wipe mode, crossfade off, value
    // 0.4), padded with incompressible text so the datagram passes 4096 bytes.
    track(0).set_crossfade_switch(true);
    track(1).set_crossfade_switch(false);
    const int mode = track(0).get_wipe_mode() == 1 ? 2 : 1;
    track(1).set_wipe_mode_by_text(g_trackmanager->wipe_mode_names().at(static_cast<size_t>(mode)));
    track(1).set_value(0.4f);
    TiXmlDocument doc;
    TiXmlElement* root = static_cast<TiXmlElement*>(doc.LinkEndChild(new TiXmlElement("QelvarothPatch_V2_0")));
    track(1).save_xml(root);
    std::mt19937 random(7);
    std::string noise;
    for (int i = 0; i < 9000; ++i)
        noise.push_back(static_cast<char>('a' + random() % 26));
    root->FirstChildElement("Track")->SetAttribute("padding", noise);
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    doc.Accept(&printer);
    const std::string blob = lzf(printer.CStr());
    ASSERT_GT(blob.size(), 4096u);
    ASSERT_TRUE(track(0).get_crossfade_switch());

    ASSERT_TRUE(send_and_poll(message("/qel/trackmanager", {B(blob)}), [&] { return value(0) == 0.4f; }));
    EXPECT_EQ(track(0).get_wipe_mode(), mode);
    EXPECT_FALSE(track(0).get_crossfade_switch());
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();

    // Not LZF, or no patch inside: nothing changes, nothing is said.
    sender.send_to(message("/qel/trackmanager", {B("\xff\xff\xff\xff")}), own, osc->receive_port());
    sender.send_to(message("/qel/trackmanager", {B(lzf("<Other><Track Value=\"0.9\"/></Other>"))}), own,
                   osc->receive_port());
    ASSERT_TRUE(send_and_poll(message("/qel/track/2", {F(0.5f)}), [&] { return value(1) == 0.5f; }));
    EXPECT_EQ(value(0), 0.4f);
}

// The datagrams that froze the poll for good (a bundle element of -4) or
// crashed it (blob tags without their bytes; a blob past the datagram) are
// dropped on arrival, counted and logged; the next message still works.
TEST_F(Osc, MalformedDatagramsAreDroppedOnArrivalCountedAndLogged)
{
    start_receiving();
    const std::string bad[] = {
        std::string("#bundle\0\0\0\0\0\0\0\0\1\xff\xff\xff\xfc", 20),
        std::string("/qc\0,bb\0", 8),
        std::string("/qel/trackmanager\0\0\0,b\0\0\0\0\0\x40\0\x20<Q", 32),
    };
    for (const std::string& packet : bad)
        sender.send_to(packet, own, osc->receive_port());
    ASSERT_TRUE(send_and_poll(message("/qel/track/2", {F(0.5f)}), [&] { return value(1) == 0.5f; }));
    EXPECT_EQ(osc->malformed_count(), 3u);
    const std::string last_from = "malformed packets, the last from " + neighbour_address(own);
    EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [&](const std::string& l) {
        return l.rfind("OSC: dropped ", 0) == 0 && l.find(last_from) != std::string::npos;
    })) << "no line ending in \"" << last_from << "\"";
}

// A blob that claims more bytes than its datagram holds must not be read
// past the datagram: here the bytes beyond it hold a patch (kept in the same
// block past the datagram's end), which would be loaded if they were read.
TEST_F(Osc, APatchBlobThatClaimsMoreThanItsDatagramIsNotReadPastIt)
{
    start_receiving();
    const float before = value(0);
    const std::string patch = "<QelvarothPatch_V2_0><Track Value=\"0.4\"/></QelvarothPatch_V2_0>";
    // The byte at the datagram's end is the string's terminating zero: an
    // LZF run of one byte, which the blank after it fills.
    const std::string beyond = std::string("\0 ", 2) + lzf(patch);
    std::string head = message("/qel/trackmanager", {B("")});
    const uint32_t claimed = static_cast<uint32_t>(beyond.size());
    head.replace(head.size() - 4, 4,
                 std::string{static_cast<char>(claimed >> 24), static_cast<char>(claimed >> 16),
                             static_cast<char>(claimed >> 8), static_cast<char>(claimed)});
    const std::string whole = head + beyond;
    const uint32_t from = host_address(neighbour_address(own));
    qel_osc_packet packet = qel_osc_packet::copy_of(whole.data(), whole.size(), from, 1);
    packet.size = head.size();
    osc->dispatch_packet(packet);
    EXPECT_EQ(value(0), before);
    EXPECT_EQ(osc->malformed_count(), 1u);

    // The same patch in a blob of its own size loads.
    const std::string sound = message("/qel/trackmanager", {B(lzf(patch))});
    osc->dispatch_packet(qel_osc_packet::copy_of(sound.data(), sound.size(), from, 1));
    EXPECT_EQ(value(0), 0.4f);
}

// A received address that is not UTF-8 is logged with those bytes escaped,
// not as "(null)"; its characters stay as they are.
TEST_F(Osc, AnAddressThatIsNotUtf8IsLoggedWithItsBadBytesEscaped)
{
    start_receiving();
    config->set_bool("/osc/", "dump_received", true);  // the status line too
    sender.send_to(message("/bad\xff\xc3\xa9/x\xed\xa0\x80", {F(1)}), own, osc->receive_port());
    ASSERT_TRUE(send_and_poll(message("/qel/track/2", {F(0.5f)}), [&] { return value(1) == 0.5f; }));
    const std::string shown = "/bad\\xff\xc3\xa9/x\\xed\\xa0\\x80";
    EXPECT_EQ(count_logged("could not resolve " + shown), 1u);
    EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [&](const std::string& l) {
        return l.find(":" + shown + " 1.000000") != std::string::npos;
    })) << "no status line for " << shown;

    struct text_case {
        std::string in, out;
    };
    const std::vector<text_case> cases = {
        {"plain", "plain"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5"},
        {"\x80", "\\x80"},
        {"\xc0\xaf", "\\xc0\\xaf"},          // overlong "/"
        {"\xe2\x82", "\\xe2\\x82"},          // cut short
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
        {"a\x1b\xffz", "a\\xffz"},
        {std::string(999, 'x') + "\xc3\xa9", std::string(999, 'x')},  // never cut inside a character
    };
    for (const text_case& c : cases)
        EXPECT_EQ(qel_printable_remote_text(c.in), c.out) << c.in;
}

// Entries of the allow-list that read as no address or range are reported
// when receiving starts; the rest of the list still works.
TEST_F(Osc, BadAllowListEntriesAreReportedAtStart)
{
    qel_report_capture reports;
    config->set_string("/osc/receiving/", "allowed_senders", "bogus, 300.1.1.1, 127.0.0.0/33, " + own);
    config->set_bool("/osc/", "receive", true);
    config->set_int("/osc/receiving/", "port", qel_test_free_port().port);
    start();
    for (const char* entry : {"bogus", "300.1.1.1", "127.0.0.0/33"})
        EXPECT_EQ(std::count(reports.lines().begin(), reports.lines().end(),
                             std::string("OSC: allowed sender not understood: ") + entry),
                  1)
            << entry;
    EXPECT_EQ(reports.lines().size(), 3u);
    EXPECT_EQ(qel_osc_allowlist("bogus, 300.1.1.1, 127.0.0.0/33, 10.0.0.1").bad_entries(),
              (std::vector<std::string>{"bogus", "300.1.1.1", "127.0.0.0/33"}));
}

TEST_F(Osc, RemoteLogLinesAreDataWithoutControlCharactersAndCut)
{
    std::vector<std::string> lines;
    qel_osc_room_hooks().log_remote_line = [&](const std::string& l) { lines.push_back(l); };
    start_receiving();
    sender.send_to(message("/qel/log", {F(1.0f)}), own, osc->receive_port());
    sender.send_to(message("/qel/log", {S("50%s %n\x1b[2Jdone\r\n")}), own, osc->receive_port());
    ASSERT_TRUE(send_and_poll(message("/qel/log", {S(std::string(1500, 'x'))}), [&] { return lines.size() == 2; }));
    EXPECT_EQ(lines[0], "50%s %n[2Jdone");
    EXPECT_EQ(lines[1], std::string(1000, 'x'));
}

// A refused command says which rule refused it: remote loads switched off,
// a name not of the command's kind, or no regular file under the name.
TEST_F(Osc, MasterCommandsLoadOnlyAllowedExistingFilesOfTheirKindAndSayWhyNot)
{
    std::vector<std::string> shows, keystones;
    qel_osc_room_hooks().open_showfile = [&](const std::string& p) { shows.push_back(p); };
    qel_osc_room_hooks().load_keystone_file = [&](const std::string& p) { keystones.push_back(p); };
    const std::string show = (dir_.path() / "a.qelshowfile").string();
    const std::string keystone = (dir_.path() / "b.qelkeystone2").string();
    const std::string folder = (dir_.path() / "folder.qes").string();
    std::ofstream(show) << "x";
    std::ofstream(keystone) << "x";
    std::filesystem::create_directory(folder);
    start_receiving();
    EXPECT_EQ(config->get_bool("/osc/", "allow_remote_file_load", true), false) << "remote loads are off by default";

    const char* const off = "remote file loads are not allowed";
    const char* const absent = "the file does not exist or is not a regular file";
    const struct {
        bool allowed;
        std::string address, path;
        const char* refused;  // null: the file loads
    } rows[] = {
        {false, "/qel/master/load_showfile", show, off},
        {false, "/qel/master/LOAD_KEYSTONEFILE", keystone, off},
        {true, "/qel/master/load_showfile", keystone, "not a showfile, set or packed show"},
        {true, "/qel/master/load_keystonefile", show, "not a keystone file"},
        {true, "/qel/master/load_showfile", show + ".missing.qes", absent},
        {true, "/qel/master/load_showfile", folder, absent},
        {true, "/qel/master/load_keystonefile", keystone + ".qelkeystone2", absent},
        {true, "/qel/master/load_showfile", show, nullptr},
        {true, "/qel/master/LOAD_KEYSTONEFILE", keystone, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address + " " + row.path + (row.allowed ? " (allowed)" : ""));
        // A controller of its own: the remote log tells one refusal of a
        // command an interval.
        osc.reset();
        config->set_bool("/osc/", "allow_remote_file_load", row.allowed);
        start_receiving();
        shows.clear();
        keystones.clear();
        log.lines.clear();
        std::string command = row.address.substr(row.address.rfind('/') + 1);
        std::transform(command.begin(), command.end(), command.begin(), [](unsigned char c) { return std::tolower(c); });
        const bool keystone_command = command == "load_keystonefile";
        ASSERT_TRUE(send_and_poll(message(row.address, {S(row.path)}),
                                  [&] { return !log.lines.empty() || !shows.empty() || !keystones.empty(); }));
        if (row.refused) {
            EXPECT_TRUE(shows.empty() && keystones.empty());
            EXPECT_EQ(log.lines, std::vector<std::string>{"OSC: " + command + " of \"" + row.path + "\" ignored (" +
                                                          row.refused + ")"});
        } else {
            EXPECT_TRUE(log.lines.empty()) << log.lines.front();
            EXPECT_EQ(keystone_command ? keystones : shows, std::vector<std::string>{row.path});
            EXPECT_TRUE((keystone_command ? shows : keystones).empty());
        }
    }
}

// --- Replies, the live sign and time sync ------------------------------------------

TEST_F(Osc, SyncSetsTheClockAndRepliesWithTheStopwatchDifference)
{
    udp_peer replies(own);
    config->set_int("/osc/sendingreply/", "port", replies.port());
    config->set_bool("/osc/", "sendingreply", true);
    std::vector<int> clocks;
    qel_osc_room_hooks().set_clock = [&](int ms) { clocks.push_back(ms); };
    qel_osc_room_hooks().stopwatch_ms = [] { return 1000; };
    start_receiving();
    ASSERT_TRUE(send_and_poll(message("/qel/sync", {S("MSGID7"), F(250.75f)}), [&] { return clocks.size() == 1; }));
    EXPECT_EQ(clocks[0], 250);
    auto reply = replies.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(flatten(*reply), std::vector<std::string>{"/qel/reply sMSGID7 s/qel/sync t1 i750"});

    ASSERT_TRUE(send_and_poll(message("/qel/sync", {F(-5.0f)}), [&] { return clocks.size() == 2; }));
    EXPECT_EQ(clocks[1], 0);
    reply = replies.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(flatten(*reply), std::vector<std::string>{"/qel/reply s/qel/sync t1 i1000"});
}

TEST_F(Osc, TheLiveSignGoesOncePerSecondOfProgramClock)
{
    udp_peer replies(own);
    config->set_int("/osc/sendingreply/", "port", replies.port());
    qel_mixer_room_hooks().render_size = [](int& w, int& h) {
        w = 1024;
        h = 768;
    };
    start();
    qel_clock_ms = 1500;
    osc->poll();  // the timer runs with replies off too
    config->set_bool("/osc/", "sendingreply", true);
    qel_clock_ms = 2400;
    osc->poll();
    EXPECT_FALSE(replies.receive(200ms)) << "within a second of the last";
    qel_clock_ms = 2501;
    qel_frame_count = 60;
    osc->poll();
    auto live = replies.receive();
    ASSERT_TRUE(live);
    const std::vector<std::string> m = flatten(*live);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].rfind("/qel/reply slivesign i2501 i60 i", 0), 0u) << m[0];
    EXPECT_NE(m[0].find(" f0.0000 i"), std::string::npos) << m[0];
    EXPECT_EQ(m[0].substr(m[0].size() - 11), " i1024 i768") << m[0];
    qel_mixer_room_hooks() = qel_mixer_hooks();
}

TEST_F(Osc, TheFrameThatTakesASyncSendsNoLiveSignWithTheClockFromBeforeIt)
{
    udp_peer replies(own);
    config->set_int("/osc/sendingreply/", "port", replies.port());
    config->set_bool("/osc/", "sendingreply", true);
    std::vector<int> clocks;
    qel_osc_room_hooks().set_clock = [&](int ms) { clocks.push_back(ms); };
    start_receiving();
    qel_frame_count = 100;
    qel_clock_ms = 5000;
    osc->poll();
    ASSERT_TRUE(replies.receive()) << "the live sign of 5000";
    qel_frame_count = 101;
    qel_clock_ms = 5500;
    ASSERT_TRUE(send_and_poll(message("/qel/sync", {F(250.0f)}), [&] { return clocks.size() == 1; }));
    auto reply = replies.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(flatten(*reply)[0].rfind("/qel/reply s/qel/sync t1 i", 0), 0u) << flatten(*reply)[0];
    EXPECT_FALSE(replies.receive(200ms)) << "a live sign carried the clock from before the sync";
    // From the next frame on the clock is the new one: one second past it.
    qel_frame_count = 102;
    qel_clock_ms = 250;
    osc->poll();
    EXPECT_FALSE(replies.receive(200ms));
    qel_frame_count = 103;
    qel_clock_ms = 1251;
    osc->poll();
    auto live = replies.receive();
    ASSERT_TRUE(live);
    EXPECT_EQ(flatten(*live)[0].rfind("/qel/reply slivesign i1251 i103 ", 0), 0u) << flatten(*live)[0];
}

// Whatever clock a sync carries, the live sign comes again within a second
// once the sync's hold ends: the clock then returns to its own source (or,
// counting frames, never took the synced value), which may lie far behind
// the synced value the last live sign was timed from.
TEST_F(Osc, TheLiveSignComesAgainWithinASecondOnceASyncsHoldEnds)
{
    config->set_bool("/osc/", "sendingreply", true);
    config->set_bool("/osc/rs232/", "receive_osc_rs232", true);  // dispatch without a socket
    std::vector<int> signs;  // the clocks the live signs carried
    qel_osc_room_hooks().set_clock = [](int) {};
    const uint32_t from = host_address(neighbour_address(own));
    constexpr int frame_ms = 40;
    constexpr int sync_at = 5040;
    // Where the clock stands when the hold ends, 250 frames after the sync.
    constexpr int returns_to = sync_at + 250 * frame_ms;
    struct sync_case {
        const char* name;
        int32_t value;
        bool clock_takes_it;  // the clock sits at the value through the hold
    };
    const std::vector<sync_case> cases = {
        {"ten minutes ahead", sync_at + 600000, true},
        {"ten minutes ahead, the clock counting frames", sync_at + 600000, false},
        {"the largest clock", INT32_MAX, true},
        {"just short of a second past where the clock returns", returns_to + 999, true},
    };
    for (const sync_case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        signs.clear();
        osc->set_reply_sink([&](const std::string& packet) {
            for (const std::string& m : flatten(packet))
                if (m.rfind("/qel/reply slivesign i", 0) == 0)
                    signs.push_back(std::stoi(m.substr(std::strlen("/qel/reply slivesign i"))));
        });
        int frame = 100;
        const auto run_frame = [&](int clock) {
            qel_frame_count = ++frame;
            qel_clock_ms = clock;
            osc->poll();
        };
        run_frame(sync_at - frame_ms);
        ASSERT_EQ(signs, std::vector<int>{sync_at - frame_ms});
        // The frame that takes the sync, then the hold.
        qel_frame_count = ++frame;
        qel_clock_ms = sync_at;
        const std::string sync = message("/qel/sync", {I(c.value)});
        osc->dispatch_packet(qel_osc_packet::copy_of(sync.data(), sync.size(), from, 1));
        osc->poll();
        for (int clock = sync_at + frame_ms; clock < returns_to; clock += frame_ms)
            run_frame(c.clock_takes_it ? c.value : clock);
        signs.clear();
        for (int clock = returns_to; clock <= returns_to + 3000; clock += frame_ms)
            run_frame(clock);
        if (signs.empty()) {
            ADD_FAILURE() << "no live sign in the three seconds after the hold";
            continue;
        }
        EXPECT_LE(signs.front(), returns_to + 1000) << "the first live sign after the hold came late";
        for (size_t i = 1; i < signs.size(); ++i)
            EXPECT_GT(signs[i] - signs[i - 1], 999) << "two live signs within a second";
    }
}

TEST_F(Osc, TimeSignalsLeadByOneFrameAndAreAcceptedOnlyFromLowerAddresses)
{
    udp_peer broadcast(own);
    config->set_int("/osc/receiving/", "port", broadcast.port());
    config->set_bool("/osc/broadcast/", "timesync", true);
    config->set_int("/performance/", "framerate", 0);  // clamped, never a division by zero
    int hold = 0;
    std::vector<int> clocks;
    qel_osc_room_hooks().clock_hold = [&] { return hold; };
    qel_osc_room_hooks().set_clock = [&](int ms) { clocks.push_back(ms); };
    start();
    qel_clock_ms = 5000;
    osc->poll();
    auto signal = broadcast.receive();
    ASSERT_TRUE(signal);
    EXPECT_EQ(flatten(*signal), std::vector<std::string>{"/qel/broadcast stime_signal h6000"});
    config->set_int("/performance/", "framerate", 25);
    hold = 10;
    osc->poll();
    EXPECT_FALSE(broadcast.receive(200ms)) << "no signal while the clock is held";

    // Acceptance, with the listener on this process's loopback address
    // (127.0.0.N, N >= 2): 127.0.0.1 is lower, N + 1 higher, N itself.
    osc.reset();
    config->set_bool("/osc/", "receive", true);
    config->set_int("/osc/receiving/", "port", qel_test_free_port().port);
    start();
    ASSERT_GT(osc->receive_port(), 0);
    char buffer[256];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    p << osc::BeginMessage("/qel/broadcast") << "time_signal" << static_cast<osc::int64>(77000) << osc::EndMessage;
    const osc::ReceivedMessage m(osc::ReceivedPacket(p.Data(), p.Size()));
    struct accept_case {
        std::string from;
        bool force;
        bool accepted;
    };
    // The next address up, even for a process on 127.0.0.254 (whose
    // neighbour_address is the lower .253); nothing is sent to it.
    const std::string higher = qel_osc_allowlist::dotted(host_address(own) + 1);
    const std::vector<accept_case> cases = {
        {"127.0.0.1", false, true}, {higher, false, false}, {own, false, false},
        {higher, true, true},       {own, true, false},
    };
    for (const accept_case& c : cases) {
        config->set_bool("/osc/broadcast/", "force_listen_timesync_regardless_ip", c.force);
        clocks.clear();
        osc->dispatch(m, host_address(c.from), 7000);
        EXPECT_EQ(clocks, c.accepted ? std::vector<int>{77000} : std::vector<int>{}) << c.from << " force "
                                                                                      << c.force;
    }
    config->set_bool("/osc/broadcast/", "timesync", false);
    clocks.clear();
    osc->dispatch(m, host_address("127.0.0.1"), 7000);
    EXPECT_TRUE(clocks.empty()) << "time signals are ignored with timesync off";
}

// --- Mirroring, the patch blob and the filter --------------------------------------

TEST_F(Osc, MirroringSendsEveryValueOnceInByteOrderThenOnlyChanges)
{
    udp_peer follower(own);
    config->set_int("/osc/sending/", "port", follower.port());
    config->set_bool("/osc/", "send", true);
    start();
    std::map<std::string, float> exported;
    g_trackmanager->export_parameters("/qel/", exported);

    std::vector<std::string> sent;
    for (int frame = 0; frame < 20; ++frame) {
        osc->poll();
        if (auto packet = follower.receive(100ms)) {
            EXPECT_LE(packet->size(), 1399u + 200u) << "one bundle stops past 1399 bytes";
            for (const std::string& m : flatten(*packet))
                sent.push_back(m);
        }
    }
    ASSERT_EQ(sent.size(), exported.size()) << "each address once, then nothing while nothing changes";
    size_t i = 0;
    for (const auto& [address, v] : exported) {
        char expected[512];
        std::snprintf(expected, sizeof expected, "%s f%.4f", address.c_str(), v);
        EXPECT_EQ(sent[i++], expected);
    }
    EXPECT_EQ(sent.front(), "/qel/track/1/ f1.0000");
    EXPECT_EQ(sent.back(), "/qel/trackmanager f0.0000");

    g_trackmanager->set_active_track(1);
    osc->poll();
    auto change = follower.receive();
    ASSERT_TRUE(change);
    EXPECT_EQ(flatten(*change), std::vector<std::string>{"/qel/trackmanager f0.5000"});
}

TEST_F(Osc, PatchBlobCarriesTheActiveTrackAndTheFilterCanHoldItBack)
{
    udp_peer follower(own);
    config->set_int("/osc/sending/", "port", follower.port());
    start();
    osc->raise_patch_changed();
    osc->poll();
    EXPECT_FALSE(follower.receive(200ms)) << "nothing while sending is off";
    EXPECT_TRUE(osc->is_patch_changed()) << "the flag waits for sending";

    osc->set_filter_out("+,/qel/track/1\n-,opacity");
    EXPECT_EQ(config->get_string("/osc/sending/", "filter_out", ""), "+,/qel/track/1\n-,opacity");
    config->set_bool("/osc/", "send", true);
    std::vector<std::string> sent;
    for (int frame = 0; frame < 10; ++frame) {
        osc->poll();
        while (auto packet = follower.receive(50ms))
            for (const std::string& m : flatten(*packet))
                sent.push_back(m);
    }
    ASSERT_FALSE(sent.empty());
    for (const std::string& m : sent) {
        EXPECT_EQ(m.rfind("/qel/track/1", 0), 0u) << m;
        EXPECT_EQ(m.find("opacity"), std::string::npos) << m;
        EXPECT_EQ(m.find(" b"), std::string::npos) << "no blob: " << m;
    }
    EXPECT_TRUE(osc->is_patch_changed());

    osc->set_filter_out("");
    osc->poll();
    auto packet = follower.receive();
    ASSERT_TRUE(packet);
    osc::ReceivedPacket p(packet->data(), packet->size());
    ASSERT_TRUE(p.IsBundle());
    const osc::ReceivedMessage m(*osc::ReceivedBundle(p).ElementsBegin());
    EXPECT_STREQ(m.AddressPattern(), "/qel/trackmanager");
    const void* data = nullptr;
    osc::osc_bundle_element_size_t size = 0;
    m.ArgumentsBegin()->AsBlob(data, size);
    TiXmlDocument doc;
    doc.Parse(unlzf(std::string(static_cast<const char*>(data), size)).c_str());
    const TiXmlElement* root = doc.RootElement();
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->Value(), "QelvarothPatch_V2_0");
    EXPECT_TRUE(root->FirstChildElement("Track"));
    EXPECT_FALSE(osc->is_patch_changed());
}

TEST_F(Osc, FilterLinesIncludeExcludeAndIgnoreWhatTheyCannotRead)
{
    struct filter_case {
        const char* filter;
        const char* address;
        bool passes;
    };
    const std::vector<filter_case> cases = {
        {"", "/qel/anything", true},
        {"+,/qel/track/1", "/qel/track/1/opacity", true},
        {"+,/qel/track/1", "/qel/trackmanager", false},
        {"+,/qel/track/1\n-,opacity", "/qel/track/1/opacity", false},
        {"+,/qel/track/1\n-,opacity", "/qel/track/10/", true},
        {"-,opacity", "/qel/render/opacity", false},
        {"-,opacity", "/qel/render/scale", true},
        {"+,/qel/track*/layer", "/qel/track/1/layer/1", false},
        {"+,/qel/track*/layer", "/qel/track/layer", true},
        {"+, /qel/track/1", "/qel/track/1/", false},  // blanks are kept
        {"+,\n,/qel\n*,/qel", "/qel/x", true},          // empty pattern, empty and unknown signs
        {"+,/qel/x,extra,fields\n\n", "/qel/x/1", true},
    };
    for (const filter_case& c : cases)
        EXPECT_EQ(qel_osc::filter_passes(c.filter, c.address), c.passes) << c.filter << " / " << c.address;
}

// --- Sending endpoints and IO event distribution -----------------------------------

TEST_F(Osc, EndpointTextsMayCarryACommentAndUnresolvableOnesSendNothing)
{
    udp_peer replies(own);
    config->set_int("/osc/sendingreply/", "port", replies.port());
    config->set_bool("/osc/", "sendingreply", true);
    config->set_string("/osc/sendingreply/", "address", own + " (one machine only)");
    start();
    EXPECT_TRUE(osc->send_reply(message("/qel/reply", {S("a")})));
    EXPECT_TRUE(replies.receive());
    config->set_string("/osc/sendingreply/", "address", "(nothing here)");
    EXPECT_FALSE(osc->send_reply(message("/qel/reply", {S("b")})));
    EXPECT_FALSE(osc->send_reply(message("/qel/reply", {S("c")})));
    size_t said = 0;
    for (const std::string& l : log.lines)
        said += l.find("(nothing here)") != std::string::npos;
    EXPECT_EQ(said, 1u) << "reported once per text";
}

TEST_F(Osc, IoEventsAreDistributedForPostableDevicesButNotBouncedBack)
{
    udp_peer broadcast(own);
    config->set_int("/osc/receiving/", "port", broadcast.port());
    config->set_bool("/osc/broadcast/", "distribute_io_events", true);
    start();
    osc->distribute_io_event("Midi", "0/7", 0.5f, 1, io_source_midi);
    auto packet = broadcast.receive();
    ASSERT_TRUE(packet);
    EXPECT_EQ(flatten(*packet), std::vector<std::string>{"/qel/io/simulate sMidi 0/7 0.500000 fix"});
    osc->distribute_io_event("Keyboard", "a", 1.0f, 2, io_source_keyboard);
    packet = broadcast.receive();
    ASSERT_TRUE(packet);
    EXPECT_EQ(flatten(*packet), std::vector<std::string>{"/qel/io/simulate sKeyboard a 1.000000 increment"});
    osc->distribute_io_event("Timer", "x", 1.0f, 1, io_source_timer);
    osc->distribute_io_event("TUIO", "2Dcur_Tap00_x", 1.0f, 1, io_source_tuio);
    EXPECT_FALSE(broadcast.receive(200ms)) << "the receiving side cannot post timer or TUIO events";

    // An event that arrived by "/qel/io/simulate" is posted here but not
    // sent on again.
    osc.reset();
    config->set_bool("/osc/", "receive", true);
    config->set_int("/osc/receiving/", "port", qel_test_free_port().port);
    config->set_string("/osc/broadcast/", "address", own);
    start();
    qel_iokeyboard keyboard;
    g_iokeyboard = &keyboard;
    recording_listener heard;
    keyboard.add_listener(&heard);
    udp_peer watcher(own, 0);
    // The broadcast endpoint is the receive port; watch what leaves by
    // pointing the broadcast address at the watcher instead.
    config->set_string("/osc/broadcast/", "address", neighbour_address(own));
    qel_iobase::set_distribution([&](const std::string& d, const std::string& k, float v, int t, int s) {
        osc->distribute_io_event(d, k, v, t, s);
    });
    udp_peer far(neighbour_address(own), osc->receive_port());
    sender.send_to(message("/qel/io/simulate", {S("Keyboard a 1")}), own, osc->receive_port());
    ASSERT_TRUE(poll_until([&] {
        keyboard.process();
        return !heard.events.empty();
    }));
    EXPECT_FALSE(far.receive(300ms)) << "a received event went out again";
    keyboard.post_event(heard.events[0].keyA, heard.events[0].keyB, 1.0f, io_event_set, io_source_keyboard);
    EXPECT_TRUE(far.receive()) << "a local event still goes out";
    g_iokeyboard = nullptr;
}
namespace {
class OscReplies : public ::testing::Test {
protected:
    qel_temp_dir dir;
    qel_chdir_scope cwd{dir.path()};
    qel_configref config;
};
}

TEST_F(OscReplies, RepliesPassOnlyWhileSendingRepliesIsOn)
{
    qel_osc osc;
    std::vector<std::string> sent;
    EXPECT_FALSE(osc.send_reply("no sink yet"));
    osc.set_reply_sink([&](const std::string& packet) { sent.push_back(packet); });

    EXPECT_FALSE(osc.send_reply("while off"));
    EXPECT_TRUE(sent.empty());
    const std::string packet("/qel/reply\0\0,s\0\0x\0\0\0", 20);
    config->set_bool("/osc/", "sendingreply", true);
    EXPECT_TRUE(osc.send_reply(packet));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], packet) << "bytes after a NUL were lost";
    config->set_bool("/osc/", "sendingreply", false);
    EXPECT_FALSE(osc.send_reply(packet));
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(OscReplies, RemoteFileLoadsAreOffUntilSwitchedOn)
{
    qel_osc osc;
    EXPECT_FALSE(osc.remote_file_loads_allowed());
    osc.allow_remote_file_loads(true);
    EXPECT_TRUE(osc.remote_file_loads_allowed());
}
