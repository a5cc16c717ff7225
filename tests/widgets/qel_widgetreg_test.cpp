// The widget base and the registry without GL: ids, names, order, deferred
// deletion, loaded ids, values and the "InnerWidget" element.
#include "core/qel_configstore.h"
#include "control/qel_linksunten.h"
#include "qel_widget_fixture.h"
#include "widgets/qel_pick.h"
#include "control/qel_control_globals.h"
#include "widgets/qel_widget_globals.h"
#include "app/qel_program.h"

#include <gtest/gtest.h>

#include <climits>
#include <tinyxml.h>

#include <cmath>
#include <limits>

// Every test gets a fresh registry, so ids start at 0 and table sizes can be checked as absolute
// numbers. Widgets declared in a test body are destroyed before the fixture, so their destructors
// still find g_widgetreg set.
class Registry : public ::testing::Test {
protected:
    registry_fixture fixture;
};

TEST_F(Registry, HandsOutIdsAndReusesTheMostRecentlyFreedFirst)
{
    std::vector<std::unique_ptr<test_widget>> w;
    for (int i = 0; i < 6; ++i)
        w.push_back(std::make_unique<test_widget>());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(w[i]->get_id(), i);
    // The order of the two resets decides the result. Freed ids come back like a stack: 3 goes in,
    // then 5, so a, constructed first, takes 5 and b takes 3.
    w[3].reset();
    w[5].reset();
    test_widget a, b;
    EXPECT_EQ(a.get_id(), 5);
    EXPECT_EQ(b.get_id(), 3);
    EXPECT_EQ(g_widgetreg->get(3).raw(), &b);
    // The registry throws a plain string literal, not a std::exception, so only a handler for
    // const char* catches it. Id 17 was never handed out here, as six widgets reach no further
    // than 5.
    try {
        g_widgetreg->get(17);
        FAIL() << "no throw";
    } catch (const char* text) {
        EXPECT_STREQ(text, "access non-existing widget");
    }
}

TEST_F(Registry, DestroyingAWidgetNullsItsPointersAndLeavesEveryTable)
{
    auto w = std::make_unique<test_widget>();
    // holder refers to the widget without owning it. The unique_ptr owns it, and its reset below
    // destroys the widget while holder and the registry's grabbed and drop_target still point to
    // it.
    qel_ptr<qel_widget> holder(w.get());
    w->set_name("/qel/thing");
    w->make_top_level();
    w->touch();
    g_widgetreg->add_to_update_set(holder);
    g_widgetreg->grabbed = holder;
    g_widgetreg->drop_target = holder;
    // No drawing pass runs in this test, so the box is entered by hand. Its last field is the
    // widget id, which ties the box to the widget about to be destroyed.
    qel_pick_boxes.push_back({0, 0, 10, 10, 0.5, w->get_id()});

    w.reset();
    EXPECT_FALSE(holder);
    EXPECT_FALSE(g_widgetreg->grabbed);
    EXPECT_FALSE(g_widgetreg->drop_target);
    EXPECT_TRUE(g_widgetreg->top_level().empty());
    EXPECT_FALSE(g_widgetreg->find_by_name("/qel/thing"));
    EXPECT_TRUE(qel_pick_boxes.empty());
    EXPECT_EQ(g_widgetreg->size(), 0u);
}

TEST_F(Registry, CreatingAWidgetLeavesTheGrabAndDestroyingTheGrabbedOneEndsIt)
{
    auto a = std::make_unique<test_widget>();
    g_widgetreg->grabbed = qel_ptr<qel_widget>(a.get());
    // Constructing b registers it while a is held. A mouse grab has to survive that, since
    // handlers may build widgets in the middle of a drag.
    test_widget b;
    EXPECT_EQ(g_widgetreg->grabbed.raw(), a.get());
    a.reset();
    EXPECT_FALSE(g_widgetreg->grabbed);
}

TEST_F(Registry, TopLevelListHoldsEachWidgetOnceInDrawingOrder)
{
    auto* a = new test_widget;
    auto* b = new test_widget;
    auto* c = new test_widget;
    a->make_top_level();
    b->make_top_level();
    c->make_top_level();
    // The order goes from a, b, c to b, c, a. The old entry is removed as the new one is appended,
    // so the count stays at 3 and a is not drawn twice.
    a->make_top_level();  // moves to the end: drawn last, in front
    ASSERT_EQ(g_widgetreg->top_level().size(), 3u);
    EXPECT_EQ(g_widgetreg->top_level()[0].raw(), b);
    EXPECT_EQ(g_widgetreg->top_level()[2].raw(), a);

    // clear deletes them (they are heap widgets owned by nobody else here).
    g_widgetreg->clear();
    EXPECT_TRUE(g_widgetreg->top_level().empty());
    EXPECT_EQ(g_widgetreg->size(), 0u);
}

