/*
 * Turns clicks, drops and remote values for the slot stack into calls on the track manager. The
 * constructor gives each preview button a report id; on_child_changed maps that id back to a slot,
 * selects it, then deletes or swaps according to the widget the button was dropped on. set_value
 * selects by number instead. Snapshots go out through the room hooks, and a request that finds no
 * track manager or hook is dropped.
 */
#include "mixer/qel_layermanager.h"

#include "core/qel_number.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_mixer_text.h"
#include "mixer/qel_layerpreviewbutton.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_trackmanager.h"
#include "widgets/qel_control_links.h"
#include "widgets/qel_widgetreg.h"
#include "widgets/qel_widget_globals.h"

#include <cmath>

qel_layermanager::qel_layermanager()
{
    set_label("Layermanager");
    const qel_ptr<qel_widget> self(this);
    for (int slot = 0; slot < get_layers_per_track(); ++slot) {
        preview_buttons_.push_back(std::make_unique<qel_layerpreviewbutton>());
        // Slots 0 to 7 report ids 3 to 10, clear of the snapshot button's 0.
        preview_buttons_.back()->set_receiver(self, report_first_preview + slot);
        preview_buttons_.back()->set_label("Layer Preview Button");
    }
    snapshot_button_.set_text(qel_mixer_translated("Make Snapshot:"));
    snapshot_button_.set_receiver(self, report_snapshot);
    snapshot_button_.set_bboxx2(7.0f);
    // Built once: tracks added later do not reach the list.
    const int tracks = g_trackmanager ? g_trackmanager->get_track_count() : 0;
    const std::string track_word = qel_mixer_translated("Track");
    for (int k = 0; k < tracks; ++k)
        track_count_entries_.push_back(std::to_string(k + 1) + " " + track_word + (k > 0 ? "s" : ""));
    track_count_choice_.set_bboxx2(5.0f);
    track_count_choice_.set_elements(&track_count_entries_);
    track_count_choice_.set_row_count(static_cast<int>(track_count_entries_.size()));
}

qel_layermanager::~qel_layermanager()
{
    // Deletes the buttons from the last slot to the first, before the remaining members and the
    // base widget go.
    while (!preview_buttons_.empty())
        preview_buttons_.pop_back();
}

int qel_layermanager::slot_of_preview(const qel_widget* w) const
{
    for (size_t i = 0; i < preview_buttons_.size(); ++i)
        if (w == static_cast<const qel_widget*>(preview_buttons_[i].get()))
            return static_cast<int>(i);
    return -1;
}

void qel_layermanager::set_value(float x)
{
    qel_widget::set_value(x);
    // A whole number from 1 up names a slot (an OSC message without an
    // argument sends 1.0: slot 0); a fraction picks one of the eight. A
    // number past the last slot names none (it may be any size, from OSC);
    // one that is no number names nothing.
    if (!std::isfinite(x))
        return;
    // With eight slots, 3.0 gives slot 2 and a stored 0.5 gives slot 4. 20.0 is clamped to 9 and
    // gives 8, one past the last slot. The fraction is read back through get_value(), so the base
    // call above must come first.
    const int slot = x >= 1.0f ? *qel_clamped_int(x, 1, get_layers_per_track() + 1) - 1
                               : static_cast<int>(std::trunc(get_value() * get_layers_per_track()));
    if (g_trackmanager)
        g_trackmanager->select_layer(slot);
}

void qel_layermanager::on_child_changed(const qel_value_event& e)
{
    if (static_cast<int>(e.kind) != qel_mouse_release || !g_trackmanager)
        return;
    const int sender = static_cast<int>(e.sender_id);
    if (sender == report_snapshot) {
        // The first entry of the choice, index 0, stands for one track.
        if (const auto& create = qel_mixer_room_hooks().create_patch)
            create(track_count_choice_.get_selection() + 1);
        return;
    }
    // Id 5 gives slot 2; ids 1 and 2 come out negative and are dropped.
    const int slot = sender - report_first_preview;
    if (slot < 0 || slot >= get_layers_per_track())
        return;
    // Runs before the drop is looked at, so a drag also selects the slot it started from.
    g_trackmanager->select_layer(slot);
    const qel_widget* self = preview_buttons_[static_cast<size_t>(slot)].get();
    qel_widget* target = g_widgetreg ? g_widgetreg->drop_target.raw() : nullptr;
    if (!target || target == self)
        return;  // a plain click only selects
    switch (target->get_type()) {
    case qel_type_linksunten:
        g_trackmanager->delete_active_track_slot(slot);
        break;
    case qel_type_layerpreviewbutton: {
        const int other = slot_of_preview(target);
        if (other >= 0)
            g_trackmanager->swap_active_track_layers(slot, other);
        break;
    }
    default:
        break;
    }
}

void qel_layermanager::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    if (e.kind != qel_mouse_release)
        return;
    qel_widget* target = qel_other_drop_target(this);
    if (!target || (target->get_type() != qel_type_patch && target->get_type() != qel_type_set))
        return;
    if (const auto& create = qel_mixer_room_hooks().create_patch_from_drop)
        create();
}
