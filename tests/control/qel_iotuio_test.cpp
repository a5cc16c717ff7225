// The TUIO device: its key tables, "alive" and "set" messages built with
// oscpack, every report text, and taps past the table.
#include "qel_io_fixture.h"

#include "control/qel_iotuio.h"

#include <osc/OscOutboundPacketStream.h>
#include <osc/OscReceivedElements.h>

#include <variant>

namespace {
using tuio_arg = std::variant<int, float, std::string>;

// Feeds the device without a socket: send packs the arguments into an OSC message, hands it to
// handle_osc and returns the report, which is empty when there is nothing to complain about. A
// message only queues its events, and dispatched runs one process() to collect them. Tests
// therefore send first and dispatch afterwards, and each dispatch starts the next step with an
// empty queue. The tap limit is read from the configuration when a device is made, so it has to be
// set before.
class Tuio : public io_fixture {
protected:
    // Hands one message to the device and returns its report.
    std::string send(qel_iotuio& device, const std::string& address, const std::vector<tuio_arg>& args)
    {
        // Every message starts again at the front of buffer_. One that does not fit in the 1024
        // bytes makes oscpack throw.
        osc::OutboundPacketStream p(buffer_, sizeof buffer_);
        p << osc::BeginMessage(address.c_str());
        for (const tuio_arg& a : args) {
            // The type held by the variant decides the OSC type tag, which is how a test can put
            // an int where the device wants a float.
            if (auto* i = std::get_if<int>(&a))
                p << static_cast<osc::int32>(*i);
            else if (auto* f = std::get_if<float>(&a))
                p << *f;
            else
                p << std::get<std::string>(a).c_str();
        }
        // Completes the type tags, so the packet may be read only after this. The received message
        // points into buffer_ and is used up before send returns.
        p << osc::EndMessage;
        return device.handle_osc(osc::ReceivedMessage(osc::ReceivedPacket(p.Data(), p.Size())));
    }
    std::vector<heard_event> dispatched(qel_iotuio& device)
    {
        // The listener is attached for a single process() and taken off before it goes out of
        // scope, since the device knows it by address.
        recording_listener l;
        device.add_listener(&l);
        device.process();
        device.remove_listener(&l);
        return l.events;
    }

private:
    char buffer_[1024];
};
}

TEST_F(Tuio, KeyTablesNameFiveTapsOfFiveParameters)
{
    qel_iotuio device;
    const std::vector<std::string> names = device.get_key_names();
    // The list runs through the taps within one parameter before the next parameter: the place is
    // parameter x 5 + tap, so y of tap 0 is entry 5 and m of tap 4 is entry 24.
    ASSERT_EQ(names.size(), 25u);
    EXPECT_EQ(names.front(), "2Dcur_Tap00_x");
    EXPECT_EQ(names[5], "2Dcur_Tap00_y");
    EXPECT_EQ(names.back(), "2Dcur_Tap04_m");
    EXPECT_EQ(config->get_int("/io/tuio", "max_tap_count", -1), 5) << "the default is written";

    struct key_case {
        const char* text;
        int keyA, keyB;
    };
    // The last letter is matched with its case: x and y are parameters 0 and 1, X and Y are 2 and
    // 3, and m is 4.
    const std::vector<key_case> cases = {
        {"2Dcur_Tap00_x", 0, 0}, {"2Dcur_Tap01_x", 1, 0}, {"2Dcur_Tap03_Y", 3, 3},
        {"2Dcur_Tap04_m", 4, 4}, {"2Dcur_Tap02_X", 2, 2},
    };
    for (const key_case& c : cases) {
        int a = 0, b = 0;
        device.text_to_key(c.text, a, b);
        EXPECT_EQ(std::make_pair(a, b), std::make_pair(c.keyA, c.keyB)) << c.text;
        EXPECT_EQ(device.key_to_text(c.keyA, c.keyB), c.text);
    }
    for (const char* outside : {"2Dcur_Tap05_x", "2Dcur_Tap00_s", "bogus", ""}) {
        // Zero and zero is a valid key, so an unknown text has to overwrite both numbers to be
        // told apart.
        int a = 0, b = 0;
        device.text_to_key(outside, a, b);
        EXPECT_EQ(std::make_pair(a, b), std::make_pair(io_no_key, io_no_key)) << outside;
    }
    EXPECT_EQ(device.key_to_text(5, 0), "");
    EXPECT_EQ(device.key_to_text(0, 5), "");

    config->set_int("/io/tuio", "max_tap_count", 0);
    qel_iotuio none;
    EXPECT_TRUE(none.get_key_names().empty());
}

