#include "widgets/qel_undo_history.h"

#include "widgets/qel_widget.h"

qel_undo_history& qel_undo_history::instance()
{
    static qel_undo_history history;
    return history;
}

void qel_undo_history::record(const qel_ptr<qel_widget>& w)
{
    qel_undo_history& h = instance();
    // Entries of deleted widgets read as null; they must not make a new widget
    // that happens to sit at no address look "seen".
    for (auto it = h.seen_.begin(); it != h.seen_.end();)
        it = it->is_null() ? h.seen_.erase(it) : std::next(it);
    // A widget's first state is no change anyone could undo (a track builds
    // spare layers in the background, each recording its defaults), so it
    // must not throw away what the user can still redo.
    if (!h.seen_.count(w)) {
        h.seen_.insert(w);
        return;
    }
    h.undo_.push_back(w);
    h.redo_.clear();
}

// Steps the newest entry of `from` back or forward and moves it onto `to`
// (null: it leaves the history).
void qel_undo_history::step(std::deque<qel_ptr<qel_widget>>& from, std::deque<qel_ptr<qel_widget>>* to, bool back)
{
    if (from.empty())
        return;
    qel_ptr<qel_widget> w = from.back();
    from.pop_back();
    if (!w)
        return;
    bool& stepping = instance().stepping_;
    const bool outer = stepping;
    stepping = true;
    try {
        if (back)
            w->undo();
        else
            w->redo();
    } catch (...) {
        stepping = outer;
        throw;
    }
    stepping = outer;
    if (to)
        to->push_back(w);
}

void qel_undo_history::undo()
{
    qel_undo_history& h = instance();
    h.click_ = nullptr;
    step(h.undo_, &h.redo_, true);
}

void qel_undo_history::redo()
{
    qel_undo_history& h = instance();
    h.click_ = nullptr;
    step(h.redo_, &h.undo_, false);
}

void qel_undo_history::open_click(const qel_ptr<qel_widget>& w)
{
    qel_undo_history& h = instance();
    h.click_ = w;
    h.click_depth_ = h.undo_.size();
}

void qel_undo_history::take_back_click(const qel_ptr<qel_widget>& w)
{
    qel_undo_history& h = instance();
    const bool same = w && h.click_.raw() == w.raw();
    h.click_ = nullptr;
    if (!same)
        return;
    // Steps other controls recorded meanwhile stay where they are: each
    // control keeps its own states, so only the order of w's own steps
    // matters, and w's newest go first.
    std::deque<qel_ptr<qel_widget>> mine;
    for (size_t i = h.undo_.size(); i-- > h.click_depth_;) {
        if (h.undo_[i].raw() != w.raw())
            continue;
        mine.push_front(h.undo_[i]);
        h.undo_.erase(h.undo_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    while (!mine.empty())
        step(mine, nullptr, true);
}

size_t qel_undo_history::undo_depth()
{
    return instance().undo_.size();
}

size_t qel_undo_history::redo_depth()
{
    return instance().redo_.size();
}

void qel_undo_history::clear()
{
    qel_undo_history& h = instance();
    h.seen_.clear();
    h.undo_.clear();
    h.redo_.clear();
    h.click_ = nullptr;
}
