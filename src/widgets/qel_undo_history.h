// The global undo history: the order in which undoable controls recorded
// their states, so that the menu's Undo and Redo can ask the control that
// changed last to step its own history (qel_undoable<T>). One process-wide
// object, reached through the static functions. Main thread only.
//
// Every list holds registered weak pointers: an entry whose widget has been
// deleted reads as null and is skipped (and dropped) by undo and redo.
#pragma once
#include "widgets/qel_ptr.h"

#include <cstddef>
#include <deque>
#include <set>

class qel_widget;

class qel_undo_history {
public:
    // Notes that w recorded a state. A widget's first state only marks it as
    // seen; every later one goes on the undo stack and clears the redo stack.
    static void record(const qel_ptr<qel_widget>& w);
    // The menu's Undo: the newest undo entry's widget steps back and the entry
    // moves to the redo stack.
    static void undo();
    // The menu's Redo, the mirror image.
    static void redo();
    // Called by every undoable control's destructor; the weak pointers already
    // take care of deleted widgets.
    static void forget() {}

    // A click on a control whose double click is an action of its own may be
    // the first half of one: the mouse routing opens it at the press (null:
    // a press anywhere else, which closes it). The click acts at once and
    // records its steps as any gesture does; a double click on the same
    // control then calls take_back_click, which undoes the steps w recorded
    // since that press, newest first, and drops them from the history, so
    // the double click is one step from what w held before the first
    // press (and a dialog it opens starts from that). Undo, Redo and clear
    // close the click.
    static void open_click(const qel_ptr<qel_widget>& w);
    static void take_back_click(const qel_ptr<qel_widget>& w);

    // True while Undo or Redo applies a state: owners that record states as
    // a side effect of being set must not record then.
    static bool is_stepping() { return instance().stepping_; }

    static size_t undo_depth();
    static size_t redo_depth();
    // Empties both stacks and the seen set (a fresh show, and tests).
    static void clear();

private:
    std::set<qel_ptr<qel_widget>> seen_;
    std::deque<qel_ptr<qel_widget>> undo_;
    std::deque<qel_ptr<qel_widget>> redo_;
    bool stepping_ = false;
    // The open click: its control, and the undo stack's depth at its press.
    qel_ptr<qel_widget> click_;
    size_t click_depth_ = 0;

    static qel_undo_history& instance();
    static void step(std::deque<qel_ptr<qel_widget>>& from, std::deque<qel_ptr<qel_widget>>* to, bool back);
};
