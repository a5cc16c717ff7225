// Faders and the scrollbar without GL: touch and value from the mouse, the
// Shift and facet links, undo, the "Slider" form, chained layer faders and
// the scrollbar's drag, wheel and thumb.
#include "widgets/qel_route.h"
#include "core/qel_globals.h"
#include "qel_widget_fixture.h"
#include "widgets/qel_control_links.h"
#include "widgets/qel_layerslider.h"
#include "widgets/qel_scrollbar.h"
#include "widgets/qel_slider_ext.h"
#include "widgets/qel_undo_history.h"
#include "widgets/qel_widget_types.h"
#include "widgets/qel_widget_globals.h"

#include "widgets/qel_test_mouse.h"
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <vector>

namespace {
// The undo history and the linker and Shift hooks are global, so each test starts with an empty
// history and leaves no hook behind.
class Sliders : public ::testing::Test {
protected:
    void SetUp() override { qel_undo_history::clear(); }
    void TearDown() override
    {
        // The hooks refer to locals of the test body, which no longer exist at this point.
        qel_route_linker = nullptr;
        qel_facet_linker = nullptr;
        qel_shift_query = nullptr;
        qel_undo_history::clear();
    }
    // A mouse event at x pixels in a 100 x 10 pixel target.
    static qel_mouse_event at(int kind, int x) { return mouse_on(kind, x, 5, qel_rect(0, 0, 100, 10)); }
    // A full gesture as the registry delivers it: press and release with the
    // undo hooks around them.
    static void gesture(qel_slider& s, int x)
    {
        // The state before the press has to be noted first; remember_state after the release
        // compares with it to make one undo step for the whole gesture.
        s.remember_initial_state();
        s.handle_mouse_event(at(qel_mouse_press, x));
        s.handle_mouse_event(at(qel_mouse_release, x));
        s.remember_state();
    }
    registry_fixture fixture;
};
}

TEST_F(Sliders, MouseValueFollowsTheLongerSideRoundedDownToAThousandth)
{
    qel_mouse_event e;
    // The rectangle is given by its corners, so it is 200 wide: (124 - 100) / 200 = 0.12.
    // Positions outside are held to 0 or 1.
    e.target_rect = qel_rect(100, 0, 300, 20);
    struct {
        int x, y;
        float expected;
    } wide[] = {{124, 0, 0.12f}, {50, 0, 0.0f}, {400, 0, 1.0f}, {300, 0, 1.0f}};
    for (const auto& c : wide) {
        e.x = c.x;
        e.y = c.y;
        EXPECT_FLOAT_EQ(qel_slider::mouse_value(e), c.expected) << c.x;
    }
    // 12.345 % of a wide rectangle.
    e.target_rect = qel_rect(0, 0, 100000, 10);
    // 12345 / 100000 = 0.12345 is cut to 0.123.
    e.x = 12345;
    EXPECT_FLOAT_EQ(qel_slider::mouse_value(e), 0.123f);
    // Tall: the y position counts.
    e.target_rect = qel_rect(0, 0, 10, 200);
    // The rectangle is 10 wide and 200 high, so 50 / 200 = 0.25 counts and x is ignored.
    e.x = 9;
    e.y = 50;
    EXPECT_FLOAT_EQ(qel_slider::mouse_value(e), 0.25f);
}

TEST_F(Sliders, AClickTouchesFirstThenPressesSetTheValueUntilAPressElsewhere)
{
    qel_slider s;
    s.set_bbox(0, 0, 1, 3);
    // An expanded rectangle that differs from the box makes the fader start untouched.
    s.expanded_rect = qel_rect(-1, -1, 2, 5);
    EXPECT_FALSE(s.is_touched());
    s.handle_mouse_event(at(qel_mouse_press, 80));
    EXPECT_FLOAT_EQ(s.get_value(), 0.5f);  // untouched: nothing
    // The release touches the fader without setting a value, and its box grows to the expanded
    // rectangle.
    s.handle_mouse_event(at(qel_mouse_release, 80));
    EXPECT_TRUE(s.is_touched());
    EXPECT_FLOAT_EQ(s.bboxx1, -1.0f);
    // Now that the fader is touched, the press sets the value at once: 80 of 100 pixels is 0.8.
    s.handle_mouse_event(at(qel_mouse_press, 80));
    EXPECT_FLOAT_EQ(s.get_value(), 0.8f);
    s.handle_mouse_event(at(qel_mouse_drag, 30));
    EXPECT_FLOAT_EQ(s.get_value(), 0.3f);
    // Ends the touch and puts the original box back; the value stays as the drag left it.
    s.handle_mouse_event(at(qel_mouse_press_elsewhere, 0));
    EXPECT_FALSE(s.is_touched());
    EXPECT_FLOAT_EQ(s.bboxy2, 3.0f);
    // Laid out without an expanded rect: touched at once.
    qel_slider plain;
    plain.set_bbox(0, 0, 1, 1);
    EXPECT_TRUE(plain.is_touched());
}

