// IO event maps: lines driving real widgets under a program clock the test
// advances, replacing and editing the map, the mapping files, and the text
// form of simulated events.
#include "qel_io_fixture.h"

#include "control/qel_control_globals.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "core/qel_remote_log.h"
#include "core/qel_xml.h"
#include "support/qel_test_locale.h"
#include "widgets/qel_route.h"
#include "widgets/qel_slider.h"

#include <tinyxml.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
// Builds one map line. With with_type false the attribute is left out altogether, so a test can
// see what a line without a type reads as. Delta and time go through writeDoubleAttribute, the
// others through TinyXML's own setter.
TiXmlElement line_xml(int a, int b, const std::string& receiver, int type, double delta = 0, double time = 0,
                      bool with_type = true)
{
    TiXmlElement e("iomapline");
    e.SetAttribute("keyA", a);
    e.SetAttribute("keyB", b);
    e.SetAttribute("receiver", receiver);
    writeDoubleAttribute(&e, "delta", delta);
    writeDoubleAttribute(&e, "time", time);
    if (with_type)
        e.SetAttribute("type", type);
    return e;
}

// InsertEndChild stores a clone of each line, so the caller may pass temporaries. The children
// keep the order of the vector, and the tests on repeated lines and on receiver order depend on
// that.
TiXmlElement map_of(const std::vector<TiXmlElement>& lines, const char* name = "config0")
{
    TiXmlElement m(name);
    for (const auto& l : lines)
        m.InsertEndChild(l);
    return m;
}

// A named fader the map lines can find by address.
struct named_slider {
    explicit named_slider(const std::string& address, float value = 0.5f)
    {
        slider.set_name(address);
        // The qualified call runs the base class's set_value directly, so an override in
        // qel_slider would not take part in setting the start value.
        slider.qel_widget::set_value(value);
    }
    qel_slider slider;
};

// A device that records what it is asked to output.
class output_device : public numeric_device {
public:
    // Type and source are recorded as 0 because an output carries neither. The expected values in
    // the tests therefore end in 0, 0. The true answer is what io_send later hands on as 1.0.
    bool send_value(int a, int b, float v) override
    {
        sent.push_back({a, b, v, 0, 0});
        return true;
    }
    std::vector<heard_event> sent;
};

// Binary mode keeps the bytes as they are on disk, which the byte comparison of two saved files
// needs. A file that cannot be opened gives an empty string, so a caller must also check the
// content, not just equality.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class IoMap : public io_fixture {
protected:
    // One event through the frame: the devices' step, then the widget pass's
    // update of the receiver.
    void frame(qel_iobase& device, qel_widget& receiver)
    {
        device.process();
        receiver.update();
    }
};

// One row is one event through one line. A negative same_frame means the value in the event's
// frame is not checked, as for types 7 and 8, where only the end value is fixed. The sums start at
// 0.5: type 4 with 0.9 gives 1.4 and clamps to 1, type 5 with 0.7 gives 1.2 and wraps to 0.2, type
// 6 with 0.75 gives 1.25 and reflects to 0.75.
struct type_case {
    const char* what;
    int line_type;
    double delta, time_ms;
    float event_value;
    // Separate from line_type: the same line can act differently by event. Type 1 passes a set
    // value on but turns a decrement into 0, and type 4 adds delta on a set but subtracts it on a
    // decrement, 0.5 - 0.1 = 0.4.
    int event_type;
    double same_frame;  // the receiver's value in the event's frame
    double at_end;      // after the line's time
};

// The receiver starts at 0.5.
const type_case type_cases[] = {
    {"0 do nothing", 0, 0.3, 500, 0.8f, io_event_set, 0.5, 0.5},
    {"1 pass value", 1, 0, 0, 0.8f, io_event_set, 0.8, 0.8},
    {"1 pass value: a decrement sets 0", 1, 0.1, 0, 0.0f, io_event_decrement, 0.0, 0.0},
    {"2 pass opposite value", 2, 0, 0, 0.8f, io_event_set, 0.2, 0.2},
    {"3 go to", 3, 0.9, 1000, 1.0f, io_event_set, 0.5, 0.9},
    {"4 go for and stop", 4, 0.3, 1000, 1.0f, io_event_set, 0.5, 0.8},
    {"4 go for and stop: a decrement lowers at once", 4, 0.1, 0, 0.0f, io_event_decrement, 0.4, 0.4},
    {"4 go for and stop clamps", 4, 0.9, 0, 1.0f, io_event_increment, 1.0, 1.0},
    {"5 go for and loop wraps", 5, 0.7, 1000, 1.0f, io_event_set, 0.5, 0.2},
    {"6 go for and bounce reflects", 6, 0.75, 1000, 1.0f, io_event_set, 0.5, 0.75},
    {"7 go to jittering ends at delta", 7, 0.9, 1000, 1.0f, io_event_set, -1, 0.9},
    {"8 randomly move ends at delta", 8, 0.25, 1000, 1.0f, io_event_set, -1, 0.25},
};
}

