// Pivots without GL: selection by press, drags alone and as a selection
// inside the canvas band, publishing through "xposition"/"yposition", group
// undo through the global history, the "Pivot" form, and the typed
// selection sets.
#include "qel_test_mouse.h"
#include "qel_widget_fixture.h"
#include "widgets/qel_control_links.h"
#include "widgets/qel_pivot.h"
#include "widgets/qel_selectablepivot.h"
#include "widgets/qel_undo_history.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>

namespace {
// A pivot whose last draw spanned 10 pixels per unit.
class test_pivot : public qel_pivot {
public:
    // Ten pixels for one unit: a drag ending 20 pixels right of the press point moves transX by 2,
    // which is how the expected positions below are worked out. A plain qel_pivot has no such
    // rectangle, and its drags leave it in place.
    explicit test_pivot(bool standalone = false) : qel_pivot(standalone) { screen_rect = qel_rect(0, 0, 10, 10); }
};

// The selection, the undo history and the two modifier queries are global, so they are reset
// around the tests; a leftover entry would change the counts and undo steps of a later one.
class Pivots : public ::testing::Test {
protected:
    void SetUp() override
    {
        qel_undo_history::clear();
        qel_pivot::selected_pivots.clear();
    }
    void TearDown() override
    {
        // press() leaves its shift query installed after it returns. Dropping both queries here
        // keeps one test's modifier keys out of the next.
        qel_shift_query = nullptr;
        qel_ctrl_query = nullptr;
        qel_undo_history::clear();
        qel_pivot::selected_pivots.clear();
    }
    void press(qel_pivot& p, bool shift = false)
    {
        // The lambda holds its own copy of shift, so it can still be asked during the drags that
        // follow this call.
        qel_shift_query = [shift] { return shift; };
        // Has to come before the press event, while the pivot still stands where the gesture finds
        // it; that is the position undo goes back to.
        p.remember_initial_state();
        p.handle_mouse_event(mouse(qel_mouse_press, 100, 100));
    }
    // Drags from the press point by (dx, dy) pixels and releases.
    void drag_release(qel_pivot& p, int dx, int dy)
    {
        p.handle_mouse_event(mouse(qel_mouse_drag, 100 + dx, 100 + dy));
        // The release repeats the drag's coordinates, so it adds no movement of its own.
        p.handle_mouse_event(mouse(qel_mouse_release, 100 + dx, 100 + dy));
        // Stores the position the gesture ended at, which is what redo returns to. Tests that look
        // at movement alone skip this helper and send their drags directly.
        p.remember_state();
    }
    static bool selected(const qel_pivot& p) { return qel_pivot::is_in_selection(&p); }

    // Declared before owner, so it is built first and outlives it.
    registry_fixture registry;
    // Stands in for the widget that owns a pivot; its changes list collects the events the pivots
    // send to their receiver.
    test_widget owner;
};
}

TEST_F(Pivots, PressesBuildTheSelection)
{
    test_pivot a, b, c;
    press(a);
    EXPECT_EQ(qel_pivot::selected_pivots.size(), 1u);
    press(b, true);
    EXPECT_TRUE(selected(a) && selected(b)) << "Shift adds";
    // No Shift here: a plain press on a member must not drop the others, or a group could not be
    // picked up for dragging.
    press(a);
    EXPECT_EQ(qel_pivot::selected_pivots.size(), 2u) << "a selected pivot keeps the selection";
    press(c);
    EXPECT_TRUE(selected(c) && !selected(a) && !selected(b)) << "an unselected one starts anew";
}