TEST_F(Sliders, AShiftDropMakesOneRealRouteToTheOtherFader)
{
    bool shift = true;
    // No linker hook is set in this test, so the drop makes a real connection instead of only
    // being counted.
    qel_shift_query = [&] { return shift; };
    qel_slider s, other;
    s.set_bbox(0, 0, 1, 3);
    s.expanded_rect = qel_rect(-1, -1, 2, 5);
    g_widgetreg->drop_target = qel_ptr<qel_widget>(&other);
    // Dropped twice on the same target: the second drop must not add another route.
    s.handle_mouse_event(at(qel_mouse_release, 10));
    s.handle_mouse_event(at(qel_mouse_release, 10));
    ASSERT_TRUE(s.get_outgoing_route(0));
    EXPECT_EQ(s.get_outgoing_route(0)->get_target().raw(), &other);
    // An index past the last route gives an empty pointer, which is used here to show that there
    // is only one.
    EXPECT_FALSE(s.get_outgoing_route(1));
    EXPECT_TRUE(other.get_incoming_route(0));
    g_widgetreg->drop_target = qel_ptr<qel_widget>();
}

TEST_F(Sliders, ReleaseOverAnotherFaderLinksOnlyWithShiftAndOverAFacetAlways)
{
    int routes = 0, facets = 0;
    // The hooks stand in for the linking and count the calls, so no route is made.
    qel_route_linker = [&](const qel_ptr<qel_widget>&, const qel_ptr<qel_widget>&) { ++routes; };
    qel_facet_linker = [&](const qel_ptr<qel_widget>&, const qel_ptr<qel_widget>&) { ++facets; };
    bool shift = false;
    qel_shift_query = [&] { return shift; };
    qel_slider s, other;
    s.set_bbox(0, 0, 1, 3);
    s.expanded_rect = qel_rect(-1, -1, 2, 5);
    test_widget facet(qel_type_mapfacet), panel(qel_type_panel);

    g_widgetreg->drop_target = qel_ptr<qel_widget>(&other);
    // Without Shift a drop on another fader does nothing at all: no link and no touch.
    s.handle_mouse_event(at(qel_mouse_release, 10));
    EXPECT_EQ(routes, 0);
    EXPECT_FALSE(s.is_touched());  // dropped elsewhere: no touch
    // Shift stays held from here on, for the facet, the panel and the fader itself.
    shift = true;
    s.handle_mouse_event(at(qel_mouse_release, 10));
    EXPECT_EQ(routes, 1);
    g_widgetreg->drop_target = qel_ptr<qel_widget>(&facet);
    s.handle_mouse_event(at(qel_mouse_release, 10));
    EXPECT_EQ(facets, 1);
    g_widgetreg->drop_target = qel_ptr<qel_widget>(&panel);
    s.handle_mouse_event(at(qel_mouse_release, 10));
    // The panel is neither a fader nor a facet, so both counters stay at 1.
    EXPECT_EQ(routes + facets, 2);
    // Released over itself, the gesture is an ordinary click and touches the fader, even with
    // Shift held.
    g_widgetreg->drop_target = qel_ptr<qel_widget>(&s);
    s.handle_mouse_event(at(qel_mouse_release, 10));
    EXPECT_TRUE(s.is_touched());
}

