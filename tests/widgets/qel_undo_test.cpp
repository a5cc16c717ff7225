// Per-control histories and the global undo order.
#include "qel_widget_fixture.h"
#include "widgets/qel_undoable.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {
// A control whose state is one number; a gesture sets it and records.
class counter_widget : public test_widget, public qel_undoable<int> {
public:
    int get_state() override { return state; }
    void set_state(int s) override { state = s; }
    void on_discard(int s) override { discarded.push_back(s); }
    void undo() override { step_back(); }
    void redo() override { step_forward(); }
    void gesture(int s)
    {
        state = s;
        remember(this);
    }
    // A gesture by hand, bracketed as the registry brackets a press and its
    // release.
    void by_hand(int s)
    {
        begin_gesture(this);
        state = s;
        remember(this);
    }
    int state = 0;
    std::vector<int> discarded;
};

class Undo : public ::testing::Test {
protected:
    void SetUp() override { qel_undo_history::clear(); }
    void TearDown() override { qel_undo_history::clear(); }
    registry_fixture fixture;
};
}

TEST_F(Undo, FirstStateOnlyMarksTheWidgetSoTwoGesturesUndoToTheFirst)
{
    counter_widget w;
    w.gesture(1);
    EXPECT_EQ(qel_undo_history::undo_depth(), 0u);
    w.gesture(2);
    qel_undo_history::undo();
    EXPECT_EQ(w.state, 1);
    EXPECT_EQ(qel_undo_history::undo_depth(), 0u);
    EXPECT_EQ(qel_undo_history::redo_depth(), 1u);
    qel_undo_history::undo();  // empty stack: nothing
    EXPECT_EQ(w.state, 1);
    qel_undo_history::redo();
    EXPECT_EQ(w.state, 2);
    EXPECT_EQ(qel_undo_history::undo_depth(), 1u);
}

TEST_F(Undo, StepsAcrossWidgetsInTheOrderTheyChanged)
{
    counter_widget a, b;
    a.gesture(10);
    b.gesture(20);
    a.gesture(11);
    b.gesture(21);
    a.gesture(12);
    qel_undo_history::undo();
    EXPECT_EQ(a.state, 11);
    EXPECT_EQ(b.state, 21);
    qel_undo_history::undo();
    EXPECT_EQ(b.state, 20);
    qel_undo_history::undo();
    EXPECT_EQ(a.state, 10);
    qel_undo_history::redo();
    qel_undo_history::redo();
    EXPECT_EQ(a.state, 11);
    EXPECT_EQ(b.state, 21);
}

TEST_F(Undo, AnyNewRecordClearsTheRedoStack)
{
    counter_widget a, b;
    a.gesture(1);
    a.gesture(2);
    b.gesture(5);
    qel_undo_history::undo();
    ASSERT_EQ(qel_undo_history::redo_depth(), 1u);
    b.gesture(6);  // another control's change
    EXPECT_EQ(qel_undo_history::redo_depth(), 0u);
    qel_undo_history::redo();
    EXPECT_EQ(a.state, 1);
}

// A control built while the user undoes (a spare layer the track makes in
// the background records its defaults) leaves the redo side alone.
TEST_F(Undo, AControlsFirstStateKeepsTheRedoStack)
{
    counter_widget a;
    a.gesture(1);
    a.gesture(2);
    qel_undo_history::undo();
    ASSERT_EQ(a.state, 1);
    counter_widget fresh;
    fresh.gesture(0);
    EXPECT_EQ(qel_undo_history::redo_depth(), 1u);
    qel_undo_history::redo();
    EXPECT_EQ(a.state, 2);
    EXPECT_EQ(fresh.state, 0);
}

TEST_F(Undo, HistoryKeepsTheTenNewestAndRepeatsTheOldestPastIt)
{
    counter_widget w;
    for (int i = 1; i <= 12; ++i)
        w.gesture(i);
    EXPECT_EQ(w.history_size(), 10u);
    EXPECT_EQ(w.discarded, (std::vector<int>{1, 2}));
    EXPECT_EQ(qel_undo_history::undo_depth(), 11u);
    std::vector<int> seen;
    for (int i = 0; i < 11; ++i) {
        qel_undo_history::undo();
        seen.push_back(w.state);
    }
    EXPECT_EQ(seen, (std::vector<int>{11, 10, 9, 8, 7, 6, 5, 4, 3, 3, 3}));
    EXPECT_EQ(qel_undo_history::undo_depth(), 0u);
}

TEST_F(Undo, ANewGestureAfterUndoDropsTheUndoneStates)
{
    counter_widget w;
    for (int i = 1; i <= 4; ++i)
        w.gesture(i);
    qel_undo_history::undo();
    qel_undo_history::undo();
    ASSERT_EQ(w.state, 2);
    w.gesture(7);
    EXPECT_EQ(w.undo_index(), 0);
    EXPECT_EQ(w.history_size(), 3u);  // 7, 2, 1
    qel_undo_history::undo();
    EXPECT_EQ(w.state, 2);
    qel_undo_history::undo();
    EXPECT_EQ(w.state, 1);
}

TEST_F(Undo, DeletedWidgetsAreSkippedAndTheirEntriesConsumed)
{
    counter_widget a;
    a.gesture(1);
    a.gesture(2);
    {
        counter_widget gone;
        gone.gesture(1);
        gone.gesture(2);
    }
    EXPECT_EQ(qel_undo_history::undo_depth(), 2u);
    qel_undo_history::undo();  // the deleted one: consumed, nothing happens
    EXPECT_EQ(qel_undo_history::undo_depth(), 1u);
    EXPECT_EQ(qel_undo_history::redo_depth(), 0u);
    EXPECT_EQ(a.state, 2);
    qel_undo_history::undo();
    EXPECT_EQ(a.state, 1);
    // A new widget, possibly at the deleted one's address, starts unseen.
    counter_widget fresh;
    fresh.gesture(3);
    EXPECT_EQ(qel_undo_history::undo_depth(), 0u);
}

// Between two gestures something else (a remote value, a route) moved the
// control: undoing the second gesture brings back what it found, not what
// the first one left.
TEST_F(Undo, UndoingAGestureBringsBackWhatItFoundHoweverTheControlWasMovedBetween)
{
    counter_widget w;
    w.by_hand(1);
    EXPECT_EQ(qel_undo_history::undo_depth(), 1u) << "the first gesture is undoable";
    w.state = 5;
    w.by_hand(2);
    w.state = 7;
    w.by_hand(3);
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        qel_undo_history::undo();
        seen.push_back(w.state);
    }
    EXPECT_EQ(seen, (std::vector<int>{7, 5, 0}));
    for (int i = 0; i < 3; ++i) {
        qel_undo_history::redo();
        seen.push_back(w.state);
    }
    EXPECT_EQ(seen, (std::vector<int>{7, 5, 0, 1, 2, 3}));

    // A gesture that ends without a state records nothing.
    w.begin_gesture(&w);
    w.drop_gesture();
    EXPECT_EQ(qel_undo_history::undo_depth(), 3u);
    // A state recorded outside a gesture steps back to the state before it.
    w.gesture(9);
    qel_undo_history::undo();
    EXPECT_EQ(w.state, 3);
}