TEST_F(Pivots, DragMovesTheWholeSelectionClampingWhereAsked)
{
    test_pivot a, b;
    b.transX = 0.5f;
    b.clamp_to_unit = true;
    press(a);
    press(b, true);
    // Makes a the pivot under the mouse again while b stays selected. The drag events then go to a
    // alone, and b has to follow through the selection.
    press(a);
    a.handle_mouse_event(mouse(qel_mouse_drag, 120, 110));  // 2 and 1 units
    EXPECT_FLOAT_EQ(a.transX, 2.0f);
    EXPECT_FLOAT_EQ(a.transY, 1.0f);
    // b started at 0.5, so 2 units would take it to 2.5. Its y goes from 0 to exactly 1, which the
    // clamp lets through.
    EXPECT_FLOAT_EQ(b.transX, 1.0f) << "clamped to 0..1";
    EXPECT_FLOAT_EQ(b.transY, 1.0f);
    // x = 50 lies 50 pixels left of the press point, so a ends at -5 whatever the previous drag
    // gave. b falls below 0 and stops there.
    a.handle_mouse_event(mouse(qel_mouse_drag, 50, 95));
    EXPECT_FLOAT_EQ(a.transX, -5.0f);
    EXPECT_FLOAT_EQ(b.transX, 0.0f);
}

TEST_F(Pivots, StandaloneMovesAloneUnclampedAndIsNeverSelected)
{
    test_pivot other;
    press(other);
    test_pivot s(true);
    s.clamp_to_unit = true;
    // Pressed with Shift while another pivot is selected: it neither joins the selection nor
    // clears it.
    press(s, true);
    EXPECT_FALSE(selected(s));
    EXPECT_TRUE(selected(other));
    s.handle_mouse_event(mouse(qel_mouse_drag, 130, 100));
    // 30 pixels give 3 units even though clamp_to_unit is set, as the clamp does not apply to a
    // standalone pivot.
    EXPECT_FLOAT_EQ(s.transX, 3.0f);
    EXPECT_FLOAT_EQ(other.transX, 0.0f);
}

TEST_F(Pivots, DragsOutsideTheCanvasBandChangeNothing)
{
    // The rows sit on both sides of the limits: x = 10 and y = 590 still move the pivot, while 9
    // and 591 do not. A row that moves changes one axis, for example x = 10 gives (10 - 100) / 10
    // = -9, so the check accepts a change in either.
    const struct {
        int x, y;
        bool moves;
    } cases[] = {{9, 100, false}, {10, 100, true}, {100, 591, false}, {100, 590, true}, {791, 100, false}, {100, 9, false}};
    for (const auto& c : cases) {
        // A new pivot for each row, so a nonzero position can come from that row's drag and
        // nothing else.
        test_pivot p;
        press(p);
        p.handle_mouse_event(mouse(qel_mouse_drag, c.x, c.y));
        EXPECT_EQ(p.transX != 0.0f || p.transY != 0.0f, c.moves) << c.x << "," << c.y;
    }
    qel_pivot never_drawn(false);
    press(never_drawn);
    never_drawn.handle_mouse_event(mouse(qel_mouse_drag, 120, 120));
    EXPECT_FLOAT_EQ(never_drawn.transX, 0.0f) << "no screen rectangle yet: no move";
}

TEST_F(Pivots, PublishingAndReceivingAreInverse)
{
    test_pivot p;
    p.set_receiver(qel_ptr<qel_widget>(&owner), 4);
    // Sets the origin and the position together. What is published is their sum, so 0.3 + 0.3
    // gives 0.6 and 0.4 + 0.4 gives 0.8.
    p.set_origin(0.3f, 0.4f);
    p.publish_position();
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_FLOAT_EQ(owner.changes[0].kind, 100.0f);
    EXPECT_FLOAT_EQ(owner.changes[0].sender_id, 4.0f);
    qel_ptr<qel_widget> x = p.find_child("xposition");
    qel_ptr<qel_widget> y = p.find_child("yposition");
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->get_type(), 38);
    EXPECT_FLOAT_EQ(x->get_value(), 0.6f);
    EXPECT_FLOAT_EQ(y->get_value(), 0.8f);
    EXPECT_FLOAT_EQ(p.transX, 0.3f) << "publishing does not call back";

    // A value from outside, as an OSC message to ".../xposition" delivers it.
    qel_osc_argument a;
    a.type = 'f';
    a.f = 0.6f;
    EXPECT_TRUE(x->handle_osc_message({a}, ""));
    // The way back subtracts the origin: 0.6 - 0.3 = 0.3, the position that was published.
    EXPECT_FLOAT_EQ(p.transX, 0.3f);
    a.f = 1.5f;
    y->handle_osc_message({a}, "");
    // 1.5 - 0.4 = 1.1: the pivot works from the raw value, while the child widget itself stores 1.
    EXPECT_FLOAT_EQ(p.transY, 1.1f) << "the setter gets the value unclamped";
    EXPECT_FLOAT_EQ(y->get_value(), 1.0f);

    // Kept as it is: a point away from 0 publishes twice its position.
    p.set_origin(0.7f, 0.0f);
    p.publish_position();
    // The sum is 1.4, which the child holds at 1.
    EXPECT_FLOAT_EQ(x->get_value(), 1.0f);
}