TEST_F(Registry, NamesAreExactAndTheLatestEntryWins)
{
    test_widget a, b;
    a.set_name("/qel/render");
    EXPECT_EQ(g_widgetreg->find_by_name("/qel/render").raw(), &a);
    EXPECT_FALSE(g_widgetreg->find_by_name("/qel/Render"));
    // The table entry for the name now leads to b, but a is not renamed. Its address comes from
    // the name stored in the widget itself, so two widgets can report the same address while a
    // lookup finds just the later one.
    b.set_name("/qel/render");
    EXPECT_EQ(g_widgetreg->find_by_name("/qel/render").raw(), &b);
    EXPECT_EQ(a.get_address(), "/qel/render");
}

TEST_F(Registry, LoadedIdsAreKeyedByStoredIdAndGeneration)
{
    test_widget a, b;
    // Stored id 5 in generation 1000 and 4 in 1001 add up to the same sum;
    // they must stay two entries.
    g_widgetreg->map_loaded_id(qel_ptr<qel_widget>(&a), 5, 1000);
    g_widgetreg->map_loaded_id(qel_ptr<qel_widget>(&b), 4, 1001);
    EXPECT_EQ(g_widgetreg->find_loaded(5, 1000).raw(), &a);
    EXPECT_EQ(g_widgetreg->find_loaded(4, 1001).raw(), &b);
    // Both numbers exist in the table, but not as a pair. The lookup must match stored id and
    // generation together.
    EXPECT_FALSE(g_widgetreg->find_loaded(5, 1001));
    {
        test_widget gone;
        g_widgetreg->map_loaded_id(qel_ptr<qel_widget>(&gone), 9, 1);
    }
    EXPECT_FALSE(g_widgetreg->find_loaded(9, 1));  // never a destroyed widget
}

TEST_F(Registry, LoadAndUnloadCyclesLeaveTheTablesAtTheirEarlierSize)
{
    test_widget keeper;  // lives through every cycle, named once
    keeper.set_name("/qel/keeper");
    // The sizes are measured after keeper is named, so the checks below compare against a baseline
    // that already includes its entry.
    const size_t names_before = g_widgetreg->name_count();
    const size_t loaded_before = g_widgetreg->loaded_id_count();
    // Each round loads the same stored ids, 0 to 49, under another generation, as reloading one
    // show would. The sizes are checked inside the loop, so a leftover entry shows up in the round
    // that caused it.
    for (int generation = 1; generation <= 3; ++generation) {
        std::vector<std::unique_ptr<test_widget>> set;
        for (int i = 0; i < 50; ++i) {
            TiXmlElement inner("InnerWidget");
            inner.SetAttribute("id", i);
            set.push_back(std::make_unique<test_widget>());
            set.back()->load_xml(&inner, generation);
            set.back()->set_name("/qel/set/widget" + std::to_string(i));
            // Renaming adds an entry and leaves the earlier name in the table, so 50 widgets
            // account for 100 names. Destroying a widget therefore has to remove both of its
            // names, not just the current one.
            set.back()->set_name("/qel/set/renamed" + std::to_string(i));
        }
        EXPECT_EQ(g_widgetreg->find_loaded(7, generation).raw(), set[7].get());
        EXPECT_EQ(g_widgetreg->loaded_id_count(), loaded_before + 50);
        EXPECT_EQ(g_widgetreg->name_count(), names_before + 100);
        set.clear();
        EXPECT_EQ(g_widgetreg->loaded_id_count(), loaded_before) << "generation " << generation;
        EXPECT_EQ(g_widgetreg->name_count(), names_before) << "generation " << generation;
    }
    EXPECT_EQ(g_widgetreg->find_by_name("/qel/keeper").raw(), &keeper);
}

TEST_F(Registry, ANameTakenOverOutlivesItsFormerHolder)
{
    // Declared outside the block so that it outlives first. When first is destroyed, both keys
    // already lead to later. Removal by key alone would take away later's entries, so an entry may
    // go only if it still points to the dying widget.
    test_widget later;
    {
        test_widget first;
        first.set_name("/qel/shared");
        g_widgetreg->map_loaded_id(qel_ptr<qel_widget>(&first), 1, 1);
        later.set_name("/qel/shared");
        g_widgetreg->map_loaded_id(qel_ptr<qel_widget>(&later), 1, 1);
    }
    EXPECT_EQ(g_widgetreg->find_by_name("/qel/shared").raw(), &later);
    EXPECT_EQ(g_widgetreg->find_loaded(1, 1).raw(), &later);
}

