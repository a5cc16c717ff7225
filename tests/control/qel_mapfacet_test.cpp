// Map facets without GL: programming a key pair by dropping widgets, playing
// the control from the mouse, unprogramming by a Shift-drop on the deletion
// area, and the device telling its facets.
#include "control/qel_mapfacet.h"
#include "qel_io_fixture.h"
#include "widgets/qel_control_links.h"
#include "widgets/qel_widget_types.h"

#include <tinyxml.h>

#include <memory>

namespace {
// Reports whatever widget type the test passes in, so one class serves for a slider, patch, button
// or deletion area when a facet looks only at get_type() and the name.
class plain_widget : public qel_widget {
public:
    explicit plain_widget(int type, const std::string& name = "") : type_(type)
    {
        // With an empty name set_name is not called at all, which leaves the widget without an
        // address; the patch rows and the nameless drop rely on that.
        if (!name.empty())
            set_name(name);
    }
    int get_type() override { return type_; }

private:
    int type_;
};

// Gives each test its own device and listener and points the global hooks at this object. The
// hooks outlive a single test, so whatever a test or the constructor sets has to be cleared in the
// destructor.
class MapFacet : public io_fixture {
protected:
    MapFacet()
    {
        // The constant answer is where the delta of 3 in the patch rows below comes from. The type
        // of 3 in those rows is a separate value: the choice row has it too, with a delta of 0.
        qel_mapfacet::patch_number = [](qel_widget&) { return 3; };
        // Reads the member at each call, so a test can press or let go of Shift halfway by
        // assigning shift.
        qel_shift_query = [this] { return shift; };
    }
    ~MapFacet() override
    {
        // These hooks may hold lambdas that capture this fixture or a test's local variables, and
        // the drop target may name a widget from a test's stack. Clearing them keeps the next test
        // from calling into something gone.
        qel_mapfacet::patch_number = nullptr;
        qel_mapfacet::reprogram = nullptr;
        qel_shift_query = nullptr;
        qel_facet_linker = nullptr;
        g_widgetreg->drop_target = nullptr;
    }
    // The default pair 0, 36 is the one the drop table removes and reads back; change them
    // together.
    std::unique_ptr<qel_mapfacet> facet(int device_kind, int kind, int keyA = 0, int keyB = 36)
    {
        return std::make_unique<qel_mapfacet>(&device, device_kind, kind, keyA, keyB, nullptr);
    }
    // Returns a copy, and an empty list for a pair without an entry, so callers can check the size
    // without a null test.
    std::vector<iomapline> lines(int keyA, int keyB) const
    {
        const io_mapentry* e = device.find_entry(keyA, keyB);
        return e ? e->lines : std::vector<iomapline>{};
    }
    // The target is 10000 high and starts at 0, so y divided by 10000 is the value a drag should
    // send: 2500 gives 0.25.
    static qel_mouse_event mouse(int kind, int y = 0)
    {
        qel_mouse_event e;
        e.kind = kind;
        e.y = y;
        e.target_rect = qel_rect(0.0f, 0.0f, 10.0f, 10000.0f);
        return e;
    }

    numeric_device device;
    recording_listener heard;
    bool shift = false;
};

// One drop and the line it must leave: the first fields choose facet and widget, those from
// receiver on are compared with the stored attributes.
struct drop_case {
    const char* what;
    int device_kind;
    int facet_kind;
    int widget_type;
    const char* name;  // empty: no name
    const char* receiver;
    double delta;
    double time_ms;
    int type;
};
}

