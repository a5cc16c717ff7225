// The one tabbed editor panel in the lower left of the main canvas: five tabs
// (Preload, Playlist, Keystone 2, Live Editor, Capture) along its lower edge,
// the current one's content above them; the packed show file ("*.qel") it is
// saved in; the clip pool: the clips made ahead of use, the live clips it
// draws, and the clips given up, destroyed at its next draw; the kiosk cover;
// the three delayed commands "add", "swap" and "flipflop" that press a
// button of a preload place. A top-level widget; main thread only.
#pragma once
#include "core/qel_filesaveable.h"
#include "keystone/qel_keystone2.h"
#include "show/qel_playlist.h"
#include "show/qel_preloadbank.h"
#include "widgets/qel_button.h"
#include "widgets/qel_commandreceiver_delayed.h"
#include "widgets/qel_compressionprogress.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_ptr.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class qel_cached_media;
class qel_clip;

// Where a layer shows a clip, as the mixer knows it: what the clip's home
// position on the panel is worked out from.
struct qel_clip_slot_place {
    int slot = 0;               // the layer's slot in its track, from 0
    int slots_per_track = 8;    // the layer manager's count
    int track_index = 0;        // the track's index in the track manager, from 0
    int track_count = 1;
    float tracks_y1 = 0.0f;     // the track manager's box, bottom and top
    float tracks_y2 = 0.0f;
    float track_height = 0.0f;  // the height of the track's own box
};

// A place on the interface, in GUI units.
struct qel_gui_position {
    double x = 0.0;
    double y = 0.0;
};

class qel_editor : public qel_widget, public qel_filesaveable {
public:
    qel_editor();
    // Destroys the pooled and live clips (preload clips belong to their places).
    ~qel_editor() override;
    int get_type() override { return qel_type_editor; }
    // Upkeep of the clip pool first, then the panel, the current tab's
    // content, the tab strip and the kiosk cover.
    void draw() override;
    // In kiosk mode a translucent red cover over the whole interface (drawn
    // again after every top-level widget); a click on it opens the kiosk
    // dialog. Nothing otherwise.
    void draw_kiosk_overlay();
    // A double click while the Live Editor tab shows opens the media dialog
    // (through the File menu's "Open Movie").
    void handle_mouse_event(const qel_mouse_event& e) override;
    // Buttons (new clip, kiosk cover, tabs) and the delayed commands.
    void on_child_changed(const qel_value_event& e) override;
    // "loadkeystone" PATH loads a keystone file when remote file loads are
    // allowed and PATH is an existing ".qelkeystone2" file; anything else is
    // the base's (a number selects a tab through set_value).
    bool handle_osc_message(const std::vector<qel_osc_argument>& args, const std::string& text) override;
    // x clamped to 0..1 (NaN as 0) picks the tab x * (tabs - 1), truncated.
    void set_value(float x) override;

    // --- Tabs -----------------------------------------------------------------
    enum tab_kind : int { live_editor_tab = 0, capture_tab = 1, preload_tab = 2, keystone_tab = 3, playlist_tab = 4 };
    // An index outside the tabs changes nothing. The keystone tab needs the
    // keyboard device (its arrow keys): without one the first tab is
    // selected instead. Sets the hint label of the tab's kind.
    void select_tab(int index);
    int current_tab() const { return current_tab_; }
    int current_tab_kind() const { return tab_kinds_[static_cast<size_t>(current_tab_)]; }
    const std::vector<int>& tab_kinds() const { return tab_kinds_; }
    // The tab buttons, left to right (report ids 100 + index).
    qel_button& tab_button(size_t index) { return *tab_buttons_.at(index); }
    qel_textbutton& new_clip_button() { return new_clip_button_; }
    qel_textbutton& kiosk_button() { return kiosk_button_; }
    // The delayed commands, by their word ("add", "swap", "flipflop").
    qel_commandreceiver_delayed& command_receiver(const std::string& word);