// Fader and device are made anew for each row, so every row starts at 0.5 and the address finds
// the row's own slider. The mapping stored by the row before is replaced by set_mapping before any
// event is posted.
TEST_F(IoMap, EachLineTypeDrivesItsReceiver)
{
    for (const type_case& c : type_cases) {
        SCOPED_TRACE(c.what);
        named_slider fader("/qel/test/fader");
        numeric_device device;
        device.set_mapping(map_of({line_xml(0, 7, "/qel/test/fader", c.line_type, c.delta, c.time_ms)}));
        device.post_event(0, 7, c.event_value, c.event_type, io_source_midi);
        frame(device, fader.slider);
        if (c.same_frame >= 0) {
            EXPECT_NEAR(fader.slider.get_value(), c.same_frame, 1e-6);
        }
        // The extra 40 ms put the clock past the end of the tween, so the next update must land on
        // the final value. Rows with time 0 must simply stay where the event left them.
        advance_clock(static_cast<int>(c.time_ms) + 40);
        fader.slider.update();
        EXPECT_NEAR(fader.slider.get_value(), c.at_end, 1e-6);
    }
}

// Three lines share the pair 0/7 and the middle one names an address no widget has. The third
// receiver must still be driven, so a failed lookup may not end the loop over the lines. No update
// is called, because a type 1 line sets its receiver within process.
TEST_F(IoMap, AllLinesOfAPairDriveTheirReceiversAndAMissingReceiverIsSkipped)
{
    named_slider a("/qel/test/a", 0.0f);
    named_slider b("/qel/test/b", 0.0f);
    numeric_device device;
    device.set_mapping(map_of({line_xml(0, 7, "/qel/test/a", 1), line_xml(0, 7, "[no receiver]", 1),
                               line_xml(0, 7, "/qel/test/b", 1)}));
    device.post_event(0, 7, 0.6f, io_event_set, io_source_midi);
    device.process();
    EXPECT_FLOAT_EQ(a.slider.get_value(), 0.6f);
    EXPECT_FLOAT_EQ(b.slider.get_value(), 0.6f);

    const auto receivers = device.resolve_receivers(0, 7);
    ASSERT_EQ(receivers.size(), 3u);
    EXPECT_EQ(receivers[0].raw(), &a.slider);
    // A line whose receiver is not found keeps its place as an empty pointer, so index i in the
    // result still belongs to line i of the pair. Callers have to test each pointer before use.
    EXPECT_FALSE(receivers[1]);
    EXPECT_EQ(receivers[2].raw(), &b.slider);
    EXPECT_TRUE(device.resolve_receivers(1, 1).empty());
}

// The first and third lines have the same pair and receiver, so the third replaces the first and
// stands at its own later place. The order becomes "/qel/r", "/qel/R". Names are compared with
// case here, unlike in the receiver index.
TEST_F(IoMap, SetMappingKeepsTheLastOfRepeatedLinesAndReceiversThatDifferInCase)
{
    numeric_device device;
    device.set_mapping(map_of({line_xml(0, 7, "/qel/R", 3, 0.2, 100), line_xml(0, 7, "/qel/r", 5),
                               line_xml(0, 7, "/qel/R", 4, 0.3, 200)}));
    const io_mapentry* e = device.find_entry(0, 7);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->lines.size(), 2u);
    EXPECT_EQ(e->lines[0].receiver, "/qel/r");
    EXPECT_EQ(e->lines[1].receiver, "/qel/R");
    EXPECT_EQ(e->lines[1].type, 4);
    EXPECT_DOUBLE_EQ(e->lines[1].delta, 0.3);
    EXPECT_DOUBLE_EQ(e->lines[1].time_ms, 200);

    // Stored as the configuration node, which a new device reads back.
    numeric_device again;
    ASSERT_NE(again.find_entry(0, 7), nullptr);
    EXPECT_EQ(again.find_entry(0, 7)->lines.size(), 2u);
}