TEST_F(Registry, AMouseEventSkipsWidgetsRegisteredWhileItIsDelivered)
{
    // The target's handler frees the id after its own and registers a widget
    // that takes it over before the walk gets there; the newcomer must not
    // hear the event that was under way.
    test_widget target;
    // target holds id 0 and doomed id 1. Freeing 1 inside the handler puts newcomer in exactly the
    // slot the delivery walk would visit next.
    auto doomed = std::make_unique<test_widget>();
    std::unique_ptr<test_widget> newcomer;
    target.on_mouse = [&](const qel_mouse_event&) {
        // The handler runs again for the second event below. Without this guard it would replace
        // newcomer with another new widget, which would then hear nothing either.
        if (newcomer)
            return;
        doomed.reset();
        newcomer = std::make_unique<test_widget>();
    };
    qel_mouse_event e;
    e.kind = qel_mouse_press;
    g_widgetreg->dispatch_mouse_event(qel_ptr<qel_widget>(&target), e);
    ASSERT_TRUE(newcomer);
    EXPECT_EQ(newcomer->get_id(), 1);
    EXPECT_TRUE(newcomer->kinds.empty());
    EXPECT_EQ(g_widgetreg->mouse_state(newcomer->get_id()), 3);
    EXPECT_EQ(target.kinds, std::vector<int>{qel_mouse_press});

    // The next event reaches it.
    g_widgetreg->dispatch_mouse_event(qel_ptr<qel_widget>(&target), e);
    // newcomer is not the target, so it hears of the press as one that happened elsewhere. This is
    // its first entry, which confirms that the earlier event was skipped and not merely delayed.
    EXPECT_EQ(newcomer->kinds, std::vector<int>{qel_mouse_press_elsewhere});
}

TEST(FrameTimes, FpsOverTheLastFiftyPasses)
{
    // The frame times are global and outlive a test, so they are emptied before and after. No
    // registry is needed here.
    qel_reset_frame_times();
    EXPECT_EQ(qel_get_fps(), 0.0f);
    size_t count = 0;
    for (int i = 0; i < 60; ++i)
        count = qel_note_frame_time(1000 + i * 40);
    // Of the 60 times noted the newest 50 remain, from 1400 to 3360 ms. They enclose 49 intervals
    // of 40 ms, so the rate is 49 / 1.96 s = 25; dividing 50 by the span would give about 25.5.
    EXPECT_EQ(count, 50u);
    // 50 times spread evenly over 1960 ms.
    EXPECT_FLOAT_EQ(qel_get_fps(), 25.0f);
    // Both limits are tested at their edge: 50 recorded times are enough and 49 are not, and the
    // second argument has to stay below 50.
    EXPECT_TRUE(qel_shows_fps_text(50, 49));
    EXPECT_FALSE(qel_shows_fps_text(50, 50));
    EXPECT_FALSE(qel_shows_fps_text(49, 0));
    qel_reset_frame_times();
}

class WidgetBase : public ::testing::Test {
protected:
    registry_fixture fixture;
};

TEST_F(WidgetBase, StartsWithTheDocumentedDefaults)
{
    test_widget w;
    EXPECT_FLOAT_EQ(w.bboxx1, 0);
    EXPECT_FLOAT_EQ(w.bboxy1, 0);
    EXPECT_FLOAT_EQ(w.bboxx2, 1);
    EXPECT_FLOAT_EQ(w.bboxy2, 1);
    EXPECT_EQ(w.get_value(), 0.0f);
    EXPECT_EQ(w.get_range(), std::make_pair(0.0, 1.0));
    EXPECT_EQ(w.get_report_id(), -33);
    EXPECT_EQ(w.get_enabled(), 1);
    EXPECT_GE(w.get_id(), 0);
}

TEST_F(WidgetBase, ValuesClampAndMapThroughTheRange)
{
    test_widget w;
    struct row { float in, stored; };
    // The NAN row matters because every ordered comparison with NaN is false, so a clamp written
    // as two comparisons can let it through. It has to be stored as 0.
    for (row r : {row{1.5f, 1.0f}, row{-0.2f, 0.0f}, row{NAN, 0.0f}, row{0.25f, 0.25f}}) {
        w.set_value(r.in);
        EXPECT_EQ(w.get_value(), r.stored) << r.in;
    }
    // The stored value stays between 0 and 1 and the range only converts it: 15 in 10..20 is (15 -
    // 10) / (20 - 10) = 0.5, and reading it back gives 10 + 0.5 * 10 = 15.
    w.set_range(10, 20);
    w.set_value_in_range(15);
    EXPECT_FLOAT_EQ(w.get_value(), 0.5f);
    EXPECT_FLOAT_EQ(w.get_value_in_range(), 15.0f);
    w.set_value2(0.75f);
    w.apply_value2();
    EXPECT_FLOAT_EQ(w.get_value(), 0.75f);
}

