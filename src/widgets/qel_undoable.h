// The per-control half of undo: a mix-in that keeps the owner's last states,
// newest first, at most qel_undo_limit of them. The owner supplies get_state
// and set_state and forwards its qel_widget::undo and redo to step_back and
// step_forward; remember() records the current state and tells the global
// history (qel_undo_history). Main thread only; lives as long as its owner.
//
// Gestures: a control the mouse works calls begin_gesture when a gesture
// begins (its remember_initial_state, before the press) and remember when it
// ends. The state recorded then keeps what the control held when the gesture
// began, and undoing the gesture brings exactly that back, whatever moved the
// control between its gestures (a remote value, a route, a handle, a patch):
// the state its previous gesture left is stale by then.
#pragma once
#include "widgets/qel_ptr.h"
#include "widgets/qel_undo_history.h"

#include <deque>
#include <functional>
#include <optional>
#include <utility>

class qel_widget;

constexpr int qel_undo_limit = 10;

template <class T>
class qel_undoable {
public:
    qel_undoable() = default;
    virtual ~qel_undoable() { qel_undo_history::forget(); }
    qel_undoable(const qel_undoable&) = delete;
    qel_undoable& operator=(const qel_undoable&) = delete;

    virtual T get_state() = 0;
    virtual void set_state(T state) = 0;
    // Told about a state that falls out of the history (owners that hold
    // resources in their states free them here).
    virtual void on_discard(T) {}

    // A gesture on the owner begins: what it holds now is what undoing the
    // gesture brings back. A control that has recorded nothing yet records
    // this state first (a first state only marks the control as seen in the
    // global history), so that its first gesture can be undone too.
    void begin_gesture(qel_widget* owner)
    {
        if (history_.empty())
            remember(owner);
        drop_gesture();
        gesture_start_ = get_state();
    }

    // The gesture under way ends without a state to record (it changed
    // nothing anyone would undo).
    void drop_gesture()
    {
        if (gesture_start_)
            on_discard(*std::exchange(gesture_start_, std::nullopt));
    }

    // The gesture under way has left the owner as it found it (for states
    // that compare).
    bool gesture_changed_nothing() { return gesture_start_ && *gesture_start_ == get_state(); }

    // Records the owner's current state, ending the gesture under way if
    // there is one. Throws "No strong pointer yet", before anything changes,
    // for an owner the widget registry does not hold.
    void remember(qel_widget* owner)
    {
        qel_ptr<qel_widget> self(owner);
        // States undone and not redone are abandoned by a new change.
        if (index_ > 0) {
            history_.erase(history_.begin(), history_.begin() + index_);
            index_ = 0;
        }
        history_.push_front({get_state(), std::exchange(gesture_start_, std::nullopt)});
        if (static_cast<int>(history_.size()) > qel_undo_limit) {
            entry& oldest = history_.back();
            on_discard(oldest.state);
            if (oldest.before)
                on_discard(*oldest.before);
            history_.pop_back();
        }
        qel_undo_history::record(self);
    }

    // One state back; at the oldest kept state that state is applied again.
    // Undoing a gesture goes back to where the gesture found the owner; a
    // state recorded outside a gesture goes back to the state before it.
    void step_back()
    {
        const int left = index_;
        if (index_ + 1 < static_cast<int>(history_.size()))
            ++index_;
        if (index_ >= static_cast<int>(history_.size()))
            return;
        if (index_ != left && history_[left].before)
            set_state(*history_[left].before);
        else
            set_state(history_[index_].state);
    }

    // One state forward; at the newest state that state is applied again.
    void step_forward()
    {
        if (index_ > 0)
            --index_;
        if (!history_.empty())
            set_state(history_[index_].state);
    }

    // Drops every kept state (each told to on_discard), for an owner whose
    // states no longer fit it.
    void forget_states()
    {
        drop_gesture();
        for (entry& e : history_) {
            on_discard(e.state);
            if (e.before)
                on_discard(*e.before);
        }
        history_.clear();
        index_ = 0;
    }

    // The state at the history's position: the newest one, or the one the
    // last undo or redo stepped to. Null while the history is empty.
    const T* state_at_position() const
    {
        return index_ < static_cast<int>(history_.size()) ? &history_[index_].state : nullptr;
    }

    int undo_index() const { return index_; }
    size_t history_size() const { return history_.size(); }
    bool has_history() const { return !history_.empty(); }

private:
    struct entry {
        T state;
        // What the owner held when the gesture that ended in this state
        // began; none for a state recorded outside a gesture.
        std::optional<T> before;
    };
    std::deque<entry> history_;  // newest at the front
    int index_ = 0;              // counted from the newest state
    std::optional<T> gesture_start_;
};

// A snapshot of some controls that puts them back as they were when it was
// taken.
using qel_restorer = std::function<void()>;

// The undo history of a control whose gesture sets other controls (a Reset
// button): each state is a snapshot of those controls, taken by a function
// the control's owner supplies.
class qel_snapshot_undo : public qel_undoable<qel_restorer> {
public:
    explicit qel_snapshot_undo(std::function<qel_restorer()> take) : take_(std::move(take)) {}
    qel_restorer get_state() override { return take_(); }
    void set_state(qel_restorer put_back) override
    {
        if (put_back)
            put_back();
    }

private:
    std::function<qel_restorer()> take_;
};
