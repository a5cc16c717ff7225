// Buttons and icon buttons without GL: reports to the owner, press and hover
// bookkeeping, pause and play toggles, the facet link and the "Button" form.
#include "core/qel_globals.h"
#include "qel_widget_fixture.h"
#include "widgets/qel_control_links.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_widget_types.h"
#include "widgets/qel_widget_globals.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <utility>

namespace {
// Hand-made mouse events and plain values go straight into buttons, and the results are read from
// the button's own flags and from the changes list that test_widget keeps as owner. The usual path
// is set_receiver with an owner and an id, then an event or set_value, then a comparison of the
// reports by kind and value. The clock, the facet linker and the drop target are globals, so a
// test sets them before the event that depends on them.
class Buttons : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The linker set in a test captures a local vector by reference; left in place, a release
        // in a later test would write to a vector that is gone.
        qel_facet_linker = nullptr;
        qel_clock_ms = 0;
    }
    static qel_mouse_event event(int kind)
    {
        qel_mouse_event e;
        e.kind = kind;
        return e;
    }
    registry_fixture fixture;
};
}

TEST_F(Buttons, ReportsEveryMouseEventWithItsKindAndTracksDownAndHover)
{
    test_widget owner;
    qel_button b;
    b.set_receiver(qel_ptr<qel_widget>(&owner), 7);
    qel_clock_ms = 1000;
    b.handle_mouse_event(event(qel_mouse_hover));
    // A second hover 300 ms later must leave the start at 1000: only the first hover of a stay
    // sets it.
    qel_clock_ms = 1300;
    b.handle_mouse_event(event(qel_mouse_hover));
    EXPECT_EQ(b.get_hover_start(), 1000);
    b.handle_mouse_event(event(qel_mouse_press));
    EXPECT_TRUE(b.is_down());
    b.handle_mouse_event(event(qel_mouse_release));
    EXPECT_FALSE(b.is_down());
    EXPECT_FALSE(b.is_hovered());
    qel_clock_ms = 2000;
    b.handle_mouse_event(event(qel_mouse_hover));
    EXPECT_EQ(b.get_hover_start(), 2000);  // restarted after the click
    b.handle_mouse_event(event(qel_mouse_leave));
    EXPECT_FALSE(b.is_hovered());
    b.handle_mouse_event(event(qel_mouse_right_press));

    std::vector<int> kinds;
    for (const auto& c : owner.changes) {
        EXPECT_EQ(c.sender_id, 7.0f);
        kinds.push_back(static_cast<int>(c.kind));
    }
    // One report per event, in order: two hovers give -2 each, press 0, release 1, the new hover
    // -2, leave 3 and right press 6.
    EXPECT_EQ(kinds, (std::vector<int>{-2, -2, 0, 1, -2, 3, 6}));
}

TEST_F(Buttons, WithoutReceiverOnlyTheFlagsChange)
{
    qel_button b;
    b.handle_mouse_event(event(qel_mouse_press));
    EXPECT_TRUE(b.is_down());
    EXPECT_TRUE(b.is_pressed());
    b.set_value(1.0f);
    b.handle_mouse_event(event(qel_mouse_release));
    EXPECT_FALSE(b.is_down());
}

TEST_F(Buttons, SetValueReportsLikeAPressOrARelease)
{
    test_widget owner;
    qel_button b;
    b.set_receiver(qel_ptr<qel_widget>(&owner), 1);
    // Up to 0.01 the report is a release, kind 1; from 0.02 it is a press, kind 0. Values are
    // clamped to 0..1 before the report, so 1.7 arrives as 1 and -3 as 0.
    const std::pair<float, float> cases[] = {{0.005f, 1}, {0.02f, 0}, {1.7f, 0}, {0.01f, 1}, {-3.0f, 1}};
    for (const auto& c : cases) {
        owner.changes.clear();
        b.set_value(c.first);
        ASSERT_EQ(owner.changes.size(), 1u) << c.first;
        EXPECT_EQ(owner.changes[0].kind, c.second) << c.first;
        EXPECT_FLOAT_EQ(owner.changes[0].value, b.get_value());
    }
    EXPECT_FLOAT_EQ(b.get_value(), 0.0f);
    b.set_value(1.7f);
    EXPECT_FLOAT_EQ(b.get_value(), 1.0f);
}

