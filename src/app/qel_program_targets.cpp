/*
 * Resolves the parts of a control address to the live mixer and show objects, reached through
 * global pointers that are read anew at each call. Nested lookups chain: the pointer from track()
 * goes into layer(), that layer into clip_of(), and the clip into the two effect lookups, each of
 * which casts its input to the type it needs. An absent object or a failed cast gives an empty
 * pointer, so a missing link ends the lookup as not found.
 */
#include "app/qel_program_targets.h"

#include "keystone/qel_keystone2.h"
#include "keystone/qel_keystone2element.h"
#include "keystone/qel_keystone2pivot.h"
#include "mixer/qel_clip.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_layermanager.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_patch.h"
#include "mixer/qel_render.h"
#include "mixer/qel_trackmanager.h"
#include "show/qel_editor.h"
#include "show/qel_preloadclip.h"
#include "show/qel_set.h"
#include "show/qel_show_globals.h"
#include "widgets/qel_widget.h"

namespace {
// Gives an empty pointer for null, and also when the qel_ptr constructor throws a C string, so
// that case ends as not found instead of reaching the caller as an exception.
template <class T>
qel_ptr<qel_widget> registered(T* w)
{
    if (!w)
        return {};
    try {
        return qel_ptr<qel_widget>(static_cast<qel_widget*>(w));
    } catch (const char*) {
        return {};  // not registered (no registry when it was made)
    }
}

class global_targets : public qel_no_address_targets {
public:
    widget_ptr editor() override { return registered(g_editor); }
    widget_ptr trackmanager() override { return registered(g_trackmanager); }
    widget_ptr layermanager() override { return registered(g_layermanager); }
    widget_ptr render() override { return registered(g_render); }
    widget_ptr set() override { return registered(g_set); }
    // "/qel/preload/<n>": the preload clip of place n (0-based here).
    widget_ptr preload_clip(int place) override
    {
        // The place is not range-checked here; the bank's clip() receives it as given, and a null
        // result becomes an empty pointer.
        qel_preloadclip* clip = g_editor ? g_editor->preloadbank().clip(place) : nullptr;
        return clip ? widget_ptr(qel_ptr<qel_clip>(clip)) : widget_ptr();
    }
    widget_ptr playlist() override { return g_editor ? registered(g_editor->playlist()) : widget_ptr(); }

    // Tracks and what stands on them, through the track manager.
    widget_ptr track(int index) override
    {
        if (!g_trackmanager)
            return {};
        // Index -1 stands for the track that is active at the moment of the call. With track 3
        // active, -1 asks for track 3; other values go on unchanged.
        return g_trackmanager->get_track(index == -1 ? g_trackmanager->get_active_track_index() : index);
    }
    widget_ptr layer(const widget_ptr& track, int slot) override
    {
        const qel_ptr<qel_track> t = qel_ptr<qel_track>::cast_from(track);
        if (!t)
            return {};
        // Slot -1 means the active layer, the same convention as for the track index in track().
        return slot == -1 ? t->get_active_layer() : t->get_layer(slot);
    }
    widget_ptr add_layer(int track_index, int slot) override
    {
        if (!g_trackmanager)
            return {};
        // The index and slot are passed on as given: -1 is not translated to the active track or
        // layer here.
        return g_trackmanager->add_layer(nullptr, track_index, slot);
    }
    widget_ptr clip_of(const widget_ptr& layer) override
    {
        const qel_ptr<qel_layer> l = qel_ptr<qel_layer>::cast_from(layer);
        return l ? widget_ptr(l->get_clip()) : widget_ptr();
    }
    widget_ptr clip_effect_selector(const widget_ptr& clip, int effect) override
    {
        const qel_ptr<qel_clip> c = qel_ptr<qel_clip>::cast_from(clip);
        return c ? c->get_control(effect) : widget_ptr();
    }
    widget_ptr clip_effect_parameter(const widget_ptr& clip, int effect, int param) override
    {
        const qel_ptr<qel_clip> c = qel_ptr<qel_clip>::cast_from(clip);
        return c ? c->get_effect_parameter(effect, param) : widget_ptr();
    }
    // "/qel/render/effect/<any>/param/<n>": the output has one final effect.
    widget_ptr render_effect_parameter(int param) override
    {
        // Only negative numbers are stopped here; the upper bound is left to get_effect_parameter.
        if (!g_render || param < 0)
            return {};
        return g_render->get_effect_parameter(param);
    }
    // "/qel/keystone/<kind>/<n>/pivot/col/<c>/row/<r>": the stage's n-th
    // element of the kind word, then the element's point at that column and
    // row.
    widget_ptr keystone_element(const std::string& kind, int n) override
    {
        if (!g_editor)
            return {};
        return g_editor->keystone().find_element(kind, n);
    }
    widget_ptr keystone_pivot(const widget_ptr& element, int col, int row) override
    {
        const qel_ptr<qel_keystone2element> e = qel_ptr<qel_keystone2element>::cast_from(element);
        if (!e || col < 0 || row < 0)
            return {};
        return e->pivot_at(col, row);
    }
    std::string address_below_tracks(const widget_ptr& parent, const widget_ptr& widget) override
    {
        return g_trackmanager ? g_trackmanager->address_of(parent, widget) : std::string();
    }
    widget_ptr patch(int index) override
    {
        // Valid indexes run from 0 to patch_count() - 1, so with four patches index 4 gives an
        // empty pointer.
        if (!g_set || index < 0 || index >= g_set->patch_count())
            return {};
        return registered(g_set->get_patch(index).raw());
    }
    int patch_index(const widget_ptr& widget) override
    {
        // The set and the widget are tested in the loop condition, so without either one the body
        // is not entered and the result is -1. The match is by object identity: the patch pointer
        // is converted to its qel_widget base first, so that both sides compare the same type. The
        // index found here is one that patch() accepts.
        for (int i = 0; g_set && widget && i < g_set->patch_count(); ++i)
            if (static_cast<qel_widget*>(g_set->get_patch(i).raw()) == widget.raw())
                return i;
        return -1;
    }
};

}

qel_address_targets& qel_program_address_targets()
{
    // Built at the first call and shared by every caller after that; it has no data members, so
    // nothing in it can go stale.
    static global_targets targets;
    return targets;
}