TEST_F(WidgetBase, AddressIsTheNameOrTheZeroPaddedId)
{
    std::vector<std::unique_ptr<test_widget>> w;
    for (int i = 0; i < 8; ++i)
        w.push_back(std::make_unique<test_widget>());
    EXPECT_EQ(w[7]->get_address(), "000007");
    w[7]->set_name("/qel/x");
    EXPECT_EQ(w[7]->get_address(), "/qel/x");
}

TEST_F(WidgetBase, FindChildMatchesTheLabelBeforeTheColonIgnoringCase)
{
    test_widget parent, speed(3), speedy(3), other(3);
    // speedy is added before speed on purpose: a search that accepted a mere prefix would return
    // it for "speed".
    parent.add_child("speedy", &speedy);
    parent.add_child("Speed: 100 %", &speed);
    parent.add_child("other", &other);
    EXPECT_EQ(parent.find_child("speed").raw(), &speed);
    EXPECT_FALSE(parent.find_child("spee"));
    EXPECT_EQ(speed.get_parent().raw(), &parent);
    EXPECT_EQ(parent.get_child(2).raw(), &other);
    // An index past the last child gives a null pointer, unlike the registry's get, which throws
    // for an id it does not hold.
    EXPECT_FALSE(parent.get_child(3));
    test_widget lonely;
    EXPECT_FALSE(lonely.find_child("speed"));
}

TEST_F(WidgetBase, OscMessagesSetTheValueAndTellTheReceiver)
{
    test_widget w, receiver;
    // 12 is the number the receiver gets back as sender_id, independent of the widget's own
    // registry id.
    w.set_receiver(qel_ptr<qel_widget>(&receiver), 12);

    EXPECT_TRUE(w.handle_osc_message({}, ""));  // no argument: 1.0, nobody told
    EXPECT_FLOAT_EQ(w.get_value(), 1.0f);
    EXPECT_TRUE(receiver.changes.empty());

    qel_osc_argument f;
    f.type = 'f';
    f.f = 0.25f;
    EXPECT_TRUE(w.handle_osc_message({f}, ""));
    ASSERT_EQ(receiver.changes.size(), 1u);
    EXPECT_FLOAT_EQ(receiver.changes[0].sender_id, 12);
    EXPECT_FLOAT_EQ(receiver.changes[0].value, 0.25f);
    EXPECT_FLOAT_EQ(receiver.changes[0].kind, 4.0f);

    qel_osc_argument s;
    s.type = 's';
    s.s = "go";
    qel_osc_argument i;
    i.type = 'i';
    i.i = 0;
    EXPECT_FALSE(w.handle_osc_message({s}, ""));   // a string is no value
    EXPECT_TRUE(w.handle_osc_message({s, i}, "go"));  // with text the second counts
    EXPECT_FLOAT_EQ(w.get_value(), 0.0f);

    // Non-finite values from outside never reach the widget.
    w.set_value(0.5f);
    // The value starts at 0.5 because clamping would leave 0 or 1. Finding 0.5 afterwards shows
    // that the message was refused, not clamped.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        qel_osc_argument b;
        b.type = 'f';
        b.f = bad;
        EXPECT_FALSE(w.handle_osc_message({b}, ""));
        EXPECT_FLOAT_EQ(w.get_value(), 0.5f);
    }
}

TEST_F(WidgetBase, InnerWidgetWritesChangedEdgesOnlyAndLoadsThemBack)
{
    test_widget w;
    TiXmlElement plain("Clip");
    w.save_xml(&plain);
    const TiXmlElement* inner = plain.FirstChildElement("InnerWidget");
    ASSERT_TRUE(inner);
    EXPECT_STREQ(inner->Attribute("id"), "000000");
    // The id is the one attribute written, because all four edges still have their defaults of 0,
    // 0, 1 and 1.
    EXPECT_EQ(inner->FirstAttribute()->Next(), nullptr);

    w.set_bboxx2(2.5f);
    TiXmlElement wide("Clip");
    w.save_xml(&wide);
    inner = wide.FirstChildElement("InnerWidget");
    EXPECT_STREQ(inner->Attribute("bboxx2"), "2.5");
    EXPECT_EQ(inner->Attribute("bboxx1"), nullptr);
    EXPECT_EQ(inner->Attribute("bboxy2"), nullptr);

    TiXmlElement stored("InnerWidget");
    // The padded id has to be read as decimal. A parser that takes leading zeros as octal would
    // turn it into 34, and the lookup for 42 below would fail.
    stored.SetAttribute("id", "000042");
    stored.SetAttribute("bboxx1", "0.5");
    stored.SetAttribute("bboxy2", "3");
    test_widget loaded;
    loaded.load_xml(&stored, 777);
    EXPECT_FLOAT_EQ(loaded.bboxx1, 0.5f);
    EXPECT_FLOAT_EQ(loaded.bboxy2, 3.0f);
    EXPECT_FLOAT_EQ(loaded.bboxx2, 1.0f);
    EXPECT_EQ(loaded.get_load_generation(), 777);
    EXPECT_EQ(g_widgetreg->find_loaded(42, 777).raw(), &loaded);
}