TEST_F(Sliders, ReportsAndDoubleClickReturnsToTheSecondValue)
{
    test_widget owner;
    qel_slider s;
    // The 4 comes back as the kind of each value report, so an owner can tell its faders apart.
    s.set_receiver(qel_ptr<qel_widget>(&owner), 4);
    // Changing the second value is not reported; the single entry checked below comes from
    // set_value.
    s.set_value2(0.25f);
    s.set_value(0.9f);
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(owner.changes[0].kind, 4.0f);
    EXPECT_EQ(owner.changes[0].value, 0.0f);  // receivers read the slider
    s.handle_mouse_event(at(qel_mouse_double_click, 0));
    EXPECT_FLOAT_EQ(s.get_value(), 0.25f);
    ASSERT_EQ(owner.changes.size(), 3u) << "the set value, then the double click";
    // First the new value is reported under the receiver's own kind 4, then the mouse event itself
    // under its kind, this time carrying the value.
    EXPECT_EQ(owner.changes[1].kind, 4.0f);
    EXPECT_EQ(owner.changes[2].kind, 2.0f);
    EXPECT_FLOAT_EQ(owner.changes[2].value, 0.25f);
}

namespace {
// Reads the fader when told, as the track, the clip and the other owners do.
class reading_receiver : public qel_widget {
public:
    int get_type() override { return 1; }
    qel_slider* slider = nullptr;
    std::vector<std::pair<int, float>> seen;  // kind, the fader's value then
    // Reads the fader at the moment of the call, which shows whether it is told before or after
    // the value changes. The slider pointer must be set before any report can arrive.
    void on_child_changed(const qel_value_event& e) override
    {
        seen.emplace_back(static_cast<int>(e.kind), slider->get_value());
    }
};
}

TEST_F(Sliders, TheReceiverReadsWhatTheFaderShowsAfterEveryMouseEvent)
{
    // Each step of a gesture on a touched fader: the value the receiver
    // read when told of the mouse event must be the one the fader shows
    // once the event is handled, the last step of a drag included.
    struct {
        const char* step;
        int kind;
        int x;
    } gesture[] = {{"click", qel_mouse_press, 8},    {"drag", qel_mouse_drag, 40},   {"drag", qel_mouse_drag, 75},
                   {"last drag step", qel_mouse_drag, 99}, {"release", qel_mouse_release, 99},
                   {"double click", qel_mouse_double_click, 99}};
    reading_receiver owner;
    qel_slider s;
    s.set_bbox(0, 0, 1, 3);  // no expanded rect: touched at once
    s.set_value2(0.3f);
    owner.slider = &s;
    s.set_receiver(qel_ptr<qel_widget>(&owner), 4);
    for (const auto& g : gesture) {
        // Emptied before each step, so the last entry belongs to this event and not to an earlier
        // one.
        owner.seen.clear();
        s.handle_mouse_event(at(g.kind, g.x));
        ASSERT_FALSE(owner.seen.empty()) << g.step;
        EXPECT_EQ(owner.seen.back().first, g.kind) << g.step << ": the mouse event is told last";
        EXPECT_FLOAT_EQ(owner.seen.back().second, s.get_value()) << g.step;
    }
    // The closing double click brings back the second value, 0.3, from the 0.99 of the drag.
    EXPECT_FLOAT_EQ(s.get_value(), 0.3f);
}