    // --- Clip pool ------------------------------------------------------------
    // Destroys the clips retired since the last call, then adds one clip to
    // the pool when it is short of "/performance/clips/" "clip_pool_size",
    // the frame count is a multiple of 25 and nothing is being dragged.
    void clip_pool_upkeep();
    // The last pooled clip, or a new one at once when the pool is empty. It
    // leaves the editor's care: the caller owns it.
    qel_ptr<qel_clip> take_pool_clip();
    // A clip from the pool with the media (none for null), live from now on.
    qel_ptr<qel_clip> new_clip_for_media(qel_cached_media* media);
    // A live copy of source: its media, keys, play state and effects.
    // Throws "Null pointer" for a null source.
    qel_ptr<qel_clip> clone_clip(const qel_ptr<qel_clip>& source);
    // Draws a live clip last, on top; anything else is left alone.
    void raise_clip(const qel_ptr<qel_clip>& clip);
    // A live clip leaves the live clips and is destroyed at the next upkeep:
    // true. A preload clip stays where it is: true. Any other clip: false.
    // Throws "Null pointer" for a null clip.
    bool retire_clip(const qel_ptr<qel_clip>& clip);
    // Where a clip widget belongs: for a clip shown by a layer (place set) at
    // its track's row, left to right by slot, odd slots higher; otherwise the
    // next of 15 parking places below the panel's top edge, reused in turn.
    qel_gui_position get_clip_home_position(const qel_clip_slot_place* place);

    const std::vector<qel_ptr<qel_clip>>& live_clips() const { return live_clips_; }
    size_t pooled_clip_count() const { return clip_pool_.size(); }

    // --- The packed show ("*.qel") ---------------------------------------------
    // The show's files in archive order: set, preload bank, playlist,
    // keystone stage, the DMX, MIDI and keyboard devices' mappings; null
    // where one is absent (no such device).
    std::vector<qel_filesaveable*> show_members();
    // Writes every present member into the archive, replacing `file` only
    // when all of them were written; the program's title then names it.
    bool save_file(const std::string& file) override;
    // Reads the archive's member entries and checks each one's file first:
    // a file that is no zip, is damaged, holds none of them or holds one a
    // member cannot use is reported once (naming the entry and why) and
    // changes nothing. Otherwise each member with an entry loads it, the
    // set replacing its patches (without a set entry the set stays); each
    // is bound to a temporary file that is gone afterwards, so its own
    // plain save asks for a name.
    bool load_file(const std::string& file) override;
    // A refused show changes nothing, so the binding stays too; only a
    // member that fails after its check leaves a show loaded in part.
    bool keeps_content_when_load_fails() const override { return !loaded_in_part_; }

    // The keystone stage's file: load with the open dialog; load a given
    // path (the show file, OSC, cues: nobody is there to answer a dialog, so
    // a missing file is reported and gives false). It is saved as any file
    // of its own (keystone(), qel_save_asked).
    bool load_keystone();
    bool load_keystone_file(const std::string& path);

    // The last Live Editor tab becomes current.
    void show_live_editor_tab();
    // The first Playlist tab becomes current; its index (the tab count and
    // no change when there is none).
    int show_playlist_tab();
    void enter_kiosk_mode() { kiosk_mode_ = true; }
    bool is_kiosk_mode() const { return kiosk_mode_; }
    void set_kiosk_mode(bool on) { kiosk_mode_ = on; }
    bool is_preload_tab_shown() const { return current_tab_kind() == preload_tab && !preloadbank_.any_open(); }
    bool is_keystone_tab_shown() const { return current_tab_kind() == keystone_tab; }

    // --- Keystone forwards ----------------------------------------------------
    void keystone_change_drawing_order(int step);
    void keystone_duplicate_element();
    void keystone_delete_element(const qel_ptr<qel_keystone2element>& element);
    // The element an address names below "/qel/keystone/": a kind word and a
    // number from 1; null when the number does not parse or there is none.
    qel_ptr<qel_keystone2element> resolve_keystone_path(const std::string& kind, const std::string& number);

