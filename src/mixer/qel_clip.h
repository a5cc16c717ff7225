// A clip: plays one media object on layers. The clip pool of the editor panel
// (or the preload bank) owns it; layers hold it through a qel_ptr.
//
// Threads: everything runs on the main thread, except the qel_syncmaster
// operations and list_cache_chunks_ahead, which decoder and cache-loader
// threads call. Those answer from a snapshot the main thread publishes under
// sync_mutex_ whenever it renders or restarts the clip, so a worker never
// reads the controls, the media pointer or the layers set themselves. Lock
// order: a media's client_mutex before the clip's sync_mutex_.
//
// The controls are sliders read through their effective values (loval +
// (hival - loval) x value). Speed: speed = 10 x Speed - 5, so 0.5 stands
// still and 0.6 is normal forward speed. Mode: mode = Mode x 6 rounded, one
// of stop, loop, oneshot, bounce, jitter, random and stop at the first frame.
#pragma once
#include "media/qel_syncmaster.h"
#include "mixer/qel_effect_owner.h"
#include "mixer/qel_previewable.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TiXmlElement;
class qel_addbutton;
class qel_cached_media;
class qel_choice;
class qel_choice2;
class qel_clip;
class qel_deletebutton;
class qel_layer;
class qel_minimizebutton;
class qel_openpanelchoice;
class qel_playbutton;
class qel_slider;
class qel_spinctrl;
class qel_textbutton;

// The play-mode state machine of one clip; lives inside the clip.
class qel_clip_playstate {
public:
    explicit qel_clip_playstate(qel_clip* clip) : clip_(clip) {}
    // One step of the play position against the program clock; nothing
    // without media.
    void step();

    double position = 0.0;  // fraction of the media, from the last step
    int last_mode = 6;      // the mode of the previous step; 6 before the first
    float saved_speed = 0.6f;  // a Speed value, given back on leaving stop

private:
    qel_clip* clip_;  // non-owning; the clip contains this object
};

// The play-mode names, by mode number (Mode x 6 rounded); the top of the
// Mode range stops on the first frame.
constexpr int qel_clip_mode_count = 7;
extern const char* const qel_clip_mode_names[qel_clip_mode_count];

// One fader between a clip and the output, as the cascading fade reads it:
// a layer's opacity and the value of its track, none for a free layer.
struct qel_clip_fader {
    double layer_opacity = 1.0;
    std::optional<double> track_value;
};

class qel_clip : public qel_widget, public qel_syncmaster, public qel_previewable, public qel_effect_owner {
public:
    static constexpr const char* no_effect = "0-No-Effect";

    qel_clip();
    ~qel_clip() override;
    int get_type() override { return qel_type_clip; }

    // --- Model -------------------------------------------------------------
    // Back to an empty clip: default controls, no media, volume 1, channel
    // 0, the effect list [no_effect].
    void clear();
    // KeyIn 0, KeyOut 1, Position 0, Speed 0.6, Mode 0.2 (values and second
    // values) and fresh timing. The media engine calls it when a media's
    // cache becomes complete.
    void reset_controls() override;
    // Gives the clip a media (null empties it). The clip joins the media's
    // users and clients; a large uncached media starts standing still.
    virtual void set_media(qel_cached_media* media);
    qel_cached_media* get_media() const { return media_; }
    // Opens path through the media manager and takes the result (null when
    // it cannot be opened, which empties the clip).
    virtual void open_media(const std::string& path);
    // A file dropped on the clip: opened; always taken.
    bool drop_file(const std::string& path) override;
    virtual void set_title(const std::string& text);
    // The hover label, by media kind.
    virtual void update_tooltip();
    // KeyIn, KeyOut and Position 0 .. frame count - 1; Speed -5 .. 5.
    void set_control_ranges();

    // A layer takes (add) or drops the clip; a clip left without layers is
    // retired by the editor unless Shift is held.
    void set_layer(qel_layer* layer, bool add);
    const std::set<qel_layer*>& layers() const { return layers_; }

    // The effect list, applied in order; never empty: emptied, it becomes
    // [no_effect].
    const std::vector<std::string>& get_effect_list() const { return effects_; }
    void set_effect_list(std::vector<std::string> names);
    // An effect read with values whose pack is missing (moved away, switched
    // off, broken) has no controls to take them: the "fx" element read stays
    // with its slot, and is written back as read while that slot still names
    // the effect and its pack still cannot be loaded, so the effect put back
    // plays with its values at the next load. Null for the other slots; a
    // copy of the clip keeps them too, clearing the clip lets them go.
    const TiXmlElement* unmade_effect(size_t slot) const;
    int get_selected_effect_slot() const { return selected_effect_slot_; }