TEST_F(Buttons, PauseFlipsOnReleaseAndOnExactlyOne)
{
    test_widget owner;
    qel_pausebutton p;
    p.set_receiver(qel_ptr<qel_widget>(&owner), 1);
    p.set_value(1.0f);
    EXPECT_TRUE(p.is_paused());
    p.set_value(1.0f);
    EXPECT_FALSE(p.is_paused());
    // 0.5 leaves the state alone, while the mouse release below flips it without any value being
    // set.
    p.set_value(0.5f);
    EXPECT_FALSE(p.is_paused());
    p.handle_mouse_event(event(qel_mouse_release));
    EXPECT_TRUE(p.is_paused());
}

TEST_F(Buttons, PlayFlipsRunningBeforeTheOwnerHearsTheRelease)
{
    qel_playbutton play;
    bool running_when_told = false;
    class listener : public test_widget {
    public:
        qel_playbutton* play = nullptr;
        bool* seen = nullptr;
        void on_child_changed(const qel_value_event& e) override
        {
            // Reads the state while the report is being delivered: if the flip came after the
            // report, this would store false.
            if (e.kind == 1)
                *seen = play->is_running();
        }
    } l;
    l.play = &play;
    l.seen = &running_when_told;
    play.set_receiver(qel_ptr<qel_widget>(&l), 1);
    play.handle_mouse_event(event(qel_mouse_release));
    EXPECT_TRUE(running_when_told);
}

TEST_F(Buttons, ReleaseOverAControllerFacetLinksOnlyThatFacet)
{
    std::vector<std::pair<int, int>> links;
    qel_facet_linker = [&](const qel_ptr<qel_widget>& facet, const qel_ptr<qel_widget>& b) {
        links.push_back({facet->get_id(), b->get_id()});
    };
    qel_button b;
    test_widget facet(qel_type_mapfacet);
    test_widget other(qel_type_panel);
    // The links are never cleared, so the second number is the total so far, and the facet comes
    // last, after three releases that link nothing.
    const std::pair<qel_widget*, size_t> cases[] = {{&other, 0}, {&b, 0}, {nullptr, 0}, {&facet, 1}};
    for (const auto& c : cases) {
        g_widgetreg->drop_target = c.first ? qel_ptr<qel_widget>(c.first) : qel_ptr<qel_widget>();
        b.handle_mouse_event(event(qel_mouse_release));
        EXPECT_EQ(links.size(), c.second);
    }
    EXPECT_EQ(links[0], std::make_pair(facet.get_id(), b.get_id()));
}

TEST_F(Buttons, XmlFormRoundTripsAndToleratesMissingParts)
{
    qel_button b;
    b.set_bbox(1.0f, 2.0f, 3.5f, 4.0f);
    b.set_value(0.75f);
    TiXmlElement root("root");
    b.save_xml(&root);
    const TiXmlElement* e = root.FirstChildElement("Button");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->Attribute("value"), "0.75");
    ASSERT_NE(e->FirstChildElement("InnerWidget"), nullptr);

    test_widget owner;
    qel_deletebutton c;
    c.set_receiver(qel_ptr<qel_widget>(&owner), 1);
    c.load_xml(e, 3);
    EXPECT_FLOAT_EQ(c.get_value(), 0.75f);
    EXPECT_FLOAT_EQ(c.bboxx2, 3.5f);
    // Loading reports as set_value does: 0.75 counts as a press, so the owner hears kind 0 once.
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(owner.changes[0].kind, 0.0f);

    // Reusing the loaded button shows both outcomes: the missing value resets 0.75 to 0, while the
    // box keeps 3.5 from the load before.
    TiXmlElement bare("Button");
    c.load_xml(&bare, 4);
    EXPECT_FLOAT_EQ(c.get_value(), 0.0f);
    EXPECT_FLOAT_EQ(c.bboxx2, 3.5f);  // no "InnerWidget": the base stays
}
