// The cue playlist on the editor panel's "Playlist" tab: an ordered list of
// containers (grids of cue cells), one of them current, the transport
// buttons reachable as "/qel/playlist/<name>", the cue texts, the item
// panel where the active cell shows its properties, and two scrollbars.
// Cues fire by hand, by IO events, over OSC, by external time code matched
// against row comments and by the cells' own conditions.
//
// Owned by the editor panel (a member), in the widget registry's update set.
// Main thread only, except request_rewind and set_external_timecode, which
// the MIDI reader thread and the OSC dispatch call.
#pragma once
#include "control/qel_iobase.h"
#include "core/qel_filesaveable.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_panel.h"
#include "widgets/qel_scrollbar.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class qel_playlistcontainer;

// "GoToCue": a value set from outside reaches the playlist once, unclamped,
// as kind 4; a release reports kind 1 as every button does.
class qel_gotocue_button : public qel_textbutton {
public:
    void set_value(float v) override;
    bool handle_osc_message(const std::vector<qel_osc_argument>& args, const std::string& text) override;
};

// What the preload wizard hands back on "Create".
struct qel_preload_wizard_answer {
    int start_preload = 1;
    int amount = 0;
    int fade_in_ms = 1000;
    int fade_out_ms = 1000;
    std::string loop_mode = "onestop";
    int fade_mode = 2;
};

class qel_playlist : public qel_widget, public qel_filesaveable, public qel_iolistener {
public:
    // Report ids of the transport children.
    enum report : int {
        report_first = 1007,
        report_prev = 1008,
        report_play = 1009,
        report_pause = 1010,
        report_next = 1011,
        report_skip = 1012,
        report_changed = 1013,
        report_gotocue = 1014,
    };
    static constexpr const char* no_timecode = "XX:XX:XX:XX";
    static constexpr const char* grid_path = "/windows/misc/playlistgrid";
    static constexpr float panel_width = 29.6f;
    static constexpr float panel_height = 8.0f;

    // The questions the playlist asks, replaceable (tests answer them).
    // ask_cue: the "Go to cue" text entry; nullopt for Cancel.
    static std::function<std::optional<std::string>()> ask_cue;
    // The preload wizard, given the number of places and the preset amount;
    // nullopt for Cancel.
    static std::function<std::optional<qel_preload_wizard_answer>(int places, int amount)> ask_preload_wizard;
    // How many preload places there are, and whether place i (from 0) holds
    // media. Filled by the editor; empty: no places.
    static std::function<int()> preload_place_count;
    static std::function<bool(int)> preload_place_has_media;
    // Brings the editor's playlist tab to front (empty: nothing).
    static std::function<void()> show_tab;

    qel_playlist();
    ~qel_playlist() override;
    int get_type() override { return qel_type_playlist; }
    void draw() override;
    void update() override;
    void on_child_changed(const qel_value_event& e) override;
    void handle_io_event(int keyA, int keyB, float value, int type, int source) override;

    // --- The playlist file ----------------------------------------------------------
    bool save_file(const std::string& file) override;
    bool load_file(const std::string& file) override;
    std::string check_file(const std::string& file) override;
    bool save_to_path(const std::string& path) { return save_file(path); }
    bool load_from_path(const std::string& path) { return load_file(path); }
    // The file is read apart first: a file that does not parse or is no
    // playlist leaves the playlist as it was.
    bool keeps_content_when_load_fails() const override { return true; }

    // --- Containers ------------------------------------------------------------------
    qel_playlistcontainer* add_container();
    void remove_containers();
    // Every container gets a fresh empty grid.
    void clear();
    void create_from_preloads();
    void select_container(int i);
    int get_current_index() const { return current_index_; }
    int container_count() const { return static_cast<int>(containers_.size()); }
    qel_playlistcontainer* container(int i) const;
    qel_playlistcontainer* current_container() const;
    int current_cue_time();

    // --- Transport -------------------------------------------------------------------
    void rewind();
    void update_cue_texts();
    void stop_all();
    void prime_all();
    void play();
    void toggle_pause();
    void step_back();
    void step_forward();
    void go_to_previous();
    void skip_to_next();

    // The playlist goes back to its start at its next frame. Any thread.
    void request_rewind();
    bool rewind_requested() const { return rewind_pending_.load(); }
    // The latest external time code "%02i:%02i:%02i:%02i"; the next frame
    // matches it against the row comments. Any thread.
    void set_external_timecode(const std::string& text);
    std::string external_timecode() const;
    std::string last_timecode() const { return last_timecode_; }
    // A container's time-code match: the current container fires at the
    // next frame.
    void request_go_next() { go_next_pending_ = true; }
    bool go_next_requested() const { return go_next_pending_; }
    bool is_paused() const { return paused_; }

    qel_scrollbar vertical_scrollbar;
    qel_scrollbar horizontal_scrollbar;
    qel_playbutton play_button;
    qel_pausebutton pause_button;
    qel_stepnextbutton step_next_button;
    qel_skiptonextbutton skip_to_next_button;
    qel_stepprevbutton step_prev_button;
    qel_stepfirstbutton step_first_button;
    qel_gotocue_button go_to_cue_button;
    qel_textbutton current_time_text;
    qel_textbutton next_time_text;
    qel_textbutton current_name_text;
    qel_textbutton next_name_text;
    qel_panel item_panel;

private:
    bool valid_index() const { return current_index_ >= 0 && current_index_ < container_count(); }
    void fill_from_wizard(const qel_preload_wizard_answer& answer);
    void draw_view();
    // The time texts of the frame: the warped date and time while the
    // timer's time warp runs, else the current cue's time.
    void show_clock_texts(qel_playlistcontainer* current);

    bool go_next_pending_ = false;
    bool showing_warp_ = false;  // the time texts hold the warped clock
    std::atomic<bool> rewind_pending_{false};
    std::vector<qel_iconbutton*> transport_buttons_;  // non-owning: members above
    int current_index_ = 0;
    std::vector<std::unique_ptr<qel_playlistcontainer>> containers_;
    bool paused_ = false;
    mutable std::mutex timecode_mutex_;  // guards incoming_timecode_
    std::string incoming_timecode_;
    std::string last_timecode_;
};

// A time span in ms as "%H:%M:%S" (hours not wrapped, negative with "-").
std::string qel_format_time_span(long long ms);
