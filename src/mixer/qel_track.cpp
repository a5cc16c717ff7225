#include "mixer/qel_track.h"

#include "mixer/qel_layer.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_trackmanager.h"

namespace {
void mark_changed(qel_track* track)
{
    if (g_trackmanager)
        g_trackmanager->track_changed(track);
}
}

qel_track::~qel_track()
{
    for (qel_ptr<qel_layer>& slot : slots_) {
        qel_layer* layer = slot.raw();
        slot = nullptr;
        delete layer;
    }
    maintain_layer_pool(true);
}

void qel_track::draw()
{
    maintain_layer_pool(false);
    draw_panel_box();
}

void qel_track::maintain_layer_pool(bool all)
{
    while (!release_list_.empty()) {
        qel_layer* layer = release_list_.back().raw();
        release_list_.pop_back();
        delete layer;
        if (!all)
            return;
    }
}

void qel_track::set_chained(qel_layer* layer, bool chained)
{
    if (chained)
        chained_.insert(layer);
    else
        chained_.erase(layer);
}

void qel_track::propagate_chained_value(qel_layerslider& from)
{
    const qel_widget* owner = from.get_layer().raw();
    for (qel_layer* layer : chained_) {
        if (static_cast<qel_widget*>(layer) == owner) {
            propagate_chained_value(from, layer);
            return;
        }
    }
}

void qel_track::propagate_chained_value(qel_layerslider& slider, qel_layer* layer)
{
    if (!is_chained(layer))
        return;
    const int report_id = slider.get_report_id();
    const float value = slider.qel_widget::get_value();
    // A copy: each layer that takes the value re-states its own membership.
    const std::set<qel_layer*> others = chained_;
    for (qel_layer* other : others) {
        if (other == layer)
            continue;
        if (qel_slider_ext* s = other->slider_by_report_id(report_id))
            s->set_value(value);
    }
}

bool qel_track::put_layer(int slot, qel_layer* layer)
{
    if (slot < 0 || slot >= slot_count)
        return false;
    if (qel_layer* old = slots_[slot].raw()) {
        slots_[slot] = nullptr;
        delete old;
    }
    slots_[slot] = qel_ptr<qel_layer>(layer);
    mark_changed(this);
    return true;
}

qel_ptr<qel_layer> qel_track::get_layer(int slot) const
{
    if (slot < 0 || slot >= slot_count)
        return {};
    return slots_[slot];
}

int qel_track::index_of_layer(const qel_layer* layer) const
{
    for (int i = 0; i < slot_count; ++i)
        if (layer && slots_[i].raw() == layer)
            return i;
    return -33;
}

bool qel_track::release_layer(qel_layer* layer)
{
    const int slot = index_of_layer(layer);
    if (slot < 0)
        return false;
    release_list_.push_back(slots_[slot]);
    slots_[slot] = nullptr;
    active_slot_ = -33;
    mark_changed(this);
    return true;
}