// Covers three gaps in a line's attributes. Type 2 drops the delta and time it was given, a line
// without a type reads as type 1 and drops its delta too, and a line without keys lands on the
// pair -33/-33, where unbound lines are kept.
TEST_F(IoMap, LinesReadWithTheirDefaults)
{
    numeric_device device;
    TiXmlElement keyless("iomapline");
    keyless.SetAttribute("receiver", "/qel/k");
    device.set_mapping(map_of({line_xml(0, 1, "/qel/a", 2, 0.5, 1000), line_xml(0, 2, "/qel/b", 0, 0.5, 10, false),
                               keyless}));
    const io_mapentry* type2 = device.find_entry(0, 1);
    ASSERT_NE(type2, nullptr);
    EXPECT_EQ(type2->lines[0].delta, 0.0) << "type 2 carries no tween";
    EXPECT_EQ(type2->lines[0].time_ms, 0.0);
    const io_mapentry* untyped = device.find_entry(0, 2);
    ASSERT_NE(untyped, nullptr);
    EXPECT_EQ(untyped->lines[0].type, 1);
    EXPECT_EQ(untyped->lines[0].delta, 0.0);
    EXPECT_TRUE(device.has_lines(-33, -33));
    EXPECT_EQ(io_value(&device, 0, 1), 0.0) << "named by a line, never dispatched";
    EXPECT_EQ(device.get_last_value(0, 1), 0.0f);
}

// Motor-fader feedback follows the current map: a receiver the new map no
// longer names sends nowhere.
TEST_F(IoMap, TheReceiverIndexFollowsTheCurrentMap)
{
    output_device device;
    device.set_mapping(map_of({line_xml(0, 7, "/qel/Fader", 1), line_xml(1, 8, "/qel/fader", 1)}));
    int a = 0, b = 0;
    ASSERT_TRUE(device.find_receiver_key("/qel/fader", a, b));
    // Both receivers become the same lower-case key, so the index holds a single pair for them:
    // 1/8 from the second line replaces 0/7 from the first.
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(1, 8)) << "the later line wins";
    device.send_to_receiver_key("/qel/fader", 0.5f);
    // The key is looked up exactly as passed. The upper-case form finds nothing and sends nothing,
    // which is why the count below stays at one.
    device.send_to_receiver_key("/qel/Fader", 0.5f);  // callers pass lower case
    ASSERT_EQ(device.sent.size(), 1u);
    EXPECT_EQ(device.sent[0], (heard_event{1, 8, 0.5f, 0, 0}));

    device.set_mapping(map_of({line_xml(2, 2, "/qel/other", 1)}));
    EXPECT_FALSE(device.find_receiver_key("/qel/fader", a, b));
    device.send_to_receiver_key("/qel/fader", 0.5f);
    EXPECT_EQ(device.sent.size(), 1u);
    // The doubles are cut to whole keys, 3.7 to 3 and 4.2 to 4. The pair 3/4 is not in the map, so
    // a direct send does not depend on the mapping. Without a device the answer is 0.
    EXPECT_EQ(io_send(&device, 3.7, 4.2, 0.25), 1.0);
    EXPECT_EQ(device.sent.back(), (heard_event{3, 4, 0.25f, 0, 0}));
    EXPECT_EQ(io_send(nullptr, 1, 1, 1), 0.0);
}

