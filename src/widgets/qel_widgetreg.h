// The one widget registry and the per-frame widget pass.
//
// The registry hands out ids, holds the one strong reference per registered
// widget (it does not own the widget), and keeps the name table, the top-level
// list (drawing order), the update set, the deferred deletions, the ids read
// from saved documents, and the two pointers of a mouse drag. Created by
// start-up after the address resolver, deleted by the shutdown; reached
// through g_widgetreg. Main thread only, except qel_get_fps, which reads the
// frame times under their own mutex.
#pragma once
#include "widgets/qel_ptr.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class qel_widget;
struct qel_mouse_event;

class qel_widgetreg {
public:
    qel_widgetreg();
    // clear, then frees the tables. Every widget must be gone by then.
    ~qel_widgetreg();
    qel_widgetreg(const qel_widgetreg&) = delete;
    qel_widgetreg& operator=(const qel_widgetreg&) = delete;

    // From the qel_widget constructor: the id (freed ids first, most recent
    // on top), the strong reference. A grab running meanwhile goes on.
    int register_widget(qel_widget* w);
    // From the qel_widget destructor: leaves grab, drop target, top-level list,
    // update set, name table and loaded ids, drops the strong reference
    // (nulling every qel_ptr), frees the id and drops its pick boxes.
    void unregister_widget(qel_widget* w);

    // Throws "access non-existing widget" when no widget has the id.
    qel_ptr<qel_widget> get(int id);
    bool has(int id) const { return entries_.count(id) != 0; }
    size_t size() const { return entries_.size(); }
    // Entries of the name table and of the loaded-id table.
    size_t name_count() const { return names_.size(); }
    size_t loaded_id_count() const { return loaded_ids_.size(); }

    // Appends w, removing an earlier entry of it: drawn last, in front.
    void add_top_level(const qel_ptr<qel_widget>& w);
    void add_to_update_set(const qel_ptr<qel_widget>& w);
    bool in_update_set(qel_widget* w) const;
    void set_name(const qel_ptr<qel_widget>& w, const std::string& name);
    // Exact, case-sensitive; empty when unknown or gone.
    qel_ptr<qel_widget> find_by_name(const std::string& name) const;
    // The widgets of one load, by (stored id, load generation).
    void map_loaded_id(const qel_ptr<qel_widget>& w, int stored_id, int generation);
    qel_ptr<qel_widget> find_loaded(int stored_id, int generation) const;
    // Code running inside the pass queues widgets here; the next pass deletes
    // them (last in, first out) before any update.
    void delete_later(const qel_ptr<qel_widget>& w) { delete_later_.push_back(w); }

    // Deferred deletions, updates, drawing of the top-level list.
    void update_and_draw();
    // Delivers e to the target and the synthetic leave and press-elsewhere
    // events to every other widget.
    void dispatch_mouse_event(const qel_ptr<qel_widget>& target, const qel_mouse_event& e);
    int mouse_state(int id) const;

    // Empties drop target and grab, then deletes the top-level widgets, the
    // last first.
    void clear();

    const std::vector<qel_ptr<qel_widget>>& top_level() const { return top_level_; }
    qel_ptr<qel_widget> grabbed;
    qel_ptr<qel_widget> drop_target;

    // Touched widgets (enlarged by the mouse) and the clock of their last
    // touch; expired by the widget pass after 4000 ms off the mouse.
    void touch(qel_widget* w, int clock_ms);
    void expire_touches(int clock_ms);
    bool is_touch_recorded(qel_widget* w) const { return touched_.count(w) != 0; }

private:
    void run_deferred_deletions();
    void run_updates();
    void draw_top_level();

    struct entry {
        qel_widget* widget = nullptr;  // non-owning; registered while the entry lives
        std::unique_ptr<qel_strong_ptr> strong;
        int mouse_state = 3;
        // Registration count at registration: a mouse event skips widgets
        // registered while it is being delivered.
        unsigned long serial = 0;
        bool top_level = false;
        // The keys this widget was stored under, erased with it so the
        // tables never outgrow the widgets alive.
        std::vector<std::string> names;
        std::vector<std::pair<int, int>> loaded_keys;
    };
    entry* find_entry(qel_widget* w);
    std::unordered_map<int, entry> entries_;
    std::map<qel_widget*, int> ids_;
    std::vector<int> free_ids_;
    // Ordered by widget identity; found by plain widget too.
    struct by_widget {
        using is_transparent = void;
        bool operator()(const qel_ptr<qel_widget>& a, const qel_ptr<qel_widget>& b) const { return a < b; }
        bool operator()(const qel_widget* a, const qel_ptr<qel_widget>& b) const { return a < b.raw(); }
        bool operator()(const qel_ptr<qel_widget>& a, const qel_widget* b) const { return a.raw() < b; }
    };
    std::set<qel_ptr<qel_widget>, by_widget> update_set_;
    std::vector<qel_ptr<qel_widget>> top_level_;
    std::map<std::pair<int, int>, qel_ptr<qel_widget>> loaded_ids_;
    std::vector<qel_ptr<qel_widget>> delete_later_;
    std::map<std::string, qel_ptr<qel_widget>> names_;
    // Keyed by the plain widget so a destroyed widget's entry can be erased
    // at unregistration without disturbing the map's order.
    std::map<qel_widget*, std::pair<qel_ptr<qel_widget>, int>> touched_;
    unsigned long registrations_ = 0;
    // Reused every frame so the passes allocate nothing.
    std::vector<qel_widget*> update_walk_;
    std::vector<qel_widget*> expiring_;
};

// The widget pass of one rendered frame (render event, GL current).
void qel_draw_widgets();
// Frames per second over the last 50 widget passes; 0 when empty or flat.
float qel_get_fps();
// Appends a pass time to the frame-time list (kept at 50). Returns the count.
size_t qel_note_frame_time(int clock_ms);
void qel_reset_frame_times();
float qel_get_cpu_load();
int qel_get_cpu_count();
// ".qel %3.2ffps" is shown only with 50 frame times and the mouse at x <= 49.
bool qel_shows_fps_text(size_t frame_times, int mouse_x);