TEST_F(Sliders, AShiftDragThatMakesARouteLeavesItsSourceWhereThePressFoundIt)
{
    // Press at 0.8, drag to 0.6, 0.4 and 0.2, release there; the fader
    // stood at 0.3 before the press.
    const struct {
        const char* gesture;
        // An index into the steps below; 99 lies beyond the last one, so Shift is never held in
        // that case.
        size_t shift_from;  // the first event of the gesture with Shift held
        bool over_other;    // released over the other fader
        float after;
        bool routed;
        size_t undo_steps;
    } cases[] = {
        {"Shift from the press onto the other fader", 0, true, 0.3f, true, 0},
        {"Shift joined on the way onto the other fader", 2, true, 0.3f, true, 0},
        {"plain drag onto the other fader", 99, true, 0.2f, false, 1},
        {"plain drag", 99, false, 0.2f, false, 1},
    };
    const struct {
        int kind, x;
    } steps[] = {{qel_mouse_press, 80}, {qel_mouse_drag, 60}, {qel_mouse_drag, 40}, {qel_mouse_drag, 20},
                 {qel_mouse_release, 20}};
    // Declared outside the loop because the Shift query reads it: whether Shift is held follows
    // from the step being delivered.
    size_t step = 0;
    bool shift_from_press = false;
    const size_t* shift_from = nullptr;
    qel_shift_query = [&] { return step >= *shift_from; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gesture);
        qel_undo_history::clear();
        shift_from = &c.shift_from;
        shift_from_press = c.shift_from == 0;
        reading_receiver track;
        qel_slider s, other;
        s.set_bbox(0, 0, 1, 3);  // touched at once
        other.set_bbox(0, 0, 1, 3);
        // Set before the receiver is attached, so the track's list holds only what the gesture
        // caused.
        s.set_value(0.3f);
        track.slider = &s;
        s.set_receiver(qel_ptr<qel_widget>(&track), 4);
        for (step = 0; step < std::size(steps); ++step) {
            if (steps[step].kind == qel_mouse_press)
                s.remember_initial_state();
            // The other fader becomes the drop target just before the release; the drags before it
            // see no target.
            if (steps[step].kind == qel_mouse_release && c.over_other)
                g_widgetreg->drop_target = qel_ptr<qel_widget>(&other);
            s.handle_mouse_event(at(steps[step].kind, steps[step].x));
            if (steps[step].kind == qel_mouse_release)
                s.remember_state();
        }
        // Cleared for the next case: the plain drag must end over nothing.
        g_widgetreg->drop_target = qel_ptr<qel_widget>();

        // A release that makes a route puts the fader back to 0.3, even when the first steps
        // without Shift had already moved it to 0.8 and 0.6.
        EXPECT_FLOAT_EQ(s.get_value(), c.after);
        ASSERT_FALSE(track.seen.empty());
        EXPECT_FLOAT_EQ(track.seen.back().second, c.after) << "what the track was told last";
        // With Shift held from the press, the reports during the drag must show 0.3 too. When
        // Shift joins later, the early steps may show other values, so only the last report is
        // checked.
        if (shift_from_press) {
            for (const auto& [kind, seen] : track.seen)
                EXPECT_FLOAT_EQ(seen, 0.3f) << "the track's output was cut on the way (kind " << kind << ")";
        }
        const qel_ptr<qel_route> route = s.get_outgoing_route(0);
        EXPECT_EQ(static_cast<bool>(route), c.routed);
        if (route) {
            EXPECT_EQ(route->get_target().raw(), &other);
        }
        // A gesture that ends in a route leaves the value as it was and records no step. The undo
        // then has nothing to do, while after a plain drag it leads from 0.2 back to 0.3.
        EXPECT_EQ(qel_undo_history::undo_depth(), c.undo_steps);
        qel_undo_history::undo();
        EXPECT_FLOAT_EQ(s.get_value(), 0.3f) << "after an undo";
    }
}

TEST_F(Sliders, EveryGestureIsUndoableTheFirstOneToo)
{
    qel_slider s;
    s.set_bbox(0, 0, 1, 1);
    // The range does not change the value read here: the gestures at 20 and 70 pixels still give
    // 0.2 and 0.7.
    s.set_range(0, 10);
    gesture(s, 20);
    gesture(s, 70);
    qel_undo_history::undo();
    EXPECT_FLOAT_EQ(s.get_value(), 0.2f);
    qel_undo_history::undo();
    EXPECT_FLOAT_EQ(s.get_value(), 0.5f);  // the value before the first gesture
    qel_undo_history::redo();
    qel_undo_history::redo();
    EXPECT_FLOAT_EQ(s.get_value(), 0.7f);
    gesture(s, 40);
    EXPECT_EQ(qel_undo_history::redo_depth(), 0u);
}

TEST_F(Sliders, SliderFormWritesScaleOnlyWhenChanged)
{
    qel_slider s;
    TiXmlElement root("root");
    s.save_xml(&root);
    const TiXmlElement* e = root.FirstChildElement("Slider");
    ASSERT_NE(e, nullptr);
    // Without a changed scale only the value is written, and the missing loval and hival stand for
    // the default scale.
    EXPECT_STREQ(e->Attribute("value"), "0.5");
    EXPECT_EQ(e->Attribute("loval"), nullptr);
    EXPECT_EQ(e->Attribute("hival"), nullptr);
    EXPECT_NE(e->FirstChildElement("InnerWidget"), nullptr);

    // The fader stays at its middle position, which reads as 1.0 on a scale from 0 to 2.
    s.set_scale(0, 2);
    EXPECT_FLOAT_EQ(s.get_value(), 1.0f);
    s.set_bbox(0, 0, 2, 5);
    TiXmlElement root2("root");
    s.save_xml(&root2);
    e = root2.FirstChildElement("Slider");
    EXPECT_STREQ(e->Attribute("hival"), "2");
    // Reading 1.0 again needs the scale restored along with the value; the box comes back from the
    // same element.
    qel_slider back;
    back.load_xml(e, 1);
    EXPECT_FLOAT_EQ(back.get_value(), 1.0f);
    EXPECT_FLOAT_EQ(back.bboxy2, 5.0f);
}