    // Position (effective value); speed = 10 x Speed - 5.
    double get_position();
    float get_speed();
    void set_speed(float speed);

    qel_slider& keyin() { return *keyin_; }
    qel_slider& keyout() { return *keyout_; }
    qel_slider& position() { return *position_; }
    qel_slider& speed() { return *speed_; }
    qel_slider& mode() { return *mode_; }
    qel_slider& scrub() { return *scrub_; }
    qel_playbutton& play_button() { return *play_button_; }
    // The corner buttons: "+" (a layer on the active track), "x" (retire the
    // clip) and "_" (back to its place).
    qel_widget& layer_button();
    qel_widget& retire_button();
    qel_widget& home_button();
    qel_choice& cascading_fade() { return *cascade_toggle_; }
    qel_spinctrl& number_field() { return *number_field_; }
    qel_textbutton& title() { return *title_; }

    double get_audio_volume_setting() const { return audio_volume_; }
    void set_audio_volume_setting(double volume) { audio_volume_ = volume; }
    void set_audio_channel(int channel);

    void on_child_changed(const qel_value_event& e) override;

    // --- Persistence, parameters and remote control ---------------------------
    // Appends the element "Clip" to parent: media path, current frame,
    // place, audio settings, the five play sliders, the effect list with
    // each effect's parameters, then the widget base.
    void save_xml(TiXmlElement* parent) override;
    // Reads a "Clip" element (generation: the load generation for every
    // widget read). A missing part leaves what it would have set alone;
    // a loaded clip starts at KeyIn.
    void load_xml(const TiXmlElement* element, int generation) override;
    // Takes over other's media, keys, play state (a stopped clip's Speed and
    // Mode are not copied), effects with their parameters and audio
    // settings; the copy starts at KeyIn.
    void copy_from(qel_clip& other);
    // Whether element's "movie" names the media the clip holds (the path
    // made absolute and normalised, compared case-sensitively).
    bool has_same_media(const TiXmlElement* element);
    // The file a loaded element named that could not be opened (moved away,
    // a drive not mounted): empty while the clip has media or was asked for
    // none. Until the clip is given media (or none) otherwise, it writes that
    // path back, with the attributes it writes only with media taken from
    // the element it read, so that the file put back plays again at the next
    // load. A copy of the clip keeps it too.
    const std::string& missing_media() const { return missing_media_; }
    // Whether a "movie" text names a file: not empty, and not "null" (any
    // case), which stands for none.
    static bool names_media(const char* movie);
    // out[prefix + "keyin"], "keyout", "position", "speed" (the control's
    // effective value), "mode", "reset"; then each effect's parameters.
    void export_parameters(const std::string& prefix, std::map<std::string, float>& out);
    // Parameter param of effect effect (both 0-based); null outside.
    qel_ptr<qel_widget> get_effect_parameter(int effect, int param);
    // The index-th (0-based) effect choice of the settings panel, which is
    // built first when needed; null outside 0..3.
    qel_ptr<qel_widget> get_control(int index);
    // String commands (any case): "clipinfo", "clear", "preview"; any other
    // text is a media path, opened only while remote file loads are allowed
    // (else refused with a report). Numbers go to the widget base.
    bool handle_osc_message(const std::vector<qel_osc_argument>& args, const std::string& text) override;
    // Sends the "/qel/reply" bundle describing the media: the tag (when not
    // empty), the address asked, time tag 1, frame count, width, height,
    // ms per frame, cache state and path.
    void send_clip_info(const std::string& address, const std::string& tag);
    // The bytes of that bundle.
    std::string clip_info_packet(const std::string& address, const std::string& tag);

