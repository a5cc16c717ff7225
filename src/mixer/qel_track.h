// One track: eight layer slots composited into one picture. Main thread only.
//
// The least the layers need until the mixer pipeline is built: the fader
// value (the widget value), the slots with the release of a layer, the
// rebuild flag and the chained set. The track owns the layers in its slots
// and the released ones until it deletes them.
#pragma once
#include "mixer/qel_layermanager.h"
#include "widgets/qel_layerslider.h"
#include "widgets/qel_ptr.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <array>
#include <set>
#include <vector>

class qel_layer;

class qel_track : public qel_widget, public qel_slider_chain {
public:
    static constexpr int slot_count = qel_layermanager::get_layers_per_track();

    qel_track() = default;
    // Deletes the layers in the slots and the released ones.
    ~qel_track() override;
    int get_type() override { return qel_type_track; }
    // Deletes at most one released layer per frame.
    void draw() override;
    // Deletes the last released layer (all of them with all set).
    void maintain_layer_pool(bool all);

    // Puts the layer into the chained set (true) or takes it out.
    void set_chained(qel_layer* layer, bool chained);
    bool is_chained(qel_layer* layer) const { return chained_.count(layer) != 0; }
    // A fader of a chained layer moved: the fader with the same report id of
    // every other chained layer takes its value. Nothing for a layer outside
    // the chained set.
    void propagate_chained_value(qel_layerslider& slider, qel_layer* layer);
    void propagate_chained_value(qel_layerslider& from) override;

    // The slot takes the layer, which the track owns from now on; a layer
    // already there is deleted first. The caller gives the layer its clip,
    // track and slot. False for a slot outside 0..7.
    bool put_layer(int slot, qel_layer* layer);
    // The layer of a slot; null for an empty slot or one outside 0..7.
    qel_ptr<qel_layer> get_layer(int slot) const;
    // Its slot, -33 when it is on none.
    int index_of_layer(const qel_layer* layer) const;
    int get_active_slot() const { return active_slot_; }
    // Takes the layer off its slot; it is deleted in a later frame, so a
    // layer may release itself from inside its own handling. False when the
    // layer stands on no slot.
    bool release_layer(qel_layer* layer);

    // The wipe mode chosen in the track's "Mode" choice: an index into the
    // track manager's wipe_mode_names.
    int get_wipe_mode() const { return wipe_mode_; }
    // Blends the layers into the track's texture with the track's program.
    void composite() {}
    // The texture the last composite drew into; 0 before the first.
    unsigned get_texture() const { return texture_; }

    // The blend program must be rebuilt before the next composite.
    bool is_dirty() const { return dirty_; }
    void set_dirty(bool dirty) { dirty_ = dirty; }

private:
    bool dirty_ = true;
    int wipe_mode_ = 0;
    unsigned texture_ = 0;
    int active_slot_ = -33;
    std::array<qel_ptr<qel_layer>, slot_count> slots_;
    // Owned; waiting for their deletion.
    std::vector<qel_ptr<qel_layer>> release_list_;
    std::set<qel_layer*> chained_;
};