namespace {
// A track that copies a fader's value to the faders of its chained layers.
class chain_track : public test_widget, public qel_slider_chain {
public:
    chain_track() : test_widget(qel_type_track) {}
    // Setting the other faders could lead each of them to call back in here. The count of copies
    // shows that a single change passes through only once.
    void propagate_chained_value(qel_layerslider& from) override
    {
        ++copies;
        // The qualified call takes the base class's value and bypasses any override in the fader
        // classes.
        for (qel_layerslider* s : members)
            if (s != &from)
                s->set_value(from.qel_widget::get_value());
    }
    std::vector<qel_layerslider*> members;
    int copies = 0;
};
}

TEST_F(Sliders, ChainedLayerFadersFollowOncePerChange)
{
    chain_track track;
    qel_layerslider a, b, c;
    track.members = {&a, &b, &c};
    for (qel_layerslider* s : track.members)
        s->set_track(qel_ptr<qel_widget>(&track));
    b.set_value(0.8f);
    // One copy for one change: a and c follow b without starting copies of their own.
    EXPECT_EQ(track.copies, 1);
    EXPECT_FLOAT_EQ(a.get_value(), 0.8f);
    EXPECT_FLOAT_EQ(c.get_value(), 0.8f);

    test_widget layer(qel_type_layer), panel(qel_type_panel);
    // A receiver of the layer type also becomes the fader's layer; a receiver of another type
    // clears it again.
    a.set_receiver(qel_ptr<qel_widget>(&layer), 1);
    EXPECT_EQ(a.get_layer().raw(), &layer);
    a.set_receiver(qel_ptr<qel_widget>(&panel), 1);
    EXPECT_TRUE(a.get_layer().is_null());
}

TEST_F(Sliders, ScrollbarDragLandsAtTheNextPassAndTheWheelMovesTheCurrentOne)
{
    qel_scrollbar first, second;
    qel_mouse_event drag = at(qel_mouse_drag, 100);
    // The drag asks for 100 of 100 pixels, that is 1.0, but the bar keeps 0.5 until its update
    // applies the request.
    first.handle_mouse_event(drag);
    EXPECT_FLOAT_EQ(first.get_value(), 0.5f);
    first.update();
    EXPECT_FLOAT_EQ(first.get_value(), 1.0f);

    first.wheel(-120);  // not current yet
    EXPECT_FLOAT_EQ(first.get_value(), 1.0f);
    // Hovering makes this bar the current one, and the wheel acts on the current bar alone. One
    // notch of -120 takes 0.1 off.
    first.handle_mouse_event(at(qel_mouse_hover, 0));
    first.wheel(-120);
    second.wheel(-120);
    EXPECT_FLOAT_EQ(first.get_value(), 0.9f);
    EXPECT_FLOAT_EQ(second.get_value(), 0.5f);
    // A release makes a bar current as well, taking the place of the first.
    second.handle_mouse_event(at(qel_mouse_release, 0));
    EXPECT_EQ(qel_scrollbar::current(), &second);
    // A press elsewhere gives up the place only for the bar that holds it, so the first bar cannot
    // clear the second one's.
    first.handle_mouse_event(at(qel_mouse_press_elsewhere, 0));
    EXPECT_EQ(qel_scrollbar::current(), &second);
    second.handle_mouse_event(at(qel_mouse_press_elsewhere, 0));
    EXPECT_EQ(qel_scrollbar::current(), nullptr);

    // A press alone does not move it; it records no undo step.
    const size_t depth = qel_undo_history::undo_depth();
    // The same undo calls surround the press as in a full gesture. The value does not change
    // between them, so the depth has to stay the same.
    second.remember_initial_state();
    second.handle_mouse_event(at(qel_mouse_press, 0));
    second.remember_state();
    EXPECT_FLOAT_EQ(second.get_value(), 0.5f);
    second.remember_initial_state();
    second.handle_mouse_event(at(qel_mouse_press, 0));
    second.remember_state();
    EXPECT_EQ(qel_undo_history::undo_depth(), depth);
}

