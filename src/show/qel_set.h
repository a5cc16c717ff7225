// The one set of patches, saved in set files ("*.qes"). A top-level widget;
// main thread only. The set owns its patches through the list; everybody
// else holds them through qel_ptr. Each patch's number is its index.
//
// The operator steps through the patches with four transport operations
// (first, play, previous, next) reached through the set's own buttons
// ("/qel/set/first", "/qel/set/play", "/qel/set/prev", "/qel/set/next"), OSC,
// IO mappings and value selection ("/qel/set"). Playing asks the track
// manager to load a patch; the track manager tells the set which patch it
// loaded (set_current_patch).
#pragma once
#include "control/qel_iobase.h"
#include "core/qel_filesaveable.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_ptr.h"
#include "widgets/qel_scrollbar.h"
#include "widgets/qel_undoable.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tinyxml.h>
#include <vector>

class qel_patch;

// The answer of the replace-or-create question create_patch asks while a
// patch is current: ok false for Cancel; replace true with the number of the
// patch to replace.
struct qel_replace_answer {
    bool ok = false;
    bool replace = false;
    int number = 0;
};

class qel_set : public qel_widget,
                public qel_iolistener,
                public qel_filesaveable,
                public qel_undoable<TiXmlDocument> {
public:
    // The report ids of the transport buttons, in the order of buttons().
    enum report : int { report_first = 0, report_play = 1, report_prev = 2, report_next = 3 };
    // The "none" value of the selection fields and the position.
    static constexpr int none = -33;
    // The configuration value the value selection waits for (ms).
    static constexpr const char* delay_path = "/io/dmx/";
    static constexpr const char* delay_key = "patchloadingdelay";
    static constexpr int delay_default = 50;
    // Which of the set and the playlist the Optimus keyboard drives.
    static constexpr const char* optimus_path = "/io/optimus";
    static constexpr const char* optimus_key = "optimus_destination";
    // The last set: written at quit and read at start when "type" is 1.
    static constexpr const char* last_set_file = ".lastset.qes";
    static constexpr const char* root_name = "QelvarothSet_V2_0";

    // The questions create_patch asks, replaceable (tests answer them
    // themselves). ask_replace gets the patch count and the position;
    // ask_name the offered default and returns the title, none when
    // cancelled.
    static std::function<qel_replace_answer(int count, int position)> ask_replace;
    static std::function<std::optional<std::string>(const std::string& offered)> ask_name;

    explicit qel_set(int flag);
    ~qel_set() override;
    int get_type() override { return qel_type_set; }
    // Works off the deletion queue, loads a due value selection, then draws.
    void draw() override;

    // --- Transport ----------------------------------------------------------------
    // Patch 0 becomes current (none on an empty set), the position goes
    // before it, and every patch opens its media. Loads nothing.
    void go_first();
    // The position moves one on (to 0 from none), at most to the last patch,
    // which becomes current. Loads nothing.
    void step_next();
    // The position moves one back, not below 0. Loads nothing.
    void step_prev();
    // The next patch becomes current and loads into the active track; unless
    // it keeps its clips running the active track moves on first. At the end
    // of the list the last patch plays again. Nothing without a track.
    void play_next();

    // --- Control inputs -------------------------------------------------------------
    // Value selection: v below 1 picks patch trunc(128 v - 1) (at least 0)
    // after the configured delay, v of 1 and more patch trunc(v) at once.
    // The load happens in the next draw (process_value_selection).
    void set_value(float v) override;
    // "/qel/set": no argument selects 0; else an int or float n (after a
    // skipped first argument when text is not empty) selects max(n - 1, 0).
    bool handle_osc_message(const std::vector<qel_osc_argument>& args, const std::string& text) override;
    // The Optimus keyboard, while routed to the set: key 1 first, 2 play,
    // 3 next.
    void handle_io_event(int keyA, int keyB, float value, int type, int source) override;
    // The transport buttons: a release (kind 1) steps.
    void on_child_changed(const qel_value_event& e) override;
    // Loads a pending value selection once its delay has passed. Called by
    // draw while the set has patches.
    void process_value_selection();
    int selection_index() const { return selection_index_; }
    bool selection_pending() const { return selection_time_ != none; }

    // --- Patches ----------------------------------------------------------------------
    // A snapshot of n tracks, from the active track backwards, as a new
    // patch; with a current patch it asks whether to replace one.
    void create_patch(int n);
    // The layer manager dropped on the set or a patch: the track count from
    // the modifier keys (none 1, Shift 2, Ctrl and Shift 3, Ctrl 0).
    void create_patch_from_drop();
    static int track_count_for_modifiers(bool shift, bool ctrl);
    // While a patch is dragged over another, the one under the pointer is
    // highlighted (null: none).
    void highlight_patch(qel_patch* patch);
    qel_ptr<qel_patch> highlighted_patch() const { return highlighted_; }
    // Deletes every patch and the routes of the tracks' faders (New Set).
    void clear();

    // --- The patch list ----------------------------------------------------------
    // Patch i; null outside 0..count-1.
    qel_ptr<qel_patch> get_patch(int index) const;
    int patch_count() const { return static_cast<int>(patches_.size()); }
    // Appends the patch, which the set owns from now on, and renumbers.
    void add_patch(std::unique_ptr<qel_patch> patch);
    // The track manager's word that it loaded the patch onto the tracks
    // (the track given, the one its first stored track went onto, and those
    // before it), whoever asked for it: the patch becomes current, the play
    // position its index (kept when the patch is not in the list), and it
    // is what the tracks show (on_tracks) until another one loads.
    void set_current_patch(qel_patch* patch, int track);
    // The patch loaded onto the tracks last; null when none was or it has
    // left the list. Stepping through the list changes only the current
    // patch. Both follow their patch through Undo, Redo and a replacement
    // to the patch that takes its place in the list.
    qel_ptr<qel_patch> on_tracks() const { return find(on_tracks_); }
    qel_ptr<qel_patch> get_current_patch() const { return find(current_patch_); }
    int get_position() const { return position_; }
    // The patch takes the other's place: it goes out of the list at its own
    // number and in again at the other's number as it was, so a patch moved
    // down lands behind the other and one moved up in front of it. Nothing
    // when either is null or not in the list. Undoable.
    void move_patch_before(qel_patch* patch, qel_patch* other);
    // The patch goes at the next draw: a patch may queue itself from its own
    // mouse handling.
    void delete_patch_later(qel_patch* patch);
    size_t queued_deletion_count() const { return deletion_queue_.size(); }
    // Patch i gets number i.
    void renumber_patches();
    // The scrollbar of the patch column.
    qel_scrollbar scrollbar;
    // The transport buttons in the order first, play, previous, next.
    qel_stepfirstbutton first_button;
    qel_playbutton play_button;
    qel_stepprevbutton prev_button;
    qel_stepnextbutton next_button;

    // --- Undo ----------------------------------------------------------------------
    // The list before a change: Undo brings it back (keeping the list it
    // replaces for Redo). At most qel_undo_limit states each way.
    void push_undo_state();
    void undo() override;
    void redo() override;
    size_t undo_count() const { return undo_states_.size(); }
    size_t redo_count() const { return redo_states_.size(); }
    // The list as a document: root "QelvarothSet_V2_0", one patch element
    // per patch.
    TiXmlDocument get_state() override;
    // Rebuilds the list from such a document (nothing without the root); its
    // patches are new ones, standing for none that went.
    void set_state(TiXmlDocument state) override;

    // --- Files ---------------------------------------------------------------------
    // Writes the set file: "Environment" (tracks, render output), then the
    // patches. False, reported "Cannot save set", when it cannot be written.
    bool save(const std::string& path);
    // Writes the set file only: false with the reason, reported nowhere,
    // the file as it was.
    bool write(const std::string& path, std::string& problem);
    // Appends the file's patches and applies its environment (the tracks'
    // faders then have exactly the file's routes); false (and reported) for
    // a file that is no set file, the set left as it was.
    bool load(const std::string& path);
    bool save_file(const std::string& file) override;
    bool load_file(const std::string& file) override;
    std::string check_file(const std::string& file) override;
    // Replaces the set by the set file; false when it could not be loaded,
    // with the set as it was.
    bool load_replacing(const std::string& path);
    // Loads a set chosen in a file dialog, keeping the current one on
    // cancel or failure. True when a set was loaded.
    bool load_with_dialog();
    // Appends the patches of a set chosen in a file dialog; the binding to
    // the set's own file stays.
    void import();
    // The set reads a file into patches apart from its list, so a failed
    // load leaves the set and its binding as they were.
    bool keeps_content_when_load_fails() const override { return true; }
    // Start-up: loads the last set or the configured default set.
    void load_default_set();
    // Shutdown: keeps the set as ".lastset.qes" when so configured; a
    // failure is reported.
    void save_last_set();
    // The same before a person's quit, who is asked what to do: false with
    // the reason when it could not be written, reported nowhere, the file
    // and the title left as they were. True when written or not kept.
    bool write_last_set(std::string& problem);

protected:
    // Destroys the replaced patches, then deletes the queued ones, the last
    // queued first; a patch queued twice goes once. draw calls it first.
    void run_deletions();

private:
    // A parsed set file, ready to be applied.
    struct parsed_set;
    enum class read_result { ok, unreadable, wrong_root };
    // Parses the file into patches built apart from the list. Reports
    // nothing; error holds the parser's text.
    static read_result read_set(const std::string& path, parsed_set& out, std::string& error);
    // "Could not load set PATH: REASON".
    static void report_read_failure(const std::string& path, read_result result, const std::string& error);
    // How a file's set joins the running one. Replacing (Load Set, a set
    // file dropped or opened, a show's set) and at start (the last, the
    // shipped or the configured set) the set is then the file's and the
    // title shows it unchanged; appended (Import Set) it is a set no file
    // holds, marked changed. Only a start's load is not undoable.
    enum class set_load { replacing, appending, at_start };
    // Appends (or swaps in) the parsed patches and applies the environment.
    void apply_set(parsed_set& parsed, set_load how);
    // Reads and applies; reports a failure.
    bool load_as(const std::string& path, set_load how);
    // The patch's place in the list; -1 when it is not there.
    int index_of_patch(const qel_patch* patch) const;
    void destroy_all_patches();
    // Gives the set a place in the global undo history.
    void record_in_history();
    void mark_title(bool saved) const;

    // A patch of the list and each patch that comes to stand for it (built
    // again by Undo or Redo, or put in its place by a replacement) share a
    // lineage, a number the set hands out and never again. What the set
    // keeps of its current patch and of the patch on the tracks names the
    // lineage, so that it goes over to the patch standing for it now, and
    // comes to nothing while none in the list does (the patch was deleted,
    // its set replaced, or the step that made it undone). Lineages live only
    // here and in the undo history, never in a file.
    struct known_patch {
        qel_ptr<qel_patch> patch;  // the patch as it was known
        unsigned lineage = 0;      // 0: a patch apart from the list, or none
    };
    // The patch's lineage, a new one for a patch that has none yet.
    unsigned lineage_of(qel_patch* patch);
    // The patch stands for the lineage from now on (0: a new one).
    void join_lineage(qel_patch* patch, unsigned lineage);
    known_patch know(qel_patch* patch);
    // The patch of the list that stands for what was known; the patch
    // itself for one apart from the list.
    qel_ptr<qel_patch> find(const known_patch& known) const;
    // The lineage of each patch that has one (patches gone are dropped
    // as new ones join).
    std::vector<known_patch> lineages_;
    unsigned last_lineage_ = 0;

    // An undo state: the list as a document, and the lineage of each of its
    // patches in order. A snapshot over the patch on the tracks moves that
    // patch to the track the snapshot was taken on; its state keeps the
    // track before (for that lineage), so Undo puts the patch back there.
    struct list_state {
        TiXmlDocument doc;
        std::vector<unsigned> lineages;
        unsigned track_lineage = 0;  // 0: the step left the track alone
        int track = none;
    };
    list_state take_state();
    void apply_undo_state(const list_state& state);
    // Undo and Redo: the newest state of `from` applied, the list it
    // replaces kept on `to`.
    void step_state(std::deque<list_state>& from, std::deque<list_state>& to);

    std::vector<std::unique_ptr<qel_patch>> patches_;
    std::vector<qel_ptr<qel_patch>> deletion_queue_;
    // Patches a snapshot replaced, out of the list, destroyed at the next
    // draw (the replacement may come from a drop still being handled).
    std::vector<std::unique_ptr<qel_patch>> replaced_;
    std::array<qel_iconbutton*, 4> buttons_{};
    int selection_time_ = none;
    int selection_index_ = none;
    int selection_delay_ = none;
    int last_selected_index_ = none;
    known_patch current_patch_;
    // Current patch and play position, whether or not the patch was loaded.
    void make_current(qel_patch* patch);
    // What the last load put on the tracks, and the track it was loaded
    // onto (a patch dropped on a track need not go onto the active one).
    known_patch on_tracks_;
    int on_tracks_track_ = none;
    qel_ptr<qel_patch> highlighted_;
    // -33 none yet, -1 before the first patch, else an index into the list.
    int position_ = none;
    std::deque<list_state> undo_states_;
    std::deque<list_state> redo_states_;
    bool in_history_ = false;
    // load_file replaces the set (Load Set, a dropped or opened set file)
    // instead of appending to it (Import Set).
    bool load_replaces_ = false;

    // --- View (drawing and pointer handling; qel_set_view.cpp) ---------------------
public:
    // Divides the model-view's x and y scale out and scales so that one unit
    // spans 17 pixels of the main canvas; z stays.
    void scale_to_canvas_pixels();

    // --- Start-up (qel_set_start.cpp) -----------------------------------------------
    // The shipped show a first start loads: "shows/default.qes" in the
    // program's folder. Loaded unbound; the program never writes it.
    static std::string default_show_path();
    enum class start_from { shipped_show, last_set };
    // After the start-up load, what goes back on the tracks at the first
    // draw: for the shipped show its last patch; for the last set the patch
    // that was on the tracks at the last quit, onto the same track, and
    // nothing when none was. Its layers only: the faders and wipe modes stay
    // as the set holds them, and no fade runs. Nothing without patches.
    void play_start_patch(start_from from);
    // With the last set at quit: which patch is on the tracks and on which
    // track, for the next start (-1: none).
    void remember_start_patch();

private:
    // The patch play_start_patch chose and the track it goes onto; it plays
    // at the first draw, once the rest of the start-up has set the tracks
    // up (index none: nothing to play).
    struct start_patch {
        int index = none;
        int track = none;
    };
    start_patch start_patch_;
    void run_start_patch();
    // The tracks' fader values of a set loaded while the program starts: the
    // track reader leaves them alone then, so they are set at the set's
    // first draw, before the start patch's layers come back.
    std::vector<float> start_track_values_;
    void apply_start_track_values();
    // The title of a set a start loaded: the program alone, unchanged.
    void show_unchanged_title();
    // After a replacing load: the file in the title.
    void show_loaded_file() const;
};
