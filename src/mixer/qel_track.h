// One track: eight layer slots blended in one pass of a GLSL program the
// track writes for itself from its layers' blend modes, a fader value that
// the render output hands to the track's wipe mode, a "Mode" choice of wipe
// mode and a "Crossfade" switch. Main thread only; GL work with the main
// context current, inside the frame pass.
//
// The track manager creates the tracks ("/qel/track/1", ...) and deletes
// them. A track owns the layers in its slots, its pool of prepared layers
// and the released layers until it deletes them; everybody else holds
// layers and tracks through qel_ptr.
#pragma once
#include "mixer/qel_layermanager.h"
#include "mixer/qel_previewable.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_layerslider.h"
#include "widgets/qel_ptr.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class qel_clip;
class qel_framebuffer;
class qel_layer;
class qel_patch;
class TiXmlElement;

// The crossfade switch: a check box whose set_value only stores the value,
// so the program can set it without telling the track. A click still
// toggles it and tells the track.
class qel_trackchoice : public qel_choice {
public:
    void set_value(float v) override { qel_widget::set_value(v); }
};

class qel_track : public qel_widget, public qel_previewable, public qel_slider_chain {
public:
    static constexpr int slot_count = qel_layermanager::get_layers_per_track();

    // The report ids of the track's controls.
    enum report : int {
        report_move_later = 0,
        report_move_earlier = 1,
        report_mode = 2,
        report_crossfade = 3,
        report_fader = 4,
    };

    // Starts fully up, with the track manager's wipe modes in its "Mode"
    // choice. GL objects are made at the first composite.
    qel_track();
    // Deletes the layers of the slots, the pool and the released ones.
    ~qel_track() override;
    int get_type() override { return qel_type_track; }
    // In the unit box: background (dark red when active), last composite,
    // switch and choice, the fader. Deletes at most one released layer and
    // may add one pooled layer first.
    void draw() override;
    void handle_mouse_event(const qel_mouse_event& e) override;
    void on_child_changed(const qel_value_event& e) override;
    // No argument pulls the track down to 0; a number sets the value;
    // "preview" (any case) answers with the track's preview picture.
    bool handle_osc_message(const std::vector<qel_osc_argument>& args, const std::string& text) override;
    // Appends "Track": "Layermodes" (the choice), "Crossfade" (the switch),
    // "Value", "InnerWidget", and "Fader" with the fader's "InnerWidget"
    // when the fader has routes to keep. The layers travel in patches, not
    // here.
    void save_xml(TiXmlElement* parent) override;
    // element: a "Track" element. Restores the wipe mode and the switch
    // without telling anybody, the value unless the program starts up, and
    // the fader's routes.
    void load_xml(const TiXmlElement* element, int generation) override;
    // Removes the routes save_xml keeps in the "Fader" element: those
    // between the fader and a named widget (another track's fader, the
    // render output's). A route that has a layer at its other end stays: it
    // is kept with that layer and goes with it. A set load calls this for
    // every track before any track reads its element, so that a track's
    // fader ends up with exactly the routes of the file.
    void drop_fader_routes();
    // Names the track by its address ("/qel/track/1") and the fader by its
    // address below it. Routes are saved by their ends' names, and a named
    // fader is found again by any later load (a patch's layer that drives
    // it), where a stored id names it only within the load that wrote it.
    void set_address(const std::string& address);
    // The fader and the value; with the crossfade switch on, the partner in
    // the crossfade pair follows.
    void set_value(float v) override;
    // composite, then the 128 x 128 preview of the result.
    void update_preview() override;

    // --- Value and crossfade -----------------------------------------------------
    // The fader and the value, without the crossfade step (for the partner).
    void set_fader_and_value(float v);
    // The value a file holds for the track: as set_value, and while a load
    // is under way no crossfade partner's change moves it again.
    void set_stored_value(float v);
    // Sets the switch without telling the track.
    void set_crossfade_switch(bool on);
    bool get_crossfade_switch() { return crossfade_switch_.qel_widget::get_value() > 0.5f; }
    // Selects the wipe mode of that name (nothing when none has it); the
    // render output rebuilds its wipe program.
    void set_wipe_mode_by_text(const std::string& text);
    // The wipe mode chosen in the "Mode" choice: an index into the track
    // manager's wipe_mode_names.
    int get_wipe_mode() const { return mode_choice_.get_selection(); }
    // prefix = the value; every occupied slot's layer under
    // prefix + "layer/<slot from 1>/".
    void export_parameters(const std::string& prefix, std::map<std::string, float>& out);