// Before the move 0/1 holds a and c, and 0/2 holds b. Afterwards 0/2 holds a and c in their old
// order, and b is not deleted but parked at -33/-33, so the user can bind it again.
TEST_F(IoMap, MoveAndRemoveRebindTheStoredLines)
{
    numeric_device device;
    device.set_mapping(map_of({line_xml(0, 1, "/qel/a", 1), line_xml(0, 2, "/qel/b", 1), line_xml(0, 1, "/qel/c", 1)}));
    device.move_mapping(0, 1, 0, 2);
    ASSERT_TRUE(device.has_lines(0, 2));
    EXPECT_EQ(device.find_entry(0, 2)->lines.size(), 2u);
    EXPECT_EQ(device.find_entry(0, 2)->lines[0].receiver, "/qel/a");
    EXPECT_FALSE(device.has_lines(0, 1));
    ASSERT_TRUE(device.has_lines(-33, -33)) << "the line that held the target pair lost its keys";
    EXPECT_EQ(device.find_entry(-33, -33)->lines[0].receiver, "/qel/b");

    device.remove_mapping(0, 2);
    EXPECT_FALSE(device.has_lines(0, 2));
    EXPECT_TRUE(device.has_mapping(0, 2)) << "entries stay; their lines go";
    // A device built now reads its map from the configuration, so this checks that the move and
    // the removal were both stored and not only made in memory.
    numeric_device reread;
    EXPECT_FALSE(reread.has_lines(0, 2));
    EXPECT_TRUE(reread.has_lines(-33, -33));
}

// --- Mapping files -----------------------------------------------------------

class IoMapFiles : public IoMap {};

TEST_F(IoMapFiles, SavedLoadedAndSavedAgainGiveTheSameBytesUnderACommaLocale)
{
    // Copied into a string because the pointer setlocale returns may be overwritten by the next
    // call, and the name is needed again to restore the locale.
    const std::string old_locale = std::setlocale(LC_NUMERIC, nullptr);
    const std::string locales = qel_comma_locale_dir();
    // LOCPATH tells the C library where to look for locales, so it must be set before the
    // setlocale call below. If that call finds no such locale it returns null and leaves the
    // current one in force, and the test goes on with it.
    if (!locales.empty())
        setenv("LOCPATH", locales.c_str(), 1);
    const bool comma = std::setlocale(LC_NUMERIC, qel_comma_locale_name()) != nullptr;

    const std::string first = (dir_.path() / "first.midimappings").string();
    const std::string second = (dir_.path() / "second.midimappings").string();
    {
        numeric_device device;
        device.set_mapping(map_of({line_xml(0, 7, "/qel/trackmanager", 1),
                                   line_xml(1, 64, "/qel/render/opacity", 4, 0.123456789, 1500.5)}));
        ASSERT_TRUE(device.save_file(first));
        // Empties the stored configuration, so the next device starts without lines. Otherwise it
        // would read the map from there, and a load_file that did nothing would go unnoticed.
        device.store_mapping_xml(TiXmlElement("config0"));  // a fresh configuration
    }
    {
        numeric_device fresh;
        EXPECT_FALSE(fresh.has_lines(1, 64));
        ASSERT_TRUE(fresh.load_file(first));
        EXPECT_TRUE(fresh.has_lines(1, 64));
        ASSERT_TRUE(fresh.save_file(second));
    }
    // Put back before the checks, so that nothing after this point runs with a decimal comma.
    std::setlocale(LC_NUMERIC, old_locale.c_str());

    const std::string text = read_file(first);
    EXPECT_EQ(text, read_file(second));
    // A search backwards from position 0 can only match at the very start, so this tests for a
    // prefix. It also rules out the case of two unreadable files comparing equal as empty strings.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\"", 0), 0u) << text;
    EXPECT_NE(text.find("standalone=\"no\""), std::string::npos);
    EXPECT_NE(text.find("<config0>"), std::string::npos);
    // The delta 0.123456789 is written with six significant digits as 0.123457, and with a point
    // whatever the locale. Reading that back and writing it again gives the same text, which is
    // what makes the second file identical to the first.
    EXPECT_NE(text.find("<iomapline keyA=\"1\" keyB=\"64\" receiver=\"/qel/render/opacity\" delta=\"0.123457\" "
                        "time=\"1500.5\" type=\"4\" />"),
              std::string::npos)
        << text;
    // Needs xmllint on the path: a shell that cannot find it also returns a non-zero status, and
    // the check fails. The quotes keep a path with spaces in one piece.
    EXPECT_EQ(std::system(("xmllint --noout '" + first + "'").c_str()), 0);
    // The skip stands last, so all the checks above have run even where the locale is not
    // installed.
    if (!comma)
        GTEST_SKIP() << "no comma-decimal locale here: the numbers were written in the C locale only";
}