    // --- Panel ---------------------------------------------------------------
    // "hh:mm:ss:ff": the time of frame, then the frame within its second;
    // empty for ms_per_frame 0.
    static std::string format_time(int frame, int ms_per_frame);
    // The zoom a clip dragged to y (pixels from the bottom) of a view
    // view_height high aims at: 1 in the lower part, down to 0.3 near the top.
    static float drag_zoom(float y, float view_height);
    // The title the control under the mouse gives (scrub, KeyOut, KeyIn,
    // Mode, the clip, Speed, in that order of precedence); empty for none.
    // Which controls are under the mouse comes from hovered.
    struct hover_state {
        bool scrub = false, keyout = false, keyin = false, mode = false, clip = false, speed = false;
    };
    std::string hover_title(const hover_state& hovered);
    void handle_mouse_event(const qel_mouse_event& e) override;
    // The editor's drawing after the texture: the panel and settings panel,
    // then the three corner buttons; nothing below zoom 0.7.
    void draw_panel();
    void draw_corner_buttons();
    // Back to the clip's home (its layer's place or a parking place), parked
    // small.
    void return_home();
    // A layer showing the clip became active: a parked clip comes forward.
    void on_layer_activated();
    // full false: the hover label. full true: snapped to the grid when snap,
    // then the label names the media and the slots of the clip's layers.
    void update_label(bool full, bool snap);
    // Selects the media's path in the settings panel's list of its kind;
    // each list's face shows the clip's own file (its media's, or the one
    // it could not open) or nothing, never another file.
    void select_media_in_lists();
    // Audio channel control and volume slider show the clip's settings.
    void sync_audio_controls();
    // Builds the settings panel when it is missing.
    void ensure_panel();
    bool has_panel() const { return panel_ != nullptr; }
    int get_current_tab() const { return current_tab_; }
    float get_target_zoom() const { return target_zoom_; }
    float get_target_x() const { return target_x_; }
    float get_target_y() const { return target_y_; }
    float get_x() const { return x_; }
    float get_y() const { return y_; }
    qel_openpanelchoice& panel_toggle() { return *panel_toggle_; }
    // The four media lists (video, live, Flash, pictures) and the four
    // effect choices of the settings panel; built on first use.
    qel_choice2& media_list(int which);
    // The settings panel's volume fader (the panel is built first).
    qel_slider& volume_fader();
    qel_choice2& effect_choice(int slot);
    // The rows of the media lists, shared by every clip: the media
    // manager's lists as they stood at its last change.
    static void refresh_media_lists();

    // --- Playback ----------------------------------------------------------
    // The per-frame advance: one play-state step, the held controls and the
    // key limits. Called by render, so at most once per frame.
    void advance();
    // Program clock - start stamp, at least 0. Freezes the step (last
    // elapsed := result) while the clip has no media, has rendered at most
    // three times, or its media's decoder is not ready for it.
    int get_elapsed_ms();
    // Restarts the timing at the current Position and seeks the media there.
    void restart_timing();
    // Position := KeyIn, then restart_timing.
    void rewind();
    void update_time_variables();
    // A once-firing condition over the time variables "one_frame_in_ms",
    // "progress_as_ms", "position_as_ms", "begin_as_ms" and "end_as_ms",
    // e.g. "(progress_as_ms)>=(end_as_ms)".
    void add_time_condition(const std::string& expression, const qel_ptr<qel_widget>& target, int value);
    // The table entry at floor(min(Mode, 0.99) x 7).
    std::string get_mode_name();
    // Mode := index / 6 of the first entry with that name; unknown names
    // change nothing.
    void set_mode_by_name(const std::string& name);
    // hold: remember the mode and stop; release: back to the remembered mode.
    void hold_mode(bool hold);
    // Frame count x ms per frame / speed (speed 0 counts as 1); 0 without media.
    float get_duration_ms();
    // (KeyOut - Position) x frame count x ms per frame / speed.
    float get_remaining_ms();
    // Any thread (the cache loader): the first frames of the cache chunks
    // shown in the next count seconds, from the last published snapshot.
    bool list_cache_chunks_ahead(std::vector<int>& first_frames, int count) override;

    double one_frame_in_ms() const { return one_frame_in_ms_; }
    double progress_as_ms() const { return progress_as_ms_; }
    double position_as_ms() const { return position_as_ms_; }
    double begin_as_ms() const { return begin_as_ms_; }
    double end_as_ms() const { return end_as_ms_; }
    double stopped_speed() const { return stopped_speed_; }
    bool wrapped() const { return wrapped_; }
    int get_render_count() const { return render_count_; }
    int get_audio_channel_setting() const { return audio_channel_; }
    const qel_clip_playstate& play_state() const { return play_state_; }