TEST_F(MapFacet, DroppedWidgetsBecomeLinesByDeviceKindAndWidgetType)
{
    // The same widget gives different lines by where it lands. A slider on a keyboard key gets
    // delta 0.1, time 100 and type 6, but on a MIDI fader 0, 0 and 1. A patch takes its number as
    // delta on keys, pads and DMX channels, yet not on faders or knobs. Patches have no name here,
    // so their receiver cannot come from one.
    const drop_case cases[] = {
        {"slider on a key", qel_map_keyboard, qel_facet_key, qel_type_slider, "/qel/test/slider", "/qel/test/slider",
         0.1, 100, 6},
        {"track on a key", qel_map_keyboard, qel_facet_key, qel_type_track, "/qel/track/2", "/qel/track/2", 0.1, 100, 6},
        {"patch on a key", qel_map_keyboard, qel_facet_key, qel_type_patch, "", "/qel/set", 3, 0, 3},
        {"patch on a MIDI pad", qel_map_midi, qel_facet_key, qel_type_patch, "", "/qel/set", 3, 0, 3},
        {"patch on a white key", qel_map_midi, qel_facet_white_key, qel_type_patch, "", "/qel/set", 3, 0, 3},
        {"patch on a MIDI fader", qel_map_midi, qel_facet_fader, qel_type_patch, "", "/qel/set", 0, 0, 1},
        {"patch on a MIDI knob", qel_map_midi, qel_facet_knob, qel_type_patch, "", "/qel/set", 0, 0, 1},
        {"patch on a DMX channel", qel_map_dmx, qel_facet_dmx_channel, qel_type_patch, "", "/qel/set", 3, 0, 3},
        {"choice on MIDI", qel_map_midi, qel_facet_fader, qel_type_choice, "/qel/test/choice", "/qel/test/choice", 0,
         100, 3},
        {"slider on MIDI", qel_map_midi, qel_facet_fader, qel_type_slider, "/qel/test/slider", "/qel/test/slider", 0, 0,
         1},
        {"button on a key", qel_map_keyboard, qel_facet_key, qel_type_button, "/qel/test/button", "/qel/test/button",
         0, 0, 1},
    };
    for (const drop_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row uses the same pair, so the line of the row before must go first, or the check
        // for a single line would fail.
        device.remove_mapping(0, 36);
        plain_widget w(c.widget_type, c.name);
        auto f = facet(c.device_kind, c.facet_kind);
        qel_mapfacet::make_iomapline(*f, w);
        // The stored line, as the map keeps it in the configuration.
        const TiXmlElement stored = device.get_mapping_xml();
        const TiXmlElement* line = stored.FirstChildElement("iomapline");
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->NextSiblingElement("iomapline"), nullptr);
        EXPECT_STREQ(line->Attribute("keyA"), "0");
        EXPECT_STREQ(line->Attribute("keyB"), "36");
        EXPECT_STREQ(line->Attribute("receiver"), c.receiver);
        // TinyXML leaves the variable untouched when an attribute is missing. Starting from -1,
        // which no row expects, makes a missing attribute fail even where 0 is expected.
        double delta = -1, time_ms = -1;
        int type = -1;
        line->QueryDoubleAttribute("delta", &delta);
        line->QueryDoubleAttribute("time", &time_ms);
        line->QueryIntAttribute("type", &type);
        EXPECT_DOUBLE_EQ(delta, c.delta);
        EXPECT_DOUBLE_EQ(time_ms, c.time_ms);
        EXPECT_EQ(type, c.type);
        // The device's own table must agree with the XML read above.
        EXPECT_TRUE(device.has_lines(0, 36));
    }
}

TEST_F(MapFacet, TheSameDropTwiceLeavesOneLineAndOtherLinesStay)
{
    plain_widget slider(qel_type_slider, "/qel/test/slider");
    plain_widget other(qel_type_slider, "/qel/test/other");
    auto f = facet(qel_map_keyboard, qel_facet_key, 0, 97);
    qel_mapfacet::install_linker();
    // The way a released slider reaches it: through the toolkit's linker.
    qel_link_to_facet(f.get(), &slider);
    qel_link_to_facet(f.get(), &other);
    qel_link_to_facet(f.get(), &slider);
    const auto l = lines(0, 97);
    // Dropping slider, other, slider leaves other first: the repeated drop takes the old line out
    // and puts the new one at the end.
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].receiver, "/qel/test/other");
    EXPECT_EQ(l[1].receiver, "/qel/test/slider");
    EXPECT_FALSE(logged("controller map links: not built yet"));
}

TEST_F(MapFacet, AWidgetWithoutAddressAddsNothing)
{
    plain_widget nameless(qel_type_slider);
    auto f = facet(qel_map_keyboard, qel_facet_key, 0, 97);
    qel_mapfacet::make_iomapline(*f, nameless);
    // Checked in the table and in the XML, so that no empty line is stored either.
    EXPECT_FALSE(device.has_lines(0, 97));
    EXPECT_EQ(device.get_mapping_xml().FirstChildElement("iomapline"), nullptr);
}

TEST_F(MapFacet, MouseSendsSetEventsFromSourceOneByKind)
{
    device.add_listener(&heard);
    struct mouse_case {
        const char* what;
        int kind;
        std::vector<std::pair<int, int>> events;  // (mouse kind, y)
        std::vector<float> sent;
    };
    // Press and release send 1 and 0 on keys but nothing on knobs and faders, which answer to
    // drags. Drags are clamped: 12000 would be 1.2 and is sent as 1, -50 is sent as 0. A key
    // follows a drag as well.
    const mouse_case cases[] = {
        {"key press and release", qel_facet_key, {{qel_mouse_press, 0}, {qel_mouse_release, 0}}, {1.0f, 0.0f}},
        {"white key", qel_facet_white_key, {{qel_mouse_press, 0}, {qel_mouse_release, 0}}, {1.0f, 0.0f}},
        {"black key", qel_facet_black_key, {{qel_mouse_press, 0}}, {1.0f}},
        {"knob click", qel_facet_knob, {{qel_mouse_press, 0}, {qel_mouse_release, 0}}, {}},
        {"fader click", qel_facet_fader, {{qel_mouse_press, 0}, {qel_mouse_release, 0}}, {}},
        {"fader at a quarter", qel_facet_fader, {{qel_mouse_drag, 2500}}, {0.25f}},
        {"fader just below", qel_facet_fader, {{qel_mouse_drag, 2499}}, {0.249f}},
        {"knob drag", qel_facet_knob, {{qel_mouse_drag, 7000}}, {0.7f}},
        {"drag past the top", qel_facet_fader, {{qel_mouse_drag, 12000}}, {1.0f}},
        {"drag below the bottom", qel_facet_key, {{qel_mouse_drag, -50}}, {0.0f}},
        {"hover", qel_facet_key, {{qel_mouse_hover, 0}}, {}},
    };
    for (const mouse_case& c : cases) {
        SCOPED_TRACE(c.what);
        heard.events.clear();
        // A new facet for each row, so no value or press carries over from the row before.
        auto f = facet(qel_map_midi, c.kind, 0, 7);
        for (const auto& [kind, y] : c.events)
            f->handle_mouse_event(mouse(kind, y));
        // Stops here on a wrong count, since the loop below indexes both lists by the expected
        // size.
        ASSERT_EQ(heard.events.size(), c.sent.size());
        for (size_t i = 0; i < c.sent.size(); ++i)
            EXPECT_EQ(heard.events[i], (heard_event{0, 7, c.sent[i], io_event_set, io_source_facet}));
    }
    device.remove_listener(&heard);
}