TEST_F(IoMapFiles, AnyRootNameLoadsAndABadFileChangesNothing)
{
    const std::string path = (dir_.path() / "other.keyboardmappings").string();
    {
        std::ofstream out(path);
        out << "<?xml version=\"1.0\" ?>\n<whatever><iomapline keyA=\"0\" keyB=\"50\" receiver=\"/qel/x\" "
               "type=\"3\" delta=\"0.99\" time=\"0\" /></whatever>\n";
    }
    numeric_device device;
    ASSERT_TRUE(device.load_file(path));
    ASSERT_TRUE(device.has_lines(0, 50));
    EXPECT_DOUBLE_EQ(device.find_entry(0, 50)->lines[0].delta, 0.99);

    const std::string broken = (dir_.path() / "broken.keyboardmappings").string();
    // The temporary stream is closed at the end of this statement, so the cut-off element is on
    // disk before load_file opens it.
    std::ofstream(broken) << "<config0><iomapline";
    EXPECT_FALSE(device.load_file(broken));
    EXPECT_FALSE(device.load_file((dir_.path() / "missing").string()));
    EXPECT_TRUE(device.has_lines(0, 50)) << "a failed load leaves the map";
}

// --- Simulated events --------------------------------------------------------

class SimulatedEvents : public IoMap {
protected:
    // simulate_event is given only text, so the devices have to be reachable through the globals.
    // Both report to the same listener, and a test can compare the events of a mixed text in one
    // list.
    SimulatedEvents()
    {
        auto ports = std::make_unique<scripted_midi_ports>();
        midi = std::make_unique<qel_iomidi>(std::move(ports));
        keyboard = std::make_unique<qel_iokeyboard>();
        g_iomidi = midi.get();
        g_iokeyboard = keyboard.get();
        midi->add_listener(&heard);
        keyboard->add_listener(&heard);
    }
    // The globals are cleared in the body, which runs before the members are destroyed, so they
    // never point to a device that is already gone.
    ~SimulatedEvents() override
    {
        g_iomidi = nullptr;
        g_iokeyboard = nullptr;
    }
    // Returns the events of this text alone. Posting only queues them; they reach the listener
    // when the devices are processed. MIDI goes first, so in a text for both devices its events
    // come before the keyboard's whatever their order in the text.
    std::vector<heard_event> run(const std::string& text)
    {
        heard.events.clear();
        simulate_event(text);
        midi->process();
        keyboard->process();
        return heard.events;
    }
    std::unique_ptr<qel_iomidi> midi;
    std::unique_ptr<qel_iokeyboard> keyboard;
    recording_listener heard;
};

TEST_F(SimulatedEvents, TextsPostTheirEventsAndReportWhatTheyCannotRead)
{
    // Expected events read keyA, keyB, value, type, source. In the rows a plain text gives type 1,
    // "Increment" 2 and "decrement" 3, and the source is 3 for MIDI and 2 for the keyboard.
    struct text_case {
        const char* text;
        std::vector<heard_event> events;
        const char* report;  // nullptr: none
    };
    // The rows also fix the grammar. Letter case and outer blanks do not matter, a missing value
    // is 0, "(shift+)" becomes keyA 1 with the character code 97 as keyB, and a bad part of a
    // comma list is reported while the parts after it still post.
    const text_case cases[] = {
        {"Midi 0/64 1, Midi 1/10 0.5 Increment", {{0, 64, 1.0f, 1, 3}, {1, 10, 0.5f, 2, 3}}, nullptr},
        {"  Midi 0/64  ", {{0, 64, 0.0f, 1, 3}}, nullptr},
        {"midi 2/3 0.25 decrement", {{2, 3, 0.25f, 3, 3}}, nullptr},
        {"Keyboard (shift+)a 1", {{1, 97, 1.0f, 1, 2}}, nullptr},
        {"Midi 0/64 high", {}, "simulate event: cannot read value"},
        {"Timer 0/1", {}, "simulate event: cannot read receiver Timer"},
        {"DMX 0/1 1", {}, "simulate event: cannot read receiver DMX"},
        {"Midi", {}, "simulate event: not enough arguments"},
        {"Midi seven 1", {}, "simulate event: cannot read event, copy/past from I/O panel"},
        {"Midi 0/1 x, Midi 0/2 1", {{0, 2, 1.0f, 1, 3}}, "simulate event: cannot read value"},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.text);
        log.lines.clear();
        EXPECT_EQ(run(c.text), c.events);
        // The streamed text is evaluated only when an expectation fails, so the else branch reads
        // log.lines[0] only if there is a line to read.
        if (c.report)
            EXPECT_TRUE(logged(c.report)) << (log.lines.empty() ? "" : log.lines[0]);
        else
            EXPECT_TRUE(log.lines.empty()) << log.lines[0];
    }
}