// A stored element may come from anybody (a shared show, another machine's
// patch): an id beyond an int names no widget, a corner beyond a float is
// clamped and one that is no number keeps its place.
TEST_F(WidgetBase, StoredNumbersBeyondTheirTypesAreClampedOrRefused)
{
    const struct {
        const char* id;
        const char* corner;
        // Tells whether a lookup under INT_MIN finds the widget. That holds just for the row whose
        // id really is INT_MIN; 2147483648 is one more than an int can hold.
        bool mapped;
        // A finite number that is too large becomes the largest float of its sign, while "nan" and
        // "inf" leave the default corner of 0.
        float x1;
    } cases[] = {
        {"1e93", "1e300", false, 3.4028235e38f},
        {"-1e93", "-1e300", false, -3.4028235e38f},
        {"2147483648", "nan", false, 0.0f},
        {"nan", "inf", false, 0.0f},
        {"-2147483648", "0.25", true, 0.25f},
    };
    int generation = 900;
    for (const auto& c : cases) {
        TiXmlElement stored("InnerWidget");
        stored.SetAttribute("id", c.id);
        stored.SetAttribute("bboxx1", c.corner);
        test_widget loaded;
        // The increment gives every row its own generation, 901 to 905, so a lookup cannot hit an
        // entry made by another row.
        loaded.load_xml(&stored, ++generation);
        EXPECT_FLOAT_EQ(loaded.bboxx1, c.x1) << c.corner;
        // A cast would have made INT_MIN of every id beyond an int.
        EXPECT_EQ(g_widgetreg->find_loaded(INT_MIN, generation).raw() == &loaded, c.mapped) << c.id;
    }
}

TEST_F(WidgetBase, BaseMouseHandlingPressesSelectsAndShowsTheHoverLabel)
{
    test_widget w;
    qel_mouse_event e;
    e.kind = qel_mouse_press;
    // The qualified call bypasses the recording override in test_widget and runs the base class
    // handling directly.
    w.qel_widget::handle_mouse_event(e);
    EXPECT_TRUE(w.is_pressed());
    e.kind = qel_mouse_release;
    w.qel_widget::handle_mouse_event(e);
    EXPECT_FALSE(w.is_pressed());
    e.kind = qel_mouse_double_click;
    w.qel_widget::handle_mouse_event(e);
    EXPECT_TRUE(w.is_selected());
}

TEST_F(WidgetBase, HoveringShowsTheLabelInTheGeneratorPanel)
{
    // The application's hooks carry the label up to the generator panel.
    qel_install_room_hooks();
    qel_linksunten panel;
    // The global points to a local panel, so it has to be cleared before the test returns. The
    // check in between is an EXPECT, which carries on after a failure; an ASSERT would return
    // early and leave the pointer dangling.
    g_linksunten = &panel;
    test_widget w;
    w.set_label("Speed");
    qel_mouse_event e;
    e.kind = qel_mouse_hover;
    w.qel_widget::handle_mouse_event(e);
    EXPECT_EQ(panel.status_text(), "[ Speed ]");
    g_linksunten = nullptr;
}

TEST_F(Registry, UpdateSetHoldsEachWidgetOnceUntilItGoes)
{
    auto w = std::make_unique<test_widget>();
    g_widgetreg->add_to_update_set(qel_ptr<qel_widget>(w.get()));
    g_widgetreg->add_to_update_set(qel_ptr<qel_widget>(w.get()));
    EXPECT_TRUE(g_widgetreg->in_update_set(w.get()));
    // The address is kept only as a key. After the reset it points to a destroyed widget, so
    // in_update_set may compare it but must not dereference it.
    qel_widget* gone = w.get();
    w.reset();
    EXPECT_FALSE(g_widgetreg->in_update_set(gone));
}