TEST_F(Pivots, UndoingAGroupDragMovesTheWholeSelectionBackInOneStep)
{
    test_pivot a, b, c;
    a.set_receiver(qel_ptr<qel_widget>(&owner), 1);
    b.set_receiver(qel_ptr<qel_widget>(&owner), 2);
    c.transX = 5.0f;
    press(a);
    press(b, true);
    press(a);
    // Both members move by 2 and 1 units, but the gesture is recorded through a alone. One undo
    // step must still bring b back.
    drag_release(a, 20, 10);
    ASSERT_FLOAT_EQ(b.transX, 2.0f);

    qel_undo_history::undo();
    EXPECT_FLOAT_EQ(a.transX, 0.0f);
    EXPECT_FLOAT_EQ(b.transX, 0.0f) << "the member moved along goes back too";
    EXPECT_FLOAT_EQ(b.transY, 0.0f);
    EXPECT_FLOAT_EQ(c.transX, 5.0f) << "a pivot outside the selection stays";

    // Drops the reports of the drag and the undo, so the flags below can be set by the redo alone.
    owner.changes.clear();
    qel_undo_history::redo();
    EXPECT_FLOAT_EQ(a.transX, 2.0f);
    EXPECT_FLOAT_EQ(b.transX, 2.0f);
    EXPECT_FLOAT_EQ(b.transY, 1.0f);
    // Redo tells the receivers like undo does.
    bool told_a = false, told_b = false;
    // Looks for one matching event per sender, so neither the order of the reports nor additional
    // ones matter.
    for (const qel_value_event& e : owner.changes) {
        told_a |= e.sender_id == 1.0f && e.kind == 1.0f;
        told_b |= e.sender_id == 2.0f && e.kind == 1.0f;
    }
    EXPECT_TRUE(told_a && told_b);
}

// An owner may move its pivot between two gestures (a layer's handles follow
// its Scale fader): undoing the second gesture puts the pivot where that
// gesture's press found it, not where the first one left it.
TEST_F(Pivots, UndoingAGestureGoesBackToWhereItsPressFoundThePivot)
{
    test_pivot p;
    p.set_receiver(qel_ptr<qel_widget>(&owner), 6);
    press(p);
    drag_release(p, 20, 0);
    ASSERT_FLOAT_EQ(p.transX, 2.0f);
    p.transX = 7.0f;  // moved by its owner, no gesture
    press(p);
    drag_release(p, 10, 0);
    ASSERT_FLOAT_EQ(p.transX, 8.0f);

    // The second drag went from 7 to 8. Going back to 2, the end of the first gesture, would lose
    // the owner's move.
    qel_undo_history::undo();
    EXPECT_FLOAT_EQ(p.transX, 7.0f) << "where the second press found it";
    EXPECT_FLOAT_EQ(owner.changes.back().kind, 1.0f) << "the receiver hears of it";
    qel_undo_history::redo();
    EXPECT_FLOAT_EQ(p.transX, 8.0f);
    qel_undo_history::undo();
    qel_undo_history::undo();
    EXPECT_FLOAT_EQ(p.transX, 0.0f) << "the first gesture undone too";
    // Steps forward to the end of the first gesture, which is 2; the owner's move to 7 belongs to
    // the second one.
    qel_undo_history::redo();
    EXPECT_FLOAT_EQ(p.transX, 2.0f);
}

