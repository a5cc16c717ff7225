// The one layer manager ("/qel/layermanager"): the layer stack of the active
// track as eight slot previews, bottom to top, each showing its layer's clip
// as the layer places it. Beside the stack it shows the active layer's panel
// or, without an active layer, the snapshot controls. Clicking a preview
// selects its layer, dropping it on another swaps the two, dropping it on
// the bottom-left panel deletes it; the panel dragged onto the set or a
// patch snapshots tracks into a patch.
//
// A top-level widget (the first one drawn); main thread only. Start-up
// creates it after the track manager; the registry deletes it at shutdown.
// Selection, slots and layers are the active track's, not held here.
#pragma once
#include "widgets/qel_choice2.h"
#include "widgets/qel_ptr.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <memory>
#include <string>
#include <vector>

class qel_layerpreviewbutton;

class qel_layermanager : public qel_widget {
public:
    // Report ids: 0 the snapshot button; slot i's preview reports i + 3.
    static constexpr int report_snapshot = 0;
    static constexpr int report_first_preview = 3;

    // Reads the track manager's tracks once for the snapshot choice.
    qel_layermanager();
    ~qel_layermanager() override;
    int get_type() override { return qel_type_layermanager; }
    // Background, the eight slots and the active layer's panel or the
    // snapshot controls. Without an active track it stops after the first
    // bracket with the "Null pointer" failure, matrix and depth restored.
    void draw() override;
    // A release of the panel itself over the set or a patch makes a patch.
    void handle_mouse_event(const qel_mouse_event& e) override;
    void on_child_changed(const qel_value_event& e) override;
    // From 1 up a 1-based slot number, below 1 a fraction of the eight
    // slots; the active track selects that slot (a slot without a layer
    // leaves none selected).
    void set_value(float v) override;

    // The slots of every track.
    static constexpr int get_layers_per_track() { return 8; }
    // "Make Snapshot:" and the track-count choice, at the current place.
    void draw_snapshot_controls();

    qel_layerpreviewbutton& preview_button(int slot) { return *preview_buttons_[static_cast<size_t>(slot)]; }
    qel_choice2& track_count_choice() { return track_count_choice_; }
    const std::vector<std::string>& track_count_entries() const { return track_count_entries_; }
    qel_textbutton& snapshot_button() { return snapshot_button_; }

private:
    // The slot of a preview button of ours, -1 for any other widget.
    int slot_of_preview(const qel_widget* w) const;
    // One slot's bracket, preview and Chain toggle.
    void draw_slot(int slot, float step);

    std::vector<std::unique_ptr<qel_layerpreviewbutton>> preview_buttons_;
    qel_choice2 track_count_choice_;
    std::vector<std::string> track_count_entries_;
    qel_textbutton snapshot_button_;
};