TEST_F(Tuio, AliveNumbersTheTapsAndSetPostsEveryParameter)
{
    qel_iotuio device;
    EXPECT_EQ(send(device, "/tuio/2Dcur", {"alive", 10, 20, 30}), "");
    // A session's tap is its place in the alive list, counted from 0, so 30 in third place is tap
    // 2.
    EXPECT_EQ(device.tap_of_session(30), 2);
    EXPECT_EQ(send(device, "/tuio/2Dcur", {"set", 30, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f}), "");
    const std::vector<heard_event> expected = {
        {2, 0, 0.5f, io_event_set, io_source_tuio}, {2, 1, 0.25f, io_event_set, io_source_tuio},
        {2, 2, 0.0f, io_event_set, io_source_tuio}, {2, 3, 0.0f, io_event_set, io_source_tuio},
        {2, 4, 0.0f, io_event_set, io_source_tuio},
    };
    EXPECT_EQ(dispatched(device), expected);

    // Two sets of one tap before a frame: the later values win.
    send(device, "/tuio/2Dcur", {"set", 10, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f});
    send(device, "/tuio/2Dcur", {"set", 10, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f});
    // Ten values were posted but five arrive, because a newer value replaces the waiting one of
    // the same key.
    const std::vector<heard_event> later = dispatched(device);
    ASSERT_EQ(later.size(), 5u);
    EXPECT_EQ(later[0], (heard_event{0, 0, 0.9f, io_event_set, io_source_tuio}));
    EXPECT_EQ(later[4], (heard_event{0, 4, 0.5f, io_event_set, io_source_tuio}));

    // An id listed twice keeps its later place; an empty alive forgets all.
    send(device, "/tuio/2Dcur", {"alive", 7, 8, 7, 1.5f, 9});
    // 7 stands at places 0 and 2 and keeps 2. The 1.5 then ends the list, so 9 behind it is never
    // entered.
    EXPECT_EQ(device.tap_of_session(7), 2);
    EXPECT_EQ(device.tap_of_session(9), -1) << "the list ends at the first non-int";
    send(device, "/tuio/2Dcur", {"alive"});
    EXPECT_EQ(device.tap_of_session(7), -1);

    // Another profile renumbers but posts nothing; other commands are ignored.
    EXPECT_EQ(send(device, "/tuio/2Dobj", {"alive", 4}), "");
    // The session has to be known here, so that the silence after the following set is due to the
    // profile and not to an unknown id.
    EXPECT_EQ(device.tap_of_session(4), 0);
    EXPECT_EQ(send(device, "/tuio/2Dobj", {"set", 4, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}), "");
    EXPECT_EQ(send(device, "/tuio/2Dcur", {"fseq", 99}), "");
    EXPECT_EQ(send(device, "/tuio/2Dcur", {3}), "");
    // Covers the messages since the last dispatch in one go, including the one whose command is a
    // number instead of a text.
    EXPECT_TRUE(dispatched(device).empty());
}

TEST_F(Tuio, MalformedSetsAreReportedToTheLogOncePerIntervalKeepingWhatWasPosted)
{
    qel_iotuio device;
    send(device, "/tuio/2Dcur", {"alive", 10, 20});
    struct report_case {
        std::vector<tuio_arg> args;
        const char* report;
        size_t posted;
    };
    // Values are posted while they are read, so a fault in the middle keeps those before it: three
    // floats followed by nothing leave 3 events, and a float followed by the int 1 leaves 1.
    const std::vector<report_case> cases = {
        {{}, "TUIO IO: no command found", 0},
        {{"set"}, "TUIO IO: set command has no index", 0},
        {{"set", 0.5f}, "TUIO IO: set index is not a number", 0},
        {{"set", 99, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f}, "TUIO IO: Session ID (temporary object ID) unknown", 0},
        {{"set", 20, 0.5f, 0.25f, 0.125f}, "TUIO IO: set command missing values", 3},
        {{"set", 10, 0.5f, 1, 0.0f}, "TUIO IO: set command value is not a float", 1},
    };
    for (const report_case& c : cases) {
        EXPECT_EQ(send(device, "/tuio/2Dcur", c.args), c.report);
        // Also empties the queue, which keeps the count of one case out of the next.
        EXPECT_EQ(dispatched(device).size(), c.posted) << c.report;
        // The six reports follow each other at once and each is logged, so the interval is kept
        // per text and not for the log as a whole.
        EXPECT_EQ(count_logged(c.report), 1u) << c.report;
    }
    // The same fault again at once: reported to the caller, not logged again.
    EXPECT_EQ(send(device, "/tuio/2Dcur", {}), "TUIO IO: no command found");
    EXPECT_EQ(count_logged("TUIO IO: no command found"), 1u);
}

TEST_F(Tuio, TapsPastTheTableAreDropped)
{
    config->set_int("/io/tuio", "max_tap_count", 2);
    qel_iotuio device;
    // Sessions 1, 2 and 3 become taps 0, 1 and 2, while a table of two taps ends at tap 1.
    send(device, "/tuio/2Dcur", {"alive", 1, 2, 3});
    EXPECT_EQ(send(device, "/tuio/2Dcur", {"set", 3, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}), "");
    EXPECT_TRUE(dispatched(device).empty()) << "tap 2 has no keys; nothing lands on tap 0";
    send(device, "/tuio/2Dcur", {"set", 2, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
    // Session 2 is tap 1, the last one with keys, and still gets its five parameters through.
    EXPECT_EQ(dispatched(device).size(), 5u);
}
