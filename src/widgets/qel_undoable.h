// The per-control half of undo: a mix-in that keeps the owner's last states,
// newest first, at most qel_undo_limit of them. The owner supplies get_state
// and set_state and forwards its qel_widget::undo and redo to step_back and
// step_forward; remember() records the current state and tells the global
// history (qel_undo_history). Main thread only; lives as long as its owner.
#pragma once
#include "widgets/qel_ptr.h"
#include "widgets/qel_undo_history.h"

#include <deque>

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

    // Records the owner's current state. Throws "No strong pointer yet",
    // before anything changes, for an owner the widget registry does not hold.
    void remember(qel_widget* owner)
    {
        qel_ptr<qel_widget> self(owner);
        // States undone and not redone are abandoned by a new change.
        if (index_ > 0) {
            history_.erase(history_.begin(), history_.begin() + index_);
            index_ = 0;
        }
        history_.push_front(get_state());
        if (static_cast<int>(history_.size()) > qel_undo_limit) {
            on_discard(history_.back());
            history_.pop_back();
        }
        qel_undo_history::record(self);
    }

    // One state back; at the oldest kept state that state is applied again.
    void step_back()
    {
        if (index_ + 1 < static_cast<int>(history_.size()))
            ++index_;
        if (index_ < static_cast<int>(history_.size()))
            set_state(history_[index_]);
    }

    // One state forward; at the newest state that state is applied again.
    void step_forward()
    {
        if (index_ > 0)
            --index_;
        if (!history_.empty())
            set_state(history_[index_]);
    }

    // Drops every kept state (each told to on_discard), for an owner whose
    // states no longer fit it.
    void forget_states()
    {
        for (T& state : history_)
            on_discard(state);
        history_.clear();
        index_ = 0;
    }

    // The state at the history's position: the newest one, or the one the
    // last undo or redo applied. Null while the history is empty.
    const T* state_at_position() const
    {
        return index_ < static_cast<int>(history_.size()) ? &history_[index_] : nullptr;
    }

    int undo_index() const { return index_; }
    size_t history_size() const { return history_.size(); }
    bool has_history() const { return !history_.empty(); }

private:
    std::deque<T> history_;  // newest at the front
    int index_ = 0;          // counted from the newest state
};