TEST_F(Pivots, UndoAndRedoAtTheEndsReapplyAndTellTheReceiver)
{
    test_pivot p;
    p.set_receiver(qel_ptr<qel_widget>(&owner), 6);
    // Calls the pivot's own undo, not the global history, before anything has been recorded.
    p.undo();
    ASSERT_EQ(owner.changes.size(), 1u) << "an empty history still tells";
    press(p);  // records the starting position: one entry
    // Written past the history, so the single entry still says 0 and undo has a difference to put
    // right.
    p.transX = 3.0f;
    p.undo();
    EXPECT_FLOAT_EQ(p.transX, 0.0f);
    EXPECT_FLOAT_EQ(owner.changes.back().kind, 1.0f);
    EXPECT_FLOAT_EQ(owner.changes.back().value, 0.0f);
    p.transX = 3.0f;
    p.redo();
    EXPECT_FLOAT_EQ(p.transX, 0.0f) << "redo at index 0 re-applies the newest";
}

TEST_F(Pivots, SavedFormRestoresScaleAndPositionButNotTheOrigin)
{
    test_pivot p;
    p.set_origin(0.25f, 0.5f);
    p.transZ = 0.125f;
    p.scale = 2.0f;
    TiXmlElement parent("Parent");
    p.save_xml(&parent);
    const TiXmlElement* e = parent.FirstChildElement("Pivot");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->FirstChildElement("Button"), nullptr);

    test_pivot q;
    q.load_xml(e, 1);
    EXPECT_FLOAT_EQ(q.scale, 2.0f);
    EXPECT_FLOAT_EQ(q.transX, 0.25f);
    EXPECT_FLOAT_EQ(q.transY, 0.5f);
    EXPECT_FLOAT_EQ(q.transZ, 0.125f);
    q.publish_position();
    // Position plus origin is 0.25 + 0. Had the load restored the origin as well, this would read
    // 0.5.
    EXPECT_FLOAT_EQ(q.find_child("xposition")->get_value(), 0.25f) << "origin stays 0";

    TiXmlElement partial("Pivot");
    partial.SetAttribute("transY", "0.75");
    q.load_xml(&partial, 2);
    EXPECT_FLOAT_EQ(q.transX, 0.25f) << "missing attributes keep their values";
    EXPECT_FLOAT_EQ(q.transY, 0.75f);
}

namespace {
// Reads the pivot's position when told, as a layer reads its handles.
class position_reader : public qel_widget {
public:
    int get_type() override { return 1; }
    // Must be set before the first event arrives, since on_child_changed uses it unchecked.
    qel_pivot* pivot = nullptr;
    std::vector<std::pair<int, float>> seen;  // kind, transX then
    void on_child_changed(const qel_value_event& e) override
    {
        // Reads the position during the call, which catches a report sent before the move: the
        // step to 20 pixels would then record 1 instead of 2.
        seen.emplace_back(static_cast<int>(e.kind), pivot->transX);
    }
};
}

