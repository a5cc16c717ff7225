// The one track manager: owns the tracks, reads the layer-mode and wipe-mode
// tables, chooses the active track and keeps the crossfade pair.
// A top-level widget ("/qel/trackmanager", its value selects the active
// track); main thread only. Start-up creates it right after the widget
// registry; the registry deletes it at shutdown, and it deletes its tracks.
#pragma once
#include "mixer/qel_track.h"
#include "widgets/qel_ptr.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class qel_clip;
class qel_layer;
class qel_patch;
class TiXmlElement;

// The two mode tables as read from their files (see data/layer-wipe-track).
struct qel_mode_tables {
    std::vector<std::string> layer_mode_code;
    std::vector<std::string> layer_mode_names;
    std::vector<std::string> wipe_mode_names;
    std::string wipe_code;
};

// Reads "layermodes.txt" and "wipemodes.txt" from the folder (ending in
// "/"); the first line of each is thrown away unread. A file that cannot be
// opened is reported and leaves its table empty.
qel_mode_tables qel_read_mode_tables(const std::string& folder);

class qel_trackmanager : public qel_widget {
public:
    // The tables from "layer-wipe-track/" beside the program.
    qel_trackmanager();
    // The tables from another folder (ending in "/").
    explicit qel_trackmanager(const std::string& mode_folder);
    // Deletes the tracks in list order.
    ~qel_trackmanager() override;
    int get_type() override { return qel_type_trackmanager; }
    // The tracks side by side in equal columns, the first at the left.
    void draw() override;
    // Selects the active track: from 1 up a 1-based track number (clamped
    // to the count), below 1 a fraction of the count. The value itself is
    // not kept.
    void set_value(float v) override;

    // --- Mode tables (fixed after construction) -------------------------------
    const std::vector<std::string>& layer_mode_names() const { return tables_.layer_mode_names; }
    const std::vector<std::string>& layer_mode_code() const { return tables_.layer_mode_code; }
    // The GLSL of every wipe mode and their names in file order (a track's
    // wipe mode indexes the names).
    const std::string& wipe_code() const { return tables_.wipe_code; }
    const std::vector<std::string>& wipe_mode_names() const { return tables_.wipe_mode_names; }

    // --- Tracks ------------------------------------------------------------------
    // The tracks in display order; get_track is null outside 0..count-1.
    int get_track_count() const { return static_cast<int>(tracks_.size()); }
    static int get_default_track_count() { return 2; }
    // How many tracks a stored "track_count" gives: 1 to 8 and no more than
    // the driver's texture-coordinate sets.
    static int usable_track_count(int stored, int max_texture_coords);
    qel_ptr<qel_track> get_track(int index) const;
    qel_ptr<qel_track> get_active_track() const { return get_track(active_track_); }
    int get_active_track_index() const { return active_track_; }
    // 0 for a track that is not one of ours.
    int index_of_track(const qel_track* track) const;
    bool is_active_track(const qel_track* track) const;
    // The track becomes the active one; nothing for a track not in the list.
    void activate_track(qel_track* track);
    // Out of range (a negative index included) selects the last track.
    void set_active_track(unsigned index);
    // Swaps the track with its neighbour (later: the next; wrapping at the
    // ends). The active index stays where it is.
    void move_track(qel_track* track, bool later);
    // The track's blend program must be rebuilt before it next composites,
    // and the OSC output resends the patch. Nothing while the program shuts
    // down or for a null track.
    void track_changed(qel_track* track);

    // --- Crossfade pair ----------------------------------------------------------
    // Joins or leaves the pair: the pair holds the last two tracks that
    // joined; the second member leaving dissolves it.
    void toggle_crossfade(qel_track* track);
    // The other member of a full pair goes to 1 - v.
    void set_crossfade_partner_value(qel_track* track, float v);
    // The members, oldest first (at most two).
    const std::deque<qel_track*>& crossfade_pair() const { return crossfade_pair_; }

    // --- Layers, forwarded to a track ---------------------------------------------
    // Places a layer showing the clip on the track (-33: the active one) in
    // the slot (-33: the first free one); the track becomes active. Null
    // when there is no such track or no free slot; a slot from 8 up throws
    // std::out_of_range.
    qel_ptr<qel_layer> add_layer(qel_clip* clip, int track, int slot);
    // The active track deletes the layer, else the first track that holds it.
    bool remove_layer(qel_layer* layer);
    // 0 when either is null, else 1 when the track released the layer.
    int release_layer(qel_track* track, qel_layer* layer)
    {
        return track && layer && track->release_layer(layer) ? 1 : 0;
    }
    // The operations below act on the active track.
    void release_active_track_layer(qel_layer* layer);
    void swap_active_track_layers(int a, int b);
    bool delete_active_track_slot(int slot);
    void set_active_track_slot(int slot);
    int get_active_track_slot();
    qel_ptr<qel_layer> get_active_track_layer(int slot);
    int get_used_layer_count();
    int get_free_layer_count() { return qel_track::slot_count - get_used_layer_count(); }
    // Kept for the layer panels: the active track's set_active_slot.
    void select_layer(int slot) { set_active_track_slot(slot); }

    // --- Parameters, XML and addresses ------------------------------------------
    // prefix + "trackmanager" = active index / count, then every track under
    // prefix + "track/<n>/".
    void export_parameters(const std::string& prefix, std::map<std::string, float>& out);
    void save_active_track_layers(TiXmlElement* element);
    // A "Track" element from another machine: the track's settings
    // (load_xml), then its clips and layers as a patch load replaces them,
    // the clips' media opened only with open_media on.
    qel_track::layers_load load_active_track_xml(const TiXmlElement* element, bool open_media);
    // Every track's drop_fader_routes: before a set's tracks load, and for
    // a new set.
    void drop_fader_routes();
    // --- Patches -----------------------------------------------------------------
    // Writes n tracks into the patch, the active one first, then the ones
    // before it (wrapping), each as a "Track" element and a strip of the
    // thumbnail from the left. Nothing for n <= 0. GL current.
    void store_tracks_in_patch(qel_patch* patch, int n);
    // Loads the patch's "Track" elements onto the target and the tracks
    // before it (wrapping), as they were stored. Played, without keep
    // running, each track takes the fade-in mode and fades up over the
    // fade-in time, and the layers above the bottom one fade in; layers_only
    // (a restart putting back what the quit left) leaves the tracks' wipe
    // modes and faders as they stand and shows every layer at its stored
    // opacity at once. A patch with more tracks than there are loads the
    // first ones and reports the rest once. The patch becomes the set's
    // current one, loaded onto the target (its index goes with the report);
    // a failure is reported "track cannot load patch" and keeps what was
    // loaded.
    enum class patch_load { played, layers_only };
    void load_patch(qel_patch* patch, qel_track* target, patch_load how = patch_load::played);

    // The address of a control of a layer or of a layer's clip
    // ("/qel/track/<t>/layer/<l>/..."); empty when the parent is neither.
    std::string address_of(const qel_ptr<qel_widget>& parent, const qel_ptr<qel_widget>& control);
    // Parameter param of effect effect of the clip (both 0-based); null when
    // there is none.
    static qel_ptr<qel_widget> effect_parameter(qel_clip* clip, int effect, int param);

private:
    // The active track, or the "Null pointer" failure of an empty pointer.
    qel_track* active() const { return get_active_track().get(); }

    // Owned, in display order; the list never grows or shrinks after the
    // constructor.
    std::vector<std::unique_ptr<qel_track>> tracks_;
    qel_mode_tables tables_;
    int active_track_ = 0;
    std::deque<qel_track*> crossfade_pair_;
};