    // --- Layers ----------------------------------------------------------------
    static constexpr int get_slot_count() { return slot_count; }
    // The layer of a slot; null for an empty slot or one outside 0..7.
    qel_ptr<qel_layer> get_layer(int slot) const;
    int get_active_slot() const { return active_slot_; }
    qel_ptr<qel_layer> get_active_layer() const { return get_layer(active_slot_); }
    // Its slot, -33 when it is on none.
    int index_of_layer(const qel_layer* layer) const;
    int used_slot_count() const;
    // An empty slot leaves no active slot; otherwise the layer becomes the
    // active one and its clip is drawn on top.
    void set_active_slot(int slot);
    // A pooled layer showing the clip in the slot (-33: the first free one;
    // a negative slot means 0); a layer already there is deleted first. Null
    // when no slot is free; a slot from 8 up throws std::out_of_range and
    // changes nothing. The new layer becomes the active one.
    qel_ptr<qel_layer> add_layer(qel_clip* clip, int slot);
    // The slot takes the layer, which the track owns from now on; a layer
    // already there is deleted first. The caller gives the layer its clip,
    // track and slot. False for a slot outside 0..7.
    bool put_layer(int slot, qel_layer* layer);
    // Takes the layer off its slot; it is deleted in a later frame, so a
    // layer may release itself from inside its own handling. False when the
    // layer stands on no slot. When it was the active layer, the nearest
    // remaining one (below first) becomes active; none left: no active slot.
    bool release_layer(qel_layer* layer);
    void release_all_layers();
    // Deletes the slot's layer at once (callers outside the layer's own
    // handling). False for a negative slot.
    bool delete_layer_in_slot(int slot);
    bool remove_layer(qel_layer* layer);
    // Slots 0..7 exchange their layers.
    void swap_layers(int a, int b);
    void renumber_layers();
    // The active layer's panel (the layer manager shows it).
    void draw_active_layer();
    // Every occupied slot's layer, bottom first, into the element.
    void save_layers(TiXmlElement* element);

    // --- Patches ------------------------------------------------------------------
    // A "Track" element with every occupied slot's layer (its "Clip", then
    // its "Layer") appended to the patch.
    void save_into_patch(qel_patch& patch);
    // Draws this track's picture as strip i of n of the patch's thumbnail
    // (composites and renders the preview first). GL current.
    void paint_patch_preview(int n, int i, qel_patch& patch);
    // How the layers a patch brings come in: the ones above the bottom
    // fading in (a patch played), or all at their stored opacity from the
    // first picture (a restart putting back what the quit left).
    enum class layer_entry { faded_in, at_stored_opacity };
    // Replaces the layers by the element's ("Track" as save_into_patch
    // writes it; generation: the load generation of the widgets read): new
    // clips, one per stored clip id, then the layers, as entry says. A
    // patch that keeps running merges instead. A stored layer whose slot
    // the track does not have is skipped with one log line, before anything
    // changes.
    void load_from_patch(qel_patch& patch, const TiXmlElement& element, int generation,
                         layer_entry entry = layer_entry::faded_in);
    // Whose patch a load reads, which decides how its clips' media open.
    enum class clip_media {
        person,  // this program's own: opened as the user's
        remote,  // another machine's, remote file loads on: opened as a remote command (no dialog)
        none,    // another machine's, remote file loads off: left unopened
    };
    // What a replacing load left out.
    struct layers_load {
        int skipped_layers = 0;       // slots the track does not have
        int clips_without_media = 0;  // media left unopened (clip_media::none)
        int clips_not_opened = 0;     // media that could not be opened (clip_media::remote): no clip made
    };
    // The replacing load of load_from_patch, without a patch: the stored
    // clips and layers replace the track's. Logs nothing; the caller says
    // what the result means.
    layers_load replace_layers_from(const TiXmlElement& element, int generation, clip_media media,
                                    layer_entry entry = layer_entry::faded_in);
    // Keeps each layer that plays, in its stored slot, a movie of the same
    // file name (whatever its folder); releases the other layers and adds
    // the stored ones in their place, fading in over the patch's time when
    // entry says so.
    void merge_from_patch(qel_patch& patch, const TiXmlElement& element, layer_entry entry = layer_entry::faded_in);

    // --- Layer pool -------------------------------------------------------------
    // The last pooled layer, or a new one when the pool is empty.
    qel_layer* take_pooled_layer();
    size_t pooled_layer_count() const { return layer_pool_.size(); }
    size_t released_layer_count() const { return release_list_.size(); }
    // all: deletes every released layer. Otherwise (once a frame) deletes
    // the last released one and, every 25th frame while no drag is going
    // on, adds one layer to the pool until it holds "layer_pool_size".
    void maintain_layer_pool(bool all);

