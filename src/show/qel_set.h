// The one set of patches, saved in set files ("*.qes"). A top-level widget;
// main thread only. The set owns its patches through the list; everybody
// else holds them through qel_ptr. Each patch's number is its index.
#pragma once
#include "core/qel_filesaveable.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_scrollbar.h"
#include "widgets/qel_ptr.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <memory>
#include <string>
#include <vector>

class qel_patch;

class qel_set : public qel_widget, public qel_filesaveable {
public:
    explicit qel_set(int flag);
    ~qel_set() override;
    int get_type() override { return qel_type_set; }
    // Works off the deletion queue first, then draws the panel.
    void draw() override;
    // Replaces the set by the set file; false when it could not be loaded.
    bool load_replacing(const std::string& path);
    // Start-up: loads the last set or the configured default set.
    void load_default_set();
    // Shutdown: keeps the set as ".lastset.qes" when so configured.
    void save_last_set();

    // The set file: written and read once sets are built.
    bool save_file(const std::string& file) override;
    std::string save_unavailable() const override;
    bool load_file(const std::string& file) override;
    // Deletes every patch.
    void clear();
    // Loads a set chosen in a file dialog, keeping the current one on failure.
    // True when a set was loaded.
    bool load_with_dialog();
    // Appends the patches of a set chosen in a file dialog.
    void import();
    // A snapshot of n tracks, from the active track backwards, as a new
    // patch. Patches are not built yet: it says so in the log.
    void create_patch(int n);
    // The layer manager dropped on the set or a patch: the track count from
    // the modifier keys (none 1, Shift 2, Ctrl and Shift 3, Ctrl 0).
    void create_patch_from_drop();
    static int track_count_for_modifiers(bool shift, bool ctrl);

    // --- The patch list ----------------------------------------------------------
    // Patch i; null outside 0..count-1.
    qel_ptr<qel_patch> get_patch(int index) const;
    int patch_count() const { return static_cast<int>(patches_.size()); }
    // Appends the patch, which the set owns from now on, and renumbers.
    void add_patch(std::unique_ptr<qel_patch> patch);
    // The patch loaded last becomes current, and the play position its
    // index (kept when the patch is not in the list).
    void set_current_patch(qel_patch* patch);
    qel_ptr<qel_patch> get_current_patch() const { return current_patch_; }
    int get_position() const { return position_; }
    // The patch takes the other's place: it goes out of the list at its own
    // number and in again at the other's number as it was, so a patch moved
    // down lands behind the other and one moved up in front of it. Nothing
    // when either is null or not in the list.
    void move_patch_before(qel_patch* patch, qel_patch* other);
    // The patch goes at the next draw: a patch may queue itself from its own
    // mouse handling.
    void delete_patch_later(qel_patch* patch);
    size_t queued_deletion_count() const { return deletion_queue_.size(); }
    // Patch i gets number i.
    void renumber_patches();

    // --- Transport -----------------------------------------------------------------
    void go_first();
    void play_next();
    void step_prev();
    void step_next();
    // Loads the patch that value selection chose, once its delay has passed.
    void process_value_selection();

    // --- The view ------------------------------------------------------------------
    // The transport buttons report here; a release plays, steps or rewinds.
    void on_child_changed(const qel_value_event& e) override;
    // Divides the model-view's x and y scale out and scales so that one unit
    // spans 17 pixels of the main canvas; z stays.
    void scale_to_canvas_pixels();

    // Drawn in a row at the set's bottom, in this order.
    qel_stepfirstbutton first_button;
    qel_playbutton play_button;
    qel_stepprevbutton prev_button;
    qel_stepnextbutton next_button;
    // Scrolls the patch stack: 0 shows its bottom.
    qel_scrollbar scrollbar;

    // --- Start-up ------------------------------------------------------------------
    // The shipped show a first start loads: "shows/default.qes" in the
    // program's folder. Loaded unbound; the program never writes it.
    static std::string default_show_path();
    // After the start-up load: plays the patch that was current at the last
    // quit, else the last patch. Nothing without patches or tracks.
    void play_start_patch();
    // At quit: keeps the current patch's place for the next start (-1 none).
    void remember_start_patch();

private:
    // Names the transport buttons and makes the set their receiver.
    void init_view();
    // Deletes the queued patches, the last queued first; a patch queued
    // twice goes once.
    void run_deletions();
    // The patch's place in the list; -1 when it is not there.
    int index_of_patch(const qel_patch* patch) const;

    std::vector<std::unique_ptr<qel_patch>> patches_;
    std::vector<qel_ptr<qel_patch>> deletion_queue_;
    qel_ptr<qel_patch> current_patch_;
    // -33 none yet, else an index into the list.
    int position_ = -33;
};
