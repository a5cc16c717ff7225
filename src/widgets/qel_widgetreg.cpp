#include "widgets/qel_widgetreg.h"

#include "core/qel_error.h"
#include "core/qel_globals.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_widget.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>

namespace {
std::mutex frame_times_mutex;
std::deque<int> frame_times;  // program clock of the last passes, ms
constexpr size_t frame_times_kept = 50;
constexpr int touch_lifetime_ms = 4000;
}

qel_widgetreg::qel_widgetreg()
{
    clear();
}

qel_widgetreg::~qel_widgetreg()
{
    // Widgets queued for deletion since the last pass would outlive the
    // registry that was to delete them.
    run_deferred_deletions();
    clear();
}

void qel_widgetreg::clear()
{
    drop_target = nullptr;
    grabbed = nullptr;
    while (!top_level_.empty()) {
        qel_ptr<qel_widget> last = top_level_.back();
        if (!last) {
            top_level_.pop_back();
            continue;
        }
        const size_t before = top_level_.size();
        // Its destructor takes it out of the list through unregistration.
        delete last.raw();
        // A widget that registered elsewhere never comes out: don't spin.
        if (top_level_.size() == before)
            top_level_.pop_back();
    }
}

int qel_widgetreg::register_widget(qel_widget* w)
{
    int id;
    if (!free_ids_.empty()) {
        id = free_ids_.back();
        free_ids_.pop_back();
    } else {
        id = static_cast<int>(entries_.size());
    }
    entry& e = entries_[id];
    e.widget = w;
    e.strong = std::make_unique<qel_strong_ptr>(w);
    e.mouse_state = 3;
    e.serial = ++registrations_;
    ids_[w] = id;
    // The grab is left alone: a drag belongs to the widget its press found
    // until the button comes up or that widget goes. Widgets are made while
    // a drag runs (a page shown by the press, a pool filling, a box after a
    // load), and ending the grab then handed the rest of the drag to
    // whatever lay under the next step.
    return id;
}

qel_widgetreg::entry* qel_widgetreg::find_entry(qel_widget* w)
{
    auto id = ids_.find(w);
    if (id == ids_.end())
        return nullptr;
    auto e = entries_.find(id->second);
    return e == entries_.end() ? nullptr : &e->second;
}

void qel_widgetreg::unregister_widget(qel_widget* w)
{
    if (grabbed.raw() == w)
        grabbed = nullptr;
    if (drop_target.raw() == w)
        drop_target = nullptr;
    entry* e = find_entry(w);
    if (!e || e->top_level) {
        // From the back: the registry's clear deletes the last one first.
        auto top = std::find_if(top_level_.rbegin(), top_level_.rend(),
                                [w](const qel_ptr<qel_widget>& p) { return p.raw() == w; });
        if (top != top_level_.rend())
            top_level_.erase(std::next(top).base());
    }
    auto in_set = update_set_.find(static_cast<const qel_widget*>(w));
    if (in_set != update_set_.end())
        update_set_.erase(in_set);
    touched_.erase(w);
    if (e) {
        // Only the keys that still lead to this widget: a later widget may
        // have taken a name over.
        for (const std::string& n : e->names) {
            auto it = names_.find(n);
            if (it != names_.end() && it->second.raw() == w)
                names_.erase(it);
        }
        for (const auto& key : e->loaded_keys) {
            auto it = loaded_ids_.find(key);
            if (it != loaded_ids_.end() && it->second.raw() == w)
                loaded_ids_.erase(it);
        }
    }
    auto id = ids_.find(w);
    if (id != ids_.end()) {
        // Only this widget's boxes go, so that its id, when reused, picks
        // nothing until the new widget is drawn. The rest of the frame stays
        // clickable: widgets end between frames and within the pass (a
        // list's row buttons, a layer built for a track's pool), and a click
        // before the next pass would otherwise hit nothing and be lost.
        qel_forget_pick_boxes(id->second);
        auto entry_it = entries_.find(id->second);
        if (entry_it != entries_.end()) {
            entry_it->second.strong->release();
            entries_.erase(entry_it);
        }
        free_ids_.push_back(id->second);
        ids_.erase(id);
    }
}