TEST_F(Pivots, TheReceiverIsToldOfEachDragStepWhereThePivotNowStands)
{
    for (bool standalone : {false, true}) {
        SCOPED_TRACE(standalone ? "standalone" : "selectable");
        test_pivot p(standalone);
        position_reader reader;
        reader.pivot = &p;
        p.set_receiver(qel_ptr<qel_widget>(&reader), 0);
        press(p);
        for (int dx : {10, 20, 35}) {
            // The press may have reported too; clearing first leaves just this step's report to
            // count.
            reader.seen.clear();
            p.handle_mouse_event(mouse(qel_mouse_drag, 100 + dx, 100));
            ASSERT_EQ(reader.seen.size(), 1u) << "one report a step";
            EXPECT_EQ(reader.seen[0].first, qel_mouse_drag);
            EXPECT_FLOAT_EQ(reader.seen[0].second, p.transX) << dx;
        }
        // Offsets count from the press point and do not add up: the last one, 35 pixels, gives
        // 3.5, not 6.5 for 10 + 20 + 35.
        EXPECT_FLOAT_EQ(p.transX, 3.5f);
    }
}

TEST_F(Pivots, ResizerReportsEachDragStep)
{
    qel_panelresizerpivot r;
    r.set_receiver(qel_ptr<qel_widget>(&owner), 0);
    r.handle_mouse_event(mouse(qel_mouse_press, 100, 100));
    // Drops whatever the press reported, so the count below belongs to the one-pixel drag.
    owner.changes.clear();
    r.handle_mouse_event(mouse(qel_mouse_drag, 101, 100));
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_FLOAT_EQ(owner.changes[0].kind, -1.0f);
    EXPECT_FALSE(qel_pivot::is_in_selection(&r));
}

// --- Typed selection sets ------------------------------------------------------

namespace {
// Passing its own type to the template gives point a selection set apart from element's, while
// both feed the one qel_pivot::selected_pivots.
class point : public qel_selectablepivot<point> {
public:
    point() { screen_rect = qel_rect(0, 0, 10, 10); }
};
class element : public qel_selectablepivot<element> {};
}

TEST_F(Pivots, TypedSetsFollowCtrlAndRebuildThePivotSelection)
{
    point p1, p2, p3;
    qel_ctrl_query = [] { return false; };
    point::select(&p1);
    // Without Ctrl this replaces p1 rather than joining it.
    point::select(&p2);
    EXPECT_FALSE(point::is_selected(&p1));
    EXPECT_EQ(qel_pivot::selected_pivots, std::set<qel_pivot*>({&p2}));

    qel_ctrl_query = [] { return true; };
    point::select(&p3);
    EXPECT_EQ(point::selection_size(), 2u);
    EXPECT_EQ(qel_pivot::selected_pivots.size(), 2u);
    // A drag of any selected point moves all of them.
    press(p2);
    p2.handle_mouse_event(mouse(qel_mouse_drag, 110, 100));
    EXPECT_FLOAT_EQ(p3.transX, 1.0f);

    element e1;
    qel_ctrl_query = [] { return false; };
    // The shared selection is rebuilt from the kind just touched, so the points leave it although
    // their own set still holds them.
    element::select(&e1);
    EXPECT_EQ(qel_pivot::selected_pivots, std::set<qel_pivot*>({&e1}));
    EXPECT_EQ(point::selection_size(), 2u) << "the point set keeps its members";

    // Deselecting a point rebuilds the shared selection from the points again, which drops e1 as
    // well; once p3 is gone too, nothing is left in it.
    point::deselect(&p2);
    point::deselect(&p3);
    EXPECT_EQ(point::selection_size(), 0u);
    EXPECT_TRUE(qel_pivot::selected_pivots.empty());
}

TEST_F(Pivots, DestroyingOneMemberClearsItsKind)
{
    qel_ctrl_query = [] { return true; };
    element keep1, keep2;
    // Held by pointer so that it can be destroyed in mid-test while the other two live on.
    auto gone = std::make_unique<element>();
    element::select(&keep1);
    element::select(&keep2);
    element::select(gone.get());
    ASSERT_EQ(element::selection_size(), 3u);
    gone.reset();
    // The typed set goes from 3 to 0, while the shared selection loses just the destroyed member
    // and keeps 2. After a destruction the two no longer match.
    EXPECT_EQ(element::selection_size(), 0u);
    EXPECT_EQ(qel_pivot::selected_pivots.size(), 2u);
}
