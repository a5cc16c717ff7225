// The one tabbed editor panel: preload bank, playlist, keystone stage, the
// packed show file ("*.qel") it is saved in, and the clip pool: the clips made
// ahead of use, the live clips it draws, and the clips given up, destroyed at
// its next draw. A top-level widget; main thread only.
#pragma once
#include "core/qel_filesaveable.h"
#include "keystone/qel_keystone2.h"
#include "show/qel_playlist.h"
#include "show/qel_preloadbank.h"
#include "widgets/qel_compressionprogress.h"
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
    // Upkeep of the clip pool first, then the panel and the live clips.
    void draw() override;
    // The kiosk cover over the interface; there is no kiosk mode until the
    // show structure is built, so nothing is drawn.
    void draw_kiosk_overlay() {}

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

    // The packed show: written and read once packed shows are built.
    bool save_file(const std::string& file) override;
    std::string save_unavailable() const override;
    bool load_file(const std::string& file) override;

    // The keystone stage's file: load with the open dialog; load a given
    // path (asking when it does not exist); save to the bound file (asking
    // when there is none); save under a new name.
    bool load_keystone();
    bool load_keystone_file(const std::string& path);
    bool save_keystone(bool overwrite_prompt);
    bool save_keystone_as();

    void show_live_editor_tab();
    // Raises the kiosk flag; the rest of kiosk mode is not built yet.
    void enter_kiosk_mode();
    bool is_kiosk_mode() const { return kiosk_mode_; }
    void set_kiosk_mode(bool on) { kiosk_mode_ = on; }
    // Whether the current tab is the preload tab; false until the tabs
    // exist.
    bool is_preload_tab_shown() const { return preload_tab_shown_; }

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

private:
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
    qel_compressionprogress compression_progress_;
    // Made with the editor (GL current, as start-up makes the editor) and
    // gone with it.
    std::unique_ptr<qel_keystone2> keystone_;
    bool kiosk_mode_ = false;
    bool preload_tab_shown_ = false;
};

// Suspends or resumes the media's compression job (an empty job is made when
// it has none). Main thread.
void qel_toggle_compression_suspended(qel_cached_media* media);