qel_ptr<qel_widget> qel_widgetreg::get(int id)
{
    auto it = entries_.find(id);
    if (it == entries_.end())
        throw "access non-existing widget";
    return qel_ptr<qel_widget>(it->second.widget);
}

void qel_widgetreg::add_top_level(const qel_ptr<qel_widget>& w)
{
    entry* e = find_entry(w.raw());
    if (!e || e->top_level) {
        auto it = std::find(top_level_.begin(), top_level_.end(), w);
        if (it != top_level_.end())
            top_level_.erase(it);
    }
    top_level_.push_back(w);
    if (e)
        e->top_level = true;
}

void qel_widgetreg::add_to_update_set(const qel_ptr<qel_widget>& w)
{
    if (w)
        update_set_.insert(w);
}

bool qel_widgetreg::in_update_set(qel_widget* w) const
{
    return update_set_.find(static_cast<const qel_widget*>(w)) != update_set_.end();
}

void qel_widgetreg::set_name(const qel_ptr<qel_widget>& w, const std::string& name)
{
    names_[name] = w;
    if (entry* e = find_entry(w.raw()))
        if (std::find(e->names.begin(), e->names.end(), name) == e->names.end())
            e->names.push_back(name);
}

qel_ptr<qel_widget> qel_widgetreg::find_by_name(const std::string& name) const
{
    auto it = names_.find(name);
    return it == names_.end() ? qel_ptr<qel_widget>() : it->second;
}

void qel_widgetreg::map_loaded_id(const qel_ptr<qel_widget>& w, int stored_id, int generation)
{
    // Keyed on the pair: two loads must never share a key.
    const std::pair<int, int> key{stored_id, generation};
    loaded_ids_[key] = w;
    if (entry* e = find_entry(w.raw()))
        if (std::find(e->loaded_keys.begin(), e->loaded_keys.end(), key) == e->loaded_keys.end())
            e->loaded_keys.push_back(key);
}

qel_ptr<qel_widget> qel_widgetreg::find_loaded(int stored_id, int generation) const
{
    auto it = loaded_ids_.find({stored_id, generation});
    return it == loaded_ids_.end() ? qel_ptr<qel_widget>() : it->second;
}

int qel_widgetreg::mouse_state(int id) const
{
    auto it = entries_.find(id);
    return it == entries_.end() ? 3 : it->second.mouse_state;
}

void qel_widgetreg::dispatch_mouse_event(const qel_ptr<qel_widget>& target, const qel_mouse_event& e)
{
    // A handler may create or delete widgets: walk the id space as it was
    // when the event came, look each id up again, and pass over widgets
    // registered since (a reused id holds a newer serial).
    const unsigned long serial_at_start = registrations_;
    const int id_space = static_cast<int>(entries_.size() + free_ids_.size());
    for (int id = 0; id < id_space; ++id) {
        auto it = entries_.find(id);
        if (it == entries_.end() || it->second.serial > serial_at_start)
            continue;
        qel_widget* w = it->second.widget;
        const unsigned long serial = it->second.serial;
        int state = it->second.mouse_state;
        qel_mouse_event copy = e;
        bool deliver = true;
        if (w == target.raw()) {
            deliver = !(e.kind == qel_mouse_leave && state == qel_mouse_leave);
        } else if (e.kind == qel_mouse_press) {
            copy.kind = qel_mouse_press_elsewhere;
        } else {
            copy.kind = qel_mouse_leave;
            deliver = state != qel_mouse_leave;
        }
        if (!deliver)
            continue;

        // A gesture is a press up to its release. A double click is one of
        // its own: the canvas routes no release after it.
        const bool gesture_starts = copy.kind == qel_mouse_press || copy.kind == qel_mouse_double_click;
        const bool gesture_ends = copy.kind == qel_mouse_release || copy.kind == qel_mouse_double_click;
        bool keep_state = false;
        try {
            if (w == target.raw() && gesture_starts)
                w->remember_initial_state();
            w->handle_mouse_event(copy);
            if (w == target.raw() && gesture_ends)
                w->remember_state();
        } catch (const char*) {
            // The widget system's own exceptions: that widget is skipped.
        } catch (...) {
            try {
                qel_report_error("exception at qel_widgetreg 378");
            } catch (...) {
                keep_state = true;
                try {
                    qel_report_error("exception at qel_widgetreg 383");
                } catch (...) {
                }
            }
        }
        if (keep_state)
            continue;
        auto again = entries_.find(id);
        if (again != entries_.end() && again->second.serial == serial)
            again->second.mouse_state = copy.kind;
    }
}