    // --- Rendering (GL, main thread) ---------------------------------------
    // Renders this frame's output texture: advance, the media's display or
    // slow-motion effect, then the effect list; at most once per value of
    // the frame counter.
    void render();
    // This frame's output texture (a per-frame pool texture).
    unsigned get_output_texture() const { return output_texture_; }
    // Whether the last render gave a picture of the media: not without
    // media, not when the passes gave the null texture, and not while the
    // media has no picture for this clip yet (a movie before its decoder's
    // first frame, whose passes draw from nothing).
    bool has_picture();
    // The current frame, for effects that sample neighbouring frames.
    float get_current_frame() const { return current_frame_; }
    // The editor's drawing of a live clip: the home box, and the picture.
    void draw() override;
    void draw_texture();
    void draw_preview();
    // The texture as a quad fitted into the clip box with the media's aspect
    // ratio, at the clip's place and zoom; nothing without media.
    void draw_textured_quad(unsigned texture, float width, float height);
    void update_preview() override;
    void set_place(float x, float y);
    float get_zoom() const { return zoom_; }

    // --- The decoders' questions (any thread) ------------------------------
    double get_audio_volume() override;
    void get_play_window(double& time_ms, double& seek_ms, double& frame) override;
    int get_audio_channel() override;
    qel_syncmaster* decoder_side() override { return &decoder_side_; }

    // The cascading fade: the clip volume limited by every layer's opacity
    // and its track's value (0 for a free layer), then by the output's
    // opacity.
    static double cascade_volume(double clip_volume, const std::vector<qel_clip_fader>& faders,
                                 double output_opacity);

    // What the effects ask of their owner: the current frame. A preload
    // clip that is not live also answers preload_is_live false; its effect
    // passes and the layers placing it then work at a reduced size.
    float effect_frame() const override { return current_frame_; }

protected:
    // The clip holds no file it could not open any more; its media stays.
    void forget_missing_media();
    // An unmade effect whose pack can be loaded now (put back, the effects
    // reloaded) takes the values kept for it, once: from then on its
    // controls hold them.
    void take_back_unmade_effects();
    // One effect pass through the effect registry, and its questions about
    // an effect: whether it can be loaded at all (its pack there and
    // readable; the registry reports it when not) and whether it samples
    // several sources; virtual so tests can watch which effects run.
    virtual unsigned apply_effect(qel_cached_media* source, unsigned input_texture, const std::string& name);
    virtual bool effect_can_load(const std::string& name);
    virtual bool effect_has_multiple_sources(const std::string& name);

    qel_cached_media* media_ = nullptr;  // non-owning; the media manager's
    std::set<qel_layer*> layers_;        // non-owning; layers leave through set_layer
    unsigned output_texture_ = 0;
    float current_frame_ = 0.0f;

private:
    friend class qel_clip_playstate;

    // What the worker threads read, published by the main thread.
    struct sync_state {
        bool has_media = false;
        double time_ms = 0.0;
        double seek_ms = -1.0;
        double frame = 0.0;
        int audio_channel = 0;
        double volume = 0.0;
        // The chunk listing's inputs.
        bool cache_backed = false;
        double frame_count = 0.0;
        float ms_per_frame = 0.0f;
        double keyin = 0.0;
        double keyout = 1.0;
        float speed = 0.0f;
    };
    void publish_sync_state();
    void drop_pending_seek();
    // Leaves the media's users and clients; the media pointer becomes null.
    void leave_media();
    // The volume the decoder gives the clip's sound (main thread).
    double compute_audio_volume();
    void run_effect_passes();
    void toggle_play_stop();
    // The play button on a one-shot standing still: plays it at the speed
    // its last run had. False (nothing done) for any other clip.
    bool replay_standing_oneshot();
    void apply_client_speed();
    // Publishes the play window, then asks the media for the current frame.
    void seek_media_to_current_frame();
    void relabel_mode();
    void retire_if_unused();
    // The effect list from the effect choices: the first, then each further
    // one that is not no_effect. An effect whose pack is missing is not
    // offered, so its choice shows no effect: it stays, with its kept values.
    void take_effects_from_choices();
    void open_from_list(int which);
    void run_open_dialog();
    void reload_media();
    void add_layer_here();
    void store_panel_rect();
    void drop_media_information();
    // The settings panel's reports; true when the sender was one of its
    // widgets and the report is done with.
    bool on_panel_changed(int sender, int kind);
    void draw_settings_panel();
    void draw_effects_tab();
    void draw_media_tab();
    void draw_media_info();
    void draw_reload_button();
    void draw_audio_page();
    bool shown_by_active_layer();
    // The media's length in ms at the current speed, from its first frame to
    // its last (the time variables' scale).
    double length_at_speed_ms();
    // Frame count x ms per frame / speed, standstill counted as speed 1; 0
    // without media.
    double media_ms_at_speed();
    unsigned null_texture() const;