    // The keystone stage's turn in the render output's frame: the output
    // texture bound on the active unit, the target texture attached to the
    // bound framebuffer with a 0..1 orthographic frame. Blending and the
    // depth test go on, then the stage warps the output into the target. GL.
    void render_through_keystone(unsigned target);
    // Whether the stage would only lay the output over opaque black with
    // that blending (the stage's passes_picture_unchanged).
    bool keystone_passes_picture_unchanged();

    // --- Media cache compression -------------------------------------------------
    // A copy of the cache writer's job map for the progress list (called
    // with the job mutex held: must not call back into the writer).
    void set_compression_jobs(const qel_compressjob_map& jobs);
    // A frame of the media was written; the cache writer's thread.
    void update_compression_progress(qel_cached_media* media, int total, int done);
    qel_compressionprogress& compression_progress() { return compression_progress_; }

    qel_preloadbank& preloadbank() { return preloadbank_; }
    qel_playlist* playlist() { return &playlist_; }
    qel_keystone2& keystone() { return *keystone_; }

protected:
    // Every clip of the pool is made here.
    virtual qel_clip* make_clip();
    // The number of preload places and the clip of one (from 0; null
    // outside): the bank's.
    virtual size_t preload_place_count() { return preloadbank_.place_count(); }
    virtual qel_widget* preload_place_clip(size_t index) { return preloadbank_.place_clip(index); }

private:
    // The hint label of a tab kind ("" for the keystone tab).
    static const char* tab_hint(int kind);
    // Makes the tab current; the keystone stage hears the keyboard exactly
    // while its tab is current.
    void change_tab(int index);
    // The content transform: the area above the tab strip laid out as an
    // a x b box (b = -1: b follows the panel's aspect).
    void apply_content_transform(float a, float b);
    float strip_height() const;
    void draw_tab_content();
    void draw_tab_strip();
    void run_command(int report_id, float value);
    void load_keystone_from_osc(const std::string& path);
    void draw_live_clips();
    void destroy_retired_clips();
    bool is_live(const qel_clip* clip) const;

    // Owned by the editor; held as registered pointers so that a clip
    // destroyed elsewhere reads as null instead of dangling. A clip is in at
    // most one of the three lists; preload clips are in none.
    std::vector<qel_ptr<qel_clip>> clip_pool_;   // handed out from the end
    std::vector<qel_ptr<qel_clip>> live_clips_;  // drawn in order, the last on top
    // The live clips as they stood when this frame's drawing began; a clip
    // raised or retired meanwhile keeps its turn or loses it, and none is
    // skipped or drawn twice. Non-owning: each is found among the live
    // clips again before it is drawn.
    std::vector<qel_clip*> draw_order_;
    std::vector<qel_ptr<qel_clip>> retire_list_;
    unsigned parking_counter_ = 0;  // parking places handed out so far
    // Held while the upkeep destroys retired clips.
    std::mutex retire_mutex_;

    qel_preloadbank preloadbank_;
    qel_playlist playlist_;
    // What the playlist's preload wizard asked before this editor answered
    // it; given back when the editor goes.
    std::function<int()> outer_place_count_;
    std::function<bool(int)> outer_place_has_media_;
    qel_compressionprogress compression_progress_;
    // Made with the editor (GL current, as start-up makes the editor) and
    // gone with it.
    std::unique_ptr<qel_keystone2> keystone_;
    bool kiosk_mode_ = false;
    // The last show load stopped after some members had loaded.
    bool loaded_in_part_ = false;

    qel_textbutton kiosk_button_;
    qel_textbutton new_clip_button_;
    qel_commandreceiver_delayed add_receiver_{500};
    qel_commandreceiver_delayed swap_receiver_{500};
    qel_commandreceiver_delayed flipflop_receiver_{500};
    int current_tab_ = 0;
    std::vector<int> tab_kinds_;
    std::vector<std::unique_ptr<qel_button>> tab_buttons_;
    // The keystone stage is one of the keyboard's listeners.
    bool keystone_listening_ = false;
};

// Suspends or resumes the media's compression job (an empty job is made when
// it has none). Main thread.
void qel_toggle_compression_suspended(qel_cached_media* media);