TEST_F(Sliders, TheScrollbarWheelStepsOncePerWholeNotch)
{
    // A notch is 120 units and moves the bar by 0.1: two events of -40 make 80 and do nothing, a
    // third completes the notch, and -240 counts twice.
    struct row {
        std::vector<int> rotations;  // one raw event each
        float value;
    } rows[] = {
        {{-40, -40}, 1.0f},       // fractions short of a notch
        {{-40, -40, -40}, 0.9f},  // make one together
        {{-240}, 0.8f},           // two notches in one event
        {{-60, 60}, 1.0f},        // a turn back starts afresh
    };
    for (const row& r : rows) {
        qel_scrollbar bar;
        // Starts at the top, so that the downward steps have room and are not cut off at the end
        // of the range.
        bar.set_value(1.0f);
        bar.handle_mouse_event(at(qel_mouse_hover, 0));
        for (int rotation : r.rotations)
            bar.wheel(rotation);
        EXPECT_NEAR(bar.get_value(), r.value, 1e-5) << r.rotations.size() << " events, first " << r.rotations[0];
    }
}

TEST_F(Sliders, ScrollbarThumbFromTheContentSize)
{
    qel_scrollbar s;
    s.set_content(20, 10);
    EXPECT_FLOAT_EQ(s.get_thumb(), 0.25f);
    // A zero or negative size is ignored, and the thumb keeps the size from the last valid call.
    s.set_content(0, 10);
    s.set_content(10, -1);
    EXPECT_FLOAT_EQ(s.get_thumb(), 0.25f);
    // Content smaller than the view gives a thumb over the full length, held at 1.
    s.set_content(2, 10);
    EXPECT_FLOAT_EQ(s.get_thumb(), 1.0f);
    {
        // Destroyed while it is the current bar: its destructor has to clear the static pointer,
        // or the wheel would go on to a dead object.
        qel_scrollbar gone;
        gone.handle_mouse_event(at(qel_mouse_hover, 0));
    }
    EXPECT_EQ(qel_scrollbar::current(), nullptr);
}

TEST_F(Sliders, ExtendedFaderLaysItsRowOutAndNeverGrows)
{
    qel_slider_ext s;
    // The default row is 8 for the title, 7 for the fader and 5 for the spin, 20 in all.
    EXPECT_FLOAT_EQ(s.get_title_width(), 8.0f);
    EXPECT_FLOAT_EQ(s.bboxx2, 7.0f);
    EXPECT_FLOAT_EQ(s.get_spin().bboxx2, 5.0f);
    EXPECT_FLOAT_EQ(s.get_width(), 20.0f);
    // Narrowing scales the parts together: title 8 to 4, fader 7 to 3.5 and spin 5 to 2.5, so the
    // row becomes 10 wide.
    s.set_bboxx2(8.0f);
    EXPECT_FLOAT_EQ(s.get_width(), 10.0f);  // 4 + 3.5 + 2.5
    EXPECT_TRUE(s.is_touched());             // expanded rect = its own box
    EXPECT_EQ(s.get_spin().get_attached().raw(), static_cast<qel_widget*>(&s));

    // A stored rectangle does not undo the layout.
    qel_slider stored;
    // This box differs from the one the extended fader has laid out, so taking it over would show
    // in both checks at the end.
    stored.set_bbox(0, 0, 2, 5);
    stored.set_value(0.3f);
    TiXmlElement root("root");
    stored.save_xml(&root);
    // An element written by a plain fader loads into the extended one; its value is taken, and the
    // width of 3.5 and the height of 1 remain.
    s.load_xml(root.FirstChildElement("Slider"), 1);
    EXPECT_FLOAT_EQ(s.get_value(), 0.3f);
    EXPECT_FLOAT_EQ(s.bboxx2, 3.5f);
    EXPECT_FLOAT_EQ(s.bboxy2, 1.0f);
}