TEST_F(MapFacet, ShiftReleaseOnTheDeletionAreaRemovesThePairsLinesOnly)
{
    device.add_listener(&heard);
    plain_widget slider(qel_type_slider, "/qel/test/slider");
    plain_widget button(qel_type_button, "/qel/test/button");
    // The first pair gets two lines and its neighbour shares the slider. This tells removal by
    // pair from removal of a single line or of every line with that receiver.
    auto f = facet(qel_map_keyboard, qel_facet_key, 0, 97);
    auto other = facet(qel_map_keyboard, qel_facet_key, 0, 98);
    qel_mapfacet::make_iomapline(*f, slider);
    qel_mapfacet::make_iomapline(*f, button);
    qel_mapfacet::make_iomapline(*other, slider);
    plain_widget deletion_area(qel_type_linksunten);
    plain_widget elsewhere(qel_type_panel);

    shift = true;
    f->handle_mouse_event(mouse(qel_mouse_press));
    g_widgetreg->drop_target = qel_ptr<qel_widget>(&elsewhere);
    f->handle_mouse_event(mouse(qel_mouse_release));
    EXPECT_EQ(lines(0, 97).size(), 2u) << "released elsewhere";
    g_widgetreg->drop_target = qel_ptr<qel_widget>(&deletion_area);
    // No new press comes before this release, so the facet must still accept it after the one
    // elsewhere. Only the drop target has changed, and its widget type decides.
    f->handle_mouse_event(mouse(qel_mouse_release));
    EXPECT_FALSE(device.has_lines(0, 97));
    EXPECT_TRUE(device.has_lines(0, 98));
    EXPECT_TRUE(heard.events.empty()) << "nothing is played while Shift is held";
    device.remove_listener(&heard);
}

TEST_F(MapFacet, DeviceTellsItsFacetsAndForgetsThemWhenEitherGoes)
{
    auto pad = facet(qel_map_midi, qel_facet_key, 0, 36);
    auto twin = facet(qel_map_midi, qel_facet_key, 0, 36);
    auto elsewhere = facet(qel_map_midi, qel_facet_key, 0, 37);
    qel_clock_ms = 5000;
    // A posted event is followed by process() before the facets are checked, while dispatch_event
    // further down reaches them within the call.
    device.post_event(0, 36, 0.5f, io_event_set, io_source_midi);
    device.process();
    EXPECT_EQ(pad->last_value(), 0.5f);
    EXPECT_EQ(twin->last_value(), 0.5f);
    EXPECT_EQ(elsewhere->last_value(), 0.0f);
    twin.reset();  // leaves the device: the next event does not reach it
    device.dispatch_event(0, 36, 0.75f, io_event_set, io_source_midi);
    EXPECT_EQ(pad->last_value(), 0.75f);

    // The opposite order of destruction: the device goes first, and the facet must drop its
    // pointer, or the press and its own destructor would use freed memory.
    auto gone = std::make_unique<numeric_device>("othermappings");
    auto orphan = std::make_unique<qel_mapfacet>(gone.get(), qel_map_midi, qel_facet_key, 0, 1, nullptr);
    gone.reset();
    EXPECT_EQ(orphan->device(), nullptr);
    orphan->handle_mouse_event(mouse(qel_mouse_press));  // plays nothing, reaches nothing
    orphan.reset();
    // The clock is global, so it is set back for the tests that follow.
    qel_clock_ms = 0;
}

TEST_F(MapFacet, RightPressAsksForReprogrammingOfThatFacet)
{
    qel_mapfacet* asked = nullptr;
    // Stores the address of the facet handed over, so the check proves it is this very object and
    // not just one with the same key pair. The captured local is why the fixture clears the hook.
    qel_mapfacet::reprogram = [&](qel_mapfacet& f) { asked = &f; };
    auto f = facet(qel_map_midi, qel_facet_key);
    f->handle_mouse_event(mouse(qel_mouse_right_press));
    EXPECT_EQ(asked, f.get());
}