    // Time variables (ms), readable by time conditions.
    double one_frame_in_ms_ = 0.0;
    double progress_as_ms_ = 0.0;
    double position_as_ms_ = 0.0;
    double begin_as_ms_ = 0.0;
    double end_as_ms_ = 0.0;
    // The speed a oneshot run ended with, or the speed at the last reset.
    double stopped_speed_ = 1.0;

    // See missing_media(); set by load_xml and copy_from, cleared by
    // set_media. The attributes are the read element's, in its order.
    std::string missing_media_;
    std::vector<std::pair<std::string, std::string>> missing_media_attributes_;
    // See unmade_effect(); by slot, set by load_xml and copy_from. Shared
    // between copies: they are never changed once read.
    std::vector<std::shared_ptr<const TiXmlElement>> unmade_effects_;

    // Place in the clip pool (GUI units).
    float zoom_ = 1.0f, x_ = 0.0f, y_ = 0.0f;
    float target_zoom_ = 1.0f, target_x_ = 0.0f, target_y_ = 0.0f;

    // Child widgets, owned here.
    std::unique_ptr<qel_addbutton> add_button_;
    std::unique_ptr<qel_deletebutton> delete_button_;
    std::unique_ptr<qel_minimizebutton> minimize_button_;
    std::unique_ptr<qel_openpanelchoice> panel_toggle_;
    std::unique_ptr<qel_playbutton> play_button_;
    std::unique_ptr<qel_slider> keyin_;
    std::unique_ptr<qel_slider> keyout_;
    std::unique_ptr<qel_slider> speed_;
    std::unique_ptr<qel_slider> position_;
    std::unique_ptr<qel_slider> scrub_;
    std::unique_ptr<qel_slider> mode_;
    std::unique_ptr<qel_spinctrl> number_field_;
    std::unique_ptr<qel_textbutton> title_;
    std::unique_ptr<qel_choice> cascade_toggle_;

    int selected_effect_slot_ = 0;
    std::vector<std::string> effects_{no_effect};
    int current_tab_ = 21;  // 21 "Media", 22 "Effects"

    // The settings panel: made on first need, deleted with the clip.
    struct settings_panel;
    std::unique_ptr<settings_panel> panel_;
    // Drag state: the press in pixels, the place and zoom then, and where
    // in the widget it was grabbed (fractions 0..1). No press: press_x_ < 0.
    float press_x_ = -1.0f, press_y_ = -1.0f;
    float press_place_x_ = 0.0f, press_place_y_ = 0.0f;
    float grab_x_ = 0.0f, grab_y_ = 0.0f;
    float press_zoom_ = 1.0f;

    qel_clip_playstate play_state_{this};

    int last_elapsed_ = 0;  // ms since the start stamp, at the last step
    // Position as the last advance or restart left it: a different value at
    // the next advance was set from outside.
    float shown_position_ = 0.0f;
    // The Mode the play/stop button goes back to; loop until it was used.
    float remembered_mode_ = 0.2f;
    std::string remembered_mode_name_;  // for hold_mode
    bool wrapped_ = false;              // the last step wrapped between the keys
    int last_rendered_frame_ = -1;

    int start_stamp_ = 0;  // program clock at the last reset, ms
    int audio_channel_ = 0;
    double audio_volume_ = 1.0;
    int render_count_ = 0;

    std::mutex sync_mutex_;  // guards sync_ and seek_taken_
    sync_state sync_;
    // Whether the window's seek has been read since it was published.
    bool seek_taken_ = true;

    // What the decoder threads call: it answers through this clip's own
    // (not overridden) questions. Its type never changes, and it outlives
    // the destructor's body, where the clip leaves its media.
    class sync_side final : public qel_syncmaster {
    public:
        explicit sync_side(qel_clip& clip) : clip_(clip) {}
        double get_audio_volume() override { return clip_.qel_clip::get_audio_volume(); }
        void get_play_window(double& time_ms, double& seek_ms, double& frame) override
        {
            clip_.qel_clip::get_play_window(time_ms, seek_ms, frame);
        }
        int get_audio_channel() override { return clip_.qel_clip::get_audio_channel(); }

    private:
        qel_clip& clip_;
    };
    sync_side decoder_side_{*this};
};
