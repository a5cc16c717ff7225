// A timeline: a beat clock that animates layer and clip controls along it.
// From top to bottom it shows a control row (step-first, play, "Go Time .."
// and a zoom-and-scroll navigator), a time ruler, its sections (beat clocks,
// qel_timelinesection), its sequence containers (one per patch dropped on
// it) and a button that receives patches. The sequencer holds timelines and
// drives them every frame; nothing in the program makes a sequencer, so
// timelines exist for tests only. Main thread only.
#pragma once
#include "widgets/qel_address_tokens.h"
#include "show/qel_sequence.h"
#include "show/qel_single_active.h"
#include "show/qel_timelinesection.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class qel_timeline;

// The visible window of a timeline as a fraction of its whole length: the
// left edge, the whole window or the right edge can be dragged, and a
// double click shows everything again.
class qel_timeline_navigator : public qel_widget {
public:
    enum drag_mode { none = -1, left_edge = 0, whole = 1, right_edge = 2 };
    // How near (pixels) an edge a press must be to grab it.
    static constexpr float edge_grab_px = 10.0f;

    int get_type() override { return qel_type_timeline_navigator; }
    void handle_mouse_event(const qel_mouse_event& e) override;
    void draw() override;
    void on_child_changed(const qel_value_event&) override {}
    void reset();
    // Start and width, fractions of the whole length.
    std::pair<double, double> get_view() const { return {view_start, view_width}; }
    int get_drag_mode() const { return mode; }

    double view_width = 1.0;
    double view_start = 0.0;

private:
    int mode = none;
    int press_x = 0;
    float start_at_press = 0.0f;
    float width_at_press = 1.0f;
};

// Patches let go over this button become sequence containers of its
// timeline (the patch's own mouse handling hands them over).
class qel_patchreceiving_textbutton : public qel_textbutton {
public:
    explicit qel_patchreceiving_textbutton(qel_timeline* owner) : owner_(owner) {}
    int get_type() override { return qel_type_patchreceiving_textbutton; }
    qel_timeline* get_owner() const { return owner_; }

private:
    qel_timeline* owner_;  // not owned
};

class qel_timeline : public qel_widget, public qel_class_with_one_single_active_member<qel_timeline> {
public:
    qel_timeline();
    ~qel_timeline() override;
    int get_type() override { return qel_type_timeline; }
    void draw() override;
    // The step-first button's release resets every section and stops.
    void on_child_changed(const qel_value_event& e) override;

    // While playing, every section advances with the program clock (ms).
    void advance(double clock_ms);
    // Every sequence gets the play fraction: the sections' positions over
    // their lengths, summed.
    void apply_sequences();
    double play_fraction();
    // "sequence_container", "active", then the active container's lookup.
    qel_ptr<qel_widget> resolve(qel_address_tokens& tokens);
    void reset_sections();
    double total_length();
    float total_scope_width(double view_width);
    float sections_height();
    float containers_height();
    // A new container from the patch, which is not loaded into a track.
    void add_container(qel_patch* patch);
    // Takes a container made elsewhere (a patch dropped on the button).
    void adopt_container(std::unique_ptr<qel_sequence_container> container);
    bool is_playing() const { return play_button.is_running(); }

    // The time-span format of the ruler's labels for a shown span (ms).
    static const char* ruler_format(double span_ms);

    size_t section_count() const { return sections_.size(); }
    qel_timelinesection& section(size_t i) { return *sections_[i]; }
    size_t container_count() const { return containers_.size(); }
    qel_sequence_container& container(size_t i) { return *containers_[i]; }

    qel_timeline_navigator navigator;
    qel_playbutton play_button;
    qel_textbutton go_time_button;
    qel_stepfirstbutton step_first_button;
    qel_patchreceiving_textbutton patch_button;

private:
    void draw_ruler();

    std::vector<std::unique_ptr<qel_timelinesection>> sections_;
    std::vector<std::unique_ptr<qel_sequence_container>> containers_;
};