    // --- Chained layers ------------------------------------------------------------
    // Puts the layer into the chained set (true) or takes it out.
    void set_chained(qel_layer* layer, bool chained);
    void set_layer_chained(qel_layer* layer, bool chained) { set_chained(layer, chained); }
    bool is_chained(qel_layer* layer) const { return chained_.count(layer) != 0; }
    // A fader of a chained layer moved: the fader with the same report id of
    // every other chained layer takes its value. Nothing for a layer outside
    // the chained set or a fader other than the six transform faders.
    void propagate_chained_value(qel_layerslider& slider, qel_layer* layer);
    void propagate_chained_value(qel_layerslider& from) override;

    // --- Blend program (GL) ----------------------------------------------------------
    // The fragment program for the layers now in the slots.
    std::string fragment_text() const;
    // The vertex program every track uses.
    static const std::string& vertex_text();
    // Writes, compiles and links the blend program; a failed link is
    // reported and the track goes on with it until its next change.
    void compile();
    // Blends the layers into a new per-frame texture of the render size
    // (rebuilding the program first when marked).
    void composite();
    // Whether a layer with a picture and an opacity above 0 is in a slot;
    // without one the composite is opaque black and draws nothing.
    bool shows_anything();
    // The texture the last composite drew into (a texture kept opaque black
    // when the track showed nothing); 0 before the first.
    unsigned get_texture() const { return texture_; }
    unsigned get_program() const { return program_; }
    const std::string& get_fragment_source() const { return fragment_source_; }
    // How often the program was built: a rebuild happens at most once a
    // frame, however many changes came before.
    int compile_count() const { return compile_count_; }
    // The used part of a render-size pool texture: the render size over its
    // power-of-two size, on each axis.
    static void render_texcoord_scale(float& s, float& t);

    // The blend program must be rebuilt before the next composite.
    bool is_dirty() const { return dirty_; }
    void set_dirty(bool dirty) { dirty_ = dirty; }

    // The controls (children "Fader", "Mode", "Crossfade").
    qel_slider& fader() { return fader_; }
    qel_choice2& mode_choice() { return mode_choice_; }
    qel_trackchoice& crossfade_switch() { return crossfade_switch_; }

private:
    // The GL objects go with the context; the framebuffer goes with the track.
    void delete_layer(qel_layer* layer);
    void changed();
    // A pooled layer in the slot reading the stored "Layer", then activated;
    // null when no slot is free.
    qel_layer* add_layer_from(const TiXmlElement& element, int slot, int generation);

    bool dirty_ = true;
    qel_slider fader_;
    // Set while the track itself sets its fader.
    bool setting_fader_ = false;
    qel_choice2 mode_choice_;
    // The track manager's wipe-mode names; the choice lists them.
    std::vector<std::string> wipe_names_;
    qel_trackchoice crossfade_switch_;
    int active_slot_ = -33;
    // The occupied slot nearest to slot (below before above at the same
    // distance); -33 when every other slot is empty.
    int nearest_occupied_slot(int slot) const;
    std::array<qel_ptr<qel_layer>, slot_count> slots_;
    // Owned: prepared layers on no slot, and released ones waiting for
    // deletion.
    std::vector<qel_ptr<qel_layer>> layer_pool_;
    std::vector<qel_ptr<qel_layer>> release_list_;
    std::set<qel_layer*> chained_;

    std::unique_ptr<qel_framebuffer> framebuffer_;
    // The picture of a track that shows nothing: one opaque black texel in a
    // held pool texture, which every sampler stretches over the whole render
    // size. Making a render-size texture the first time a track fades out
    // would stall that frame by tens of milliseconds on a software GL.
    // Drawn into by nobody.
    unsigned blank_texture_ = 0;
    unsigned blank_texture();
    // What a layer with no picture samples: one clear texel (alpha 0) in a
    // held pool texture.
    unsigned clear_texture_ = 0;
    unsigned clear_texture();
    // Makes `texture` a held 1 x 1 pool texture of black at `alpha` the
    // first time; its name after.
    unsigned one_texel_texture(unsigned& texture, float alpha);
    unsigned texture_ = 0;
    unsigned program_ = 0;
    unsigned fragment_shader_ = 0;
    unsigned vertex_shader_ = 0;
    std::string fragment_source_;
    int compile_count_ = 0;
};