void qel_widgetreg::touch(qel_widget* w, int clock_ms)
{
    auto it = touched_.find(w);
    if (it != touched_.end()) {
        it->second.second = clock_ms;
        return;
    }
    if (ids_.count(w))
        touched_.emplace(w, std::make_pair(qel_ptr<qel_widget>(w), clock_ms));
}

void qel_widgetreg::expire_touches(int clock_ms)
{
    if (touched_.empty())
        return;
    // One walk to find the old entries, then each is looked up again before
    // it goes: untouch may touch, untouch or delete other widgets.
    expiring_.clear();
    for (const auto& t : touched_)
        if (t.second.second + touch_lifetime_ms < clock_ms)
            expiring_.push_back(t.first);
    for (qel_widget* w : expiring_) {
        auto it = touched_.find(w);
        if (it == touched_.end() || !it->second.first || it->second.second + touch_lifetime_ms >= clock_ms ||
            w->is_mouse_over())
            continue;
        touched_.erase(it);
        w->untouch();
    }
}

void qel_widgetreg::run_deferred_deletions()
{
    while (!delete_later_.empty()) {
        qel_ptr<qel_widget> w = delete_later_.back();
        delete_later_.pop_back();
        if (w)
            delete w.raw();
    }
}

void qel_widgetreg::run_updates()
{
    // A snapshot of plain pointers (no holder per widget per frame): an
    // update may enter more widgets into the set, which wait for the next
    // pass. A widget that left the set meanwhile (deleted, which the pass
    // forbids but survives) is passed over.
    update_walk_.clear();
    for (const qel_ptr<qel_widget>& w : update_set_)
        update_walk_.push_back(w.raw());
    for (qel_widget* w : update_walk_) {
        if (update_set_.find(static_cast<const qel_widget*>(w)) == update_set_.end())
            continue;
        try {
            w->update();
        } catch (const char*) {
        } catch (...) {
            qel_report_error("exception at qel_widgetreg 276");
        }
    }
}

size_t qel_note_frame_time(int clock_ms)
{
    std::lock_guard<std::mutex> lock(frame_times_mutex);
    frame_times.push_back(clock_ms);
    if (frame_times.size() > frame_times_kept)
        frame_times.pop_front();
    return frame_times.size();
}

void qel_reset_frame_times()
{
    std::lock_guard<std::mutex> lock(frame_times_mutex);
    frame_times.clear();
}

float qel_get_fps()
{
    std::lock_guard<std::mutex> lock(frame_times_mutex);
    if (frame_times.empty() || frame_times.back() == frame_times.front())
        return 0.0f;
    return static_cast<float>(frame_times.size() - 1) * 1000.0f /
           static_cast<float>(frame_times.back() - frame_times.front());
}

float qel_get_cpu_load()
{
    return 0.0f;
}

int qel_get_cpu_count()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

bool qel_shows_fps_text(size_t count, int mouse_x)
{
    return count == frame_times_kept && mouse_x <= 49;
}