// Texts another machine sent report their faults in the log, one line in a
// while, and never count towards the run's error reports; the program's own
// start command still reports in the error report.
TEST_F(SimulatedEvents, AnotherMachinesBadTextsGoToTheLogOnly)
{
    // The remote log is one shared object that limits how often it writes. Without this an earlier
    // test's report could hold back the line expected here.
    qel_remote_log::instance().forget();
    log.lines.clear();
    // Fifty texts with three faults each give 150 faults for a single log line. The number
    // appended to "high" makes every text different, so the limit cannot rest on repeated text.
    // The second argument marks the text as coming from another machine.
    for (int i = 0; i < 50; ++i)
        simulate_event("Midi 0/64 high" + std::to_string(i) + ", Timer 0/1, Midi seven", true);
    EXPECT_EQ(log.lines, std::vector<std::string>{"simulate event: cannot read value"});
    EXPECT_EQ(config->get_int("/stability/", "allerrcount", 0), 0);
    EXPECT_EQ(config->get_string("/stability/", "lasterror", "noerror"), "noerror");

    simulate_event("Timer 0/1");
    EXPECT_EQ(config->get_int("/stability/", "allerrcount", 0), 1);
    EXPECT_EQ(config->get_string("/stability/", "lasterror", ""), "simulate event: cannot read receiver Timer");
}

TEST_F(SimulatedEvents, AStartCommandDrivesAMappedReceiverInTheNextFrame)
{
    named_slider fader("/qel/test/fader", 0.0f);
    midi->set_mapping(map_of({line_xml(0, 7, "/qel/test/fader", 1)}));
    simulate_event("Midi 0/7 0.99");
    // Works through the global pointers, not through the fixture's members. The type 1 line sets
    // the fader in this one call, and the same event leaves the last value that io_value reads.
    process_all_io_devices();
    EXPECT_FLOAT_EQ(fader.slider.get_value(), 0.99f);
    EXPECT_FLOAT_EQ(static_cast<float>(io_value(midi.get(), 0, 7)), 0.99f);
}

TEST_F(SimulatedEvents, RouteExpressionsReadTheDevicesLastValues)
{
    // The expressions below call midi(), keyboard() and dmx(), so these functions are installed
    // before a route takes its first expression.
    qel_install_route_device_functions();
    named_slider source("/qel/test/source", 0.0f), target("/qel/test/target", 0.0f);
    const struct {
        const char* expression;
        float before, after;  // the target before and after "Midi 0/7 0.5" and "Keyboard (shift+)a 0.25"
    } cases[] = {
        {"midi(0, 7)", 0.0f, 0.5f},
        {"keyboard(1, 97)", 0.0f, 0.25f},
        {"dmx(3) + 0.125", 0.125f, 0.125f},  // no DMX device: 0
        {"midi(0, 8)", 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        // New devices for every case, because last values stay with a device: after the first case
        // midi(0, 7) would already be 0.5. The globals must follow at once, as the assignment
        // destroys the device they pointed to.
        midi = std::make_unique<qel_iomidi>(std::make_unique<scripted_midi_ports>());
        keyboard = std::make_unique<qel_iokeyboard>();
        g_iomidi = midi.get();
        g_iokeyboard = keyboard.get();
        qel_route route{qel_ptr<qel_widget>(&source.slider), qel_ptr<qel_widget>(&target.slider)};
        route.set_expression(c.expression);
        ASSERT_EQ(route.get_expression(), c.expression);
        route.evaluate();
        EXPECT_FLOAT_EQ(target.slider.get_value(), c.before);
        // Called for the last values it leaves in the devices. Its result is not used, since the
        // new devices have no listener. The target changes only when the route is evaluated again.
        run("Midi 0/7 0.5, Keyboard (shift+)a 0.25");
        route.evaluate();
        EXPECT_FLOAT_EQ(target.slider.get_value(), c.after);
    }
}
