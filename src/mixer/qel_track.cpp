/*
 * Keeps up to eight layers in numbered slots and holds the track's value, fader, wipe mode and
 * crossfade switch in step. Values from OSC, the fader or a file go through set_value, which moves
 * fader and value together and then lets the track manager move the crossfade partner. Edits to
 * the slots end in changed(), which tells the track manager. A layer leaves either at once through
 * delete_layer or by way of release_list_, which maintain_layer_pool empties one layer per call.
 * fragment_text writes the blend program from the occupied slots, so a slot's number is also the
 * number of its sampler and texture coordinate.
 */
#include "mixer/qel_track.h"

#include "core/qel_configstore.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "core/qel_number.h"
#include "core/qel_xml.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_render.h"
#include "mixer/qel_track_settings.h"
#include "mixer/qel_trackmanager.h"
#include "platform/qel_framebuffer.h"
#include "widgets/qel_control_links.h"
#include "widgets/qel_route.h"
#include "widgets/qel_value_hold.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <tinyxml.h>

namespace {
std::string lower(std::string s)
{
    // The parameter is unsigned char because std::tolower is not defined for the negative values a
    // plain char may hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

void replace_all(std::string& text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // word is not replaced again: "a" to "aa" turns "aba" into "aabaa". from must not be empty,
    // since an empty text is found at every position.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Sets a child control without telling the track: the receiver is detached
// for the change.
template <class Control, class Change>
void quietly(qel_track& track, Control& control, int report_id, Change&& change)
{
    // A report sent during the change finds no receiver, so on_child_changed does not run for it.
    // report_id must be the one the constructor gave this control, because the control is attached
    // again under that id.
    control.set_receiver(qel_ptr<qel_widget>(), 0);
    change();
    control.set_receiver(qel_ptr<qel_widget>(static_cast<qel_widget*>(&track)), report_id);
}
}

qel_track::qel_track()
{
    set_label("track: click to activate, drag to fade");
    set_bbox(0.0f, 0.0f, 1.0f, 1.0f);
    const qel_ptr<qel_widget> self(static_cast<qel_widget*>(this));
    if (g_trackmanager)
        wipe_names_ = g_trackmanager->wipe_mode_names();
    // Without names the choice gets neither a receiver nor a place among the children, so no
    // report_mode comes from it.
    if (!wipe_names_.empty()) {
        mode_choice_.set_elements(&wipe_names_);
        // At least four rows: 2 names give 4 rows, 10 names give 10.
        mode_choice_.set_row_count(std::max(static_cast<int>(wipe_names_.size()), 4));
        mode_choice_.set_receiver(self, report_mode);
        add_child("Mode", &mode_choice_);
    }
    // As narrow as it looks: the fader does not grow while touched.
    fader_.set_bbox(0.0f, 0.0f, 0.05f, 0.9f);
    fader_.expanded_rect = qel_rect(0.0f, 0.0f, 0.05f, 0.9f);
    // Set before the receiver is attached, so the starting value is not reported to a track still
    // being built.
    fader_.set_value(1.0f);
    fader_.set_receiver(self, report_fader);
    add_child("Fader", &fader_);
    crossfade_switch_.set_receiver(self, report_crossfade);
    add_child("Crossfade", &crossfade_switch_);
    set_value(1.0f);
}

qel_track::~qel_track()
{
    for (qel_ptr<qel_layer>& slot : slots_) {
        qel_layer* layer = slot.raw();
        // The slot is emptied before the layer goes, so nothing that looks through slots_ during
        // the deletion finds a layer half destroyed.
        slot = nullptr;
        delete_layer(layer);
    }
    while (!layer_pool_.empty()) {
        qel_layer* layer = layer_pool_.back().raw();
        layer_pool_.pop_back();
        delete_layer(layer);
    }
    // With true this deletes the released layers and returns before the step that would fill the
    // pool again.
    maintain_layer_pool(true);
    if (blank_texture_ && g_mediamanager)
        g_mediamanager->release_texture(blank_texture_);
    if (clear_texture_ && g_mediamanager)
        g_mediamanager->release_texture(clear_texture_);
}

// Every deletion of a layer here passes through this method, because chained_ holds plain pointers
// that propagate_chained_value follows. A layer left in that set would be used after its end. Null
// is accepted, so callers may pass what an empty slot holds.
void qel_track::delete_layer(qel_layer* layer)
{
    if (!layer)
        return;
    chained_.erase(layer);
    delete layer;
}

void qel_track::changed()
{
    if (g_trackmanager)
        g_trackmanager->track_changed(this);
}

// --- Value and crossfade ------------------------------------------------------------

void qel_track::set_value(float v)
{
    set_fader_and_value(v);
    // The partner is given the value read back after the change, not v, so it follows what this
    // track really holds.
    if (get_crossfade_switch() && g_trackmanager)
        g_trackmanager->set_crossfade_partner_value(this, get_value());
}

void qel_track::set_stored_value(float v)
{
    // Noted before the value is set, so the mark already stands when set_value reaches the
    // crossfade partner.
    qel_note_stored_value(this);
    set_value(v);
}

void qel_track::set_fader_and_value(float v)
{
    // The fader reports the change made here; that report is no change of
    // its own for the track to follow.
    const bool was_setting = setting_fader_;
    // The fader changes before the track's own value does. Going from 1.0 to 0.3, its report would
    // find 0.3 against 1.0 and call set_value, which would move the crossfade partner even when
    // the caller asked for this track alone.
    setting_fader_ = true;
    fader_.set_value(v);
    // Goes back to the earlier state and not simply to false, so a call nested in another leaves
    // the outer guard up.
    setting_fader_ = was_setting;
    qel_widget::set_value(v);
}

void qel_track::set_crossfade_switch(bool on)
{
    // Stored as 1 or 0, which get_crossfade_switch compares with 0.5.
    quietly(*this, crossfade_switch_, report_crossfade, [&] { crossfade_switch_.set_value(on ? 1.0f : 0.0f); });
}

void qel_track::set_wipe_mode_by_text(const std::string& text)
{
    quietly(*this, mode_choice_, report_mode, [&] { mode_choice_.set_selection_by_text(text); });
    // The detached choice sends no report, so the rebuild that on_child_changed would ask for is
    // asked for here.
    if (g_render)
        g_render->raise_needs_compile();
}

void qel_track::export_parameters(const std::string& prefix, std::map<std::string, float>& out)
{
    out[prefix] = get_value();
    for (int slot = 0; slot < slot_count; ++slot) {
        qel_layer* layer = slots_[slot].raw();
        if (!layer)
            continue;
        // Slots count from 1 in the exported names: with the prefix "/a/", the layer in slot 2
        // exports under "/a/layer/3/". The prefix has to bring its own closing slash.
        layer->export_parameters(prefix + "layer/" + std::to_string(slot + 1) + "/", out);
    }
}

// --- Widget operations ----------------------------------------------------------------

void qel_track::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    if (e.kind == qel_mouse_press && g_trackmanager)
        g_trackmanager->activate_track(this);
    if (e.kind == qel_mouse_release) {
        qel_widget* target = qel_other_drop_target(this);
        if (target && target->get_type() == qel_type_mapfacet)
            qel_link_to_facet(target, this);
    }
}

void qel_track::on_child_changed(const qel_value_event& e)
{
    const int kind = static_cast<int>(e.kind);
    switch (static_cast<int>(e.sender_id)) {
    case report_move_later:
    case report_move_earlier:
        // Only the release counts, so the press of the same click does not move the track as well.
        // The flag is true for report_move_later and false for report_move_earlier.
        if (kind == qel_mouse_release && g_trackmanager)
            g_trackmanager->move_track(this, static_cast<int>(e.sender_id) == report_move_later);
        break;
    case report_mode:
        if (kind == qel_mouse_release) {
            if (g_render)
                g_render->raise_needs_compile();
            changed();
        }
        break;
    case report_crossfade:
        if (kind == qel_mouse_release && g_trackmanager)
            g_trackmanager->toggle_crossfade(this);
        break;
    // A report that brings no new value is dropped: a fader at 0.4 over a stored 0.4 does nothing,
    // over a stored 1.0 it leads to set_value(0.4).
    case report_fader:
        // Whatever moved the fader (a press, a drag step, a double click, a
        // route, undo, an IO map, a load) the track and its crossfade
        // partner follow what it shows. The track's own changes of the fader
        // come back here too and stop at the guard.
        if (!setting_fader_ && fader_.get_value() != qel_widget::get_value())
            set_value(fader_.get_value());
        break;
    default:
        break;
    }
}

bool qel_track::handle_osc_message(const std::vector<qel_osc_argument>& args, const std::string& text)
{
    if (args.empty()) {
        set_value(0.0f);
        return true;
    }
    // A text that is not empty moves the argument that counts to index 1. A message with a text
    // and a single argument therefore has nothing to read and is refused below.
    const size_t index = text.empty() ? 0 : 1;
    if (index >= args.size())
        return false;
    const qel_osc_argument& a = args[index];
    if (a.type == 'f' || a.type == 'i')
        return qel_widget::handle_osc_message(args, text);
    if (a.type == 's' && lower(a.s) == "preview") {
        // The track is composited and its preview redrawn first, so the answer does not show an
        // earlier picture.
        update_preview();
        float s = 1.0f, t = 1.0f;
        render_texcoord_scale(s, t);
        send_preview(args, text, s, t, 80);
        return true;
    }
    return false;
}

void qel_track::save_xml(TiXmlElement* parent)
{
    if (!parent)
        return;
    TiXmlElement track("Track");
    TiXmlElement modes("Layermodes");
    mode_choice_.save_xml(&modes);
    // TinyXML inserts a copy of the element, so each child must be complete before it is handed
    // over; later changes to the local one would not be saved.
    track.InsertEndChild(modes);
    TiXmlElement crossfade("Crossfade");
    crossfade_switch_.save_xml(&crossfade);
    track.InsertEndChild(crossfade);
    writeDoubleAttribute(&track, "Value", value);
    qel_widget::save_xml(&track);
    // Only a fader with routes adds its element, so a track without any is
    // written as it always was.
    TiXmlElement fader("Fader");
    // The base class version is named so that the fader's element holds just the widget part,
    // which load_xml reads back through the same base class.
    fader_.qel_widget::save_xml(&fader);
    // Relies on the save above having put its element first inside "Fader"; the routes stand one
    // level further down.
    if (fader.FirstChildElement()->FirstChildElement("Route"))
        track.InsertEndChild(fader);
    parent->InsertEndChild(track);
}

void qel_track::load_xml(const TiXmlElement* element, int generation)
{
    if (!element)
        return;
    // The set loader rebuilds the wipe program after a whole set; loading
    // the pieces tells nobody, so the crossfade pair stays as it is.
    if (const TiXmlElement* modes = element->FirstChildElement("Layermodes"))
        quietly(*this, mode_choice_, report_mode,
                [&] { mode_choice_.load_xml(modes->FirstChildElement(), generation); });
    if (const TiXmlElement* crossfade = element->FirstChildElement("Crossfade"))
        quietly(*this, crossfade_switch_, report_crossfade,
                [&] { crossfade_switch_.load_xml(crossfade->FirstChildElement(), generation); });
    double v = 0.0;
    // A missing "Value", or one for which qel_finite_float gives nothing, leaves the track at the
    // value it has.
    if (!qel_starting_up && readDoubleAttribute(element, "Value", &v))
        if (const std::optional<float> value = qel_finite_float(v))
            set_stored_value(*value);
    // The fader's box is the track's layout, not the file's.
    if (const TiXmlElement* fader = element->FirstChildElement("Fader"))
        if (const TiXmlElement* inner = fader->FirstChildElement("InnerWidget")) {
            const float x1 = fader_.bboxx1, y1 = fader_.bboxy1, x2 = fader_.bboxx2, y2 = fader_.bboxy2;
            fader_.qel_widget::load_xml(inner, generation);
            fader_.set_bbox(x1, y1, x2, y2);
        }
}

void qel_track::drop_fader_routes()
{
    // Gathered first: removing a route edits the lists being read.
    std::vector<qel_ptr<qel_route>> dropped;
    // The name at the other end decides: tracks name their faders in set_address, so a route
    // between two faders is gathered here. An outgoing route without a target is gathered too.
    for (size_t i = 0; i < fader_.outgoing_route_count(); ++i)
        if (const qel_ptr<qel_route> r = fader_.get_outgoing_route(static_cast<unsigned>(i)))
            if (!r->get_target() || r->get_target()->has_name())
                dropped.push_back(r);
    for (size_t i = 0; i < fader_.incoming_route_count(); ++i)
        if (const qel_ptr<qel_route> r = fader_.get_incoming_route(static_cast<unsigned>(i)))
            if (r->get_source() && r->get_source()->has_name())
                dropped.push_back(r);
    // Each pointer is tested again at its turn, so a route that has already gone along with an
    // earlier one is skipped.
    for (const qel_ptr<qel_route>& r : dropped)
        if (r)
            r->remove();
}

void qel_track::set_address(const std::string& address)
{
    set_name(address);
    fader_.set_name(address + "/" + fader_.get_label());
}

// --- Layers ----------------------------------------------------------------------------

qel_ptr<qel_layer> qel_track::get_layer(int slot) const
{
    // This also serves get_active_layer when no slot is active: -33 is below 0 and gives null.
    if (slot < 0 || slot >= slot_count)
        return {};
    return slots_[slot];
}

int qel_track::index_of_layer(const qel_layer* layer) const
{
    // The test for null matters: without it a null layer would match the first empty slot. Callers
    // take any result below 0 as "on no slot".
    for (int i = 0; i < slot_count; ++i)
        if (layer && slots_[i].raw() == layer)
            return i;
    return -33;
}

int qel_track::used_slot_count() const
{
    return static_cast<int>(std::count_if(slots_.begin(), slots_.end(), [](const auto& s) { return !s.is_null(); }));
}

void qel_track::set_active_slot(int slot)
{
    qel_layer* layer = get_layer(slot).raw();
    if (!layer) {
        active_slot_ = -33;
        return;
    }
    // Stored before the layer is told, so code run by on_activated that asks for the active layer
    // gets this one.
    active_slot_ = slot;
    layer->on_activated();
    layer->raise_clip();
}

qel_ptr<qel_layer> qel_track::add_layer(qel_clip* clip, int slot)
{
    if (slot == -33) {
        const auto free = std::find_if(slots_.begin(), slots_.end(), [](const auto& s) { return s.is_null(); });
        if (free == slots_.end())
            return {};
        slot = static_cast<int>(free - slots_.begin());
    } else {
        // Any other negative slot becomes 0, so -5 replaces the layer at the bottom. The range is
        // checked before anything is deleted.
        slot = std::max(slot, 0);
        if (slot >= slot_count)
            throw std::out_of_range("vector::_M_range_check");
        if (slots_[slot])
            delete_layer_in_slot(slot);
    }
    qel_layer* layer = take_pooled_layer();
    // The layer enters its slot before it is set up, so index_of_layer already finds it while it
    // takes its track and clip.
    slots_[slot] = qel_ptr<qel_layer>(layer);
    layer->set_track(this);
    layer->set_clip(clip);
    layer->set_position_in_stack(slot);
    changed();
    set_active_slot(slot);
    return slots_[slot];
}

bool qel_track::put_layer(int slot, qel_layer* layer)
{
    if (slot < 0 || slot >= slot_count)
        return false;
    if (qel_layer* old = slots_[slot].raw()) {
        slots_[slot] = nullptr;
        delete_layer(old);
    }
    // active_slot_ is left alone: a layer put into the active slot is the active one from here on,
    // but its on_activated is not called.
    slots_[slot] = qel_ptr<qel_layer>(layer);
    changed();
    return true;
}

bool qel_track::release_layer(qel_layer* layer)
{
    const int slot = index_of_layer(layer);
    if (slot < 0)
        return false;
    // Read before the slot is emptied, because set_active_slot below may change active_slot_.
    const bool was_active = slot == active_slot_;
    // The list takes the layer before the slot lets go of it, so the track keeps hold of it until
    // maintain_layer_pool deletes it.
    release_list_.push_back(slots_[slot]);
    slots_[slot] = nullptr;
    // The layer panel shows the active layer: a released one hands that on
    // to its nearest neighbour (below first), so the panel does not go
    // empty while the track still has layers. Another layer that was active
    // stays so.
    if (was_active)
        set_active_slot(nearest_occupied_slot(slot));
    changed();
    return true;
}

int qel_track::nearest_occupied_slot(int slot) const
{
    // Searches outwards one step at a time. From slot 4 with layers in 2 and 6, distance 1 finds 3
    // and 5 empty, and distance 2 finds 2 before 6 is looked at. Distances up to 7 reach from one
    // end of the slots to the other.
    for (int d = 1; d < slot_count; ++d) {
        if (slot - d >= 0 && slots_[slot - d])
            return slot - d;
        if (slot + d < slot_count && slots_[slot + d])
            return slot + d;
    }
    return -33;
}

void qel_track::release_all_layers()
{
    // No layer is made active on the way.
    active_slot_ = -33;
    // With no active slot, release_layer finds was_active false each time and activates no
    // neighbour. The layers only move to release_list_; a full track needs eight calls of
    // maintain_layer_pool(false) before the last one is deleted.
    for (int slot = 0; slot < slot_count; ++slot)
        if (qel_layer* layer = slots_[slot].raw())
            release_layer(layer);
}

bool qel_track::delete_layer_in_slot(int slot)
{
    if (slot < 0)
        return false;
    if (slot < slot_count) {
        qel_layer* layer = slots_[slot].raw();
        // Unlike release_layer, this does not hand the active state to a neighbour. If the slot
        // was the active one, get_active_layer gives null until a layer enters it or another slot
        // is made active.
        slots_[slot] = nullptr;
        delete_layer(layer);
    }
    changed();
    return true;
}

bool qel_track::remove_layer(qel_layer* layer)
{
    const int slot = index_of_layer(layer);
    return slot >= 0 && delete_layer_in_slot(slot);
}

void qel_track::swap_layers(int a, int b)
{
    if (a == b || a < 0 || b < 0 || a >= slot_count || b >= slot_count)
        return;
    std::swap(slots_[a], slots_[b]);
    // Layers are told their slot by number, so both have to be told again after the exchange.
    renumber_layers();
    changed();
}

void qel_track::renumber_layers()
{
    for (int slot = 0; slot < slot_count; ++slot)
        if (qel_layer* layer = slots_[slot].raw())
            layer->set_position_in_stack(slot);
}

void qel_track::draw_active_layer()
{
    if (qel_layer* layer = get_active_layer().raw())
        layer->draw();
}

void qel_track::save_layers(TiXmlElement* element)
{
    for (const qel_ptr<qel_layer>& slot : slots_)
        if (qel_layer* layer = slot.raw())
            layer->save_xml(element);
}

// --- Layer pool ------------------------------------------------------------------------

qel_layer* qel_track::take_pooled_layer()
{
    if (layer_pool_.empty())
        return new qel_layer();
    // Taking the pointer out of the pool does not delete the layer; whoever called now has to put
    // it into a slot or delete it.
    qel_layer* layer = layer_pool_.back().raw();
    layer_pool_.pop_back();
    return layer;
}

void qel_track::maintain_layer_pool(bool all)
{
    while (!release_list_.empty()) {
        qel_layer* layer = release_list_.back().raw();
        release_list_.pop_back();
        delete_layer(layer);
        // One deletion per call spreads the cost over frames: three released layers take three
        // calls.
        if (!all)
            break;
    }
    if (all)
        return;
    int target = 0;
    {
        qel_configref config;
        target = config->get_int(qel_track_settings::pool_path, qel_track_settings::pool_size_key,
                                 qel_track_settings::pool_size_default);
    }
    // Building a layer takes a while: never while the user drags something.
    const bool dragging = g_widgetreg && (g_widgetreg->grabbed || g_widgetreg->drop_target);
    // The size is compared as a signed number, so a negative setting keeps the pool from growing
    // instead of turning into a huge target. With a target of 3 and one pooled layer, the pool is
    // full after two frames that meet the other conditions.
    if (static_cast<int>(layer_pool_.size()) < target &&
        qel_frame_count % qel_track_settings::pool_fill_period_frames == 0 && !dragging)
        layer_pool_.emplace_back(new qel_layer());
}

// --- Chained layers ----------------------------------------------------------------------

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
    // The slider's owner is looked up in the chained set itself, so a slider of a layer outside
    // the set ends here without effect.
    for (qel_layer* layer : chained_) {
        if (static_cast<qel_widget*>(layer) == owner) {
            propagate_chained_value(from, layer);
            // Leaves the loop at once, since the call above may have changed chained_ and with it
            // the place this loop stands at.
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
    // With layers A, B and C chained and a slider of B at 0.3, the sliders with the same report id
    // in A and C are set to 0.3. A layer that has no slider with that id is passed over.
    for (qel_layer* other : others) {
        if (other == layer)
            continue;
        // A chained slider whose value stands (read from the file being
        // loaded, held by a route, or feeding the route writing this one)
        // keeps it.
        if (qel_slider_ext* s = other->slider_by_report_id(report_id))
            if (!qel_value_stands(s))
                s->set_value(value);
    }
}

// --- Blend program text -----------------------------------------------------------------

std::string qel_track::fragment_text() const
{
    // Gives the reference below something to refer to when there is no track manager.
    static const std::vector<std::string> no_modes;
    const std::vector<std::string>& modes = g_trackmanager ? g_trackmanager->layer_mode_code() : no_modes;
    std::string text = "\n";
    // Only occupied slots declare their sampler and opacity, so the text depends on which slots
    // are filled and must be written again when that changes.
    for (int i = 0; i < slot_count; ++i)
        if (slots_[i]) {
            const std::string n = std::to_string(i);
            text += "uniform sampler2D L" + n + ";\n" + "uniform float opacityL" + n + ";\n";
        }
    text += "void main()\n";
    text += "{\n";
    // Blending starts from opaque black; the statements then run from slot 0 upwards, each working
    // on what the lower layers left in c.
    text += "\tvec4 c = vec4(0.0,0.0,0.0,1.0);\n";
    for (int i = 0; i < slot_count; ++i) {
        qel_layer* layer = slots_[i].raw();
        // Without any layer mode a layer adds nothing to the picture.
        if (!layer || modes.empty())
            continue;
        const unsigned mode = static_cast<unsigned>(layer->get_blend_mode());
        // A mode beyond the list falls back to the last one: with 5 modes, mode 7 uses entry 4. A
        // negative mode becomes a very large unsigned number and ends there too.
        std::string statement = modes[std::min<size_t>(mode, modes.size() - 1)];
        const std::string n = std::to_string(i);
        // For slot 3 a mode text of "BUFCOL=LAYCOL*OPACITY;" becomes
        // "c=texture2D(L3,gl_TexCoord[3].xy)*opacityL3;". None of the inserted texts contains a
        // word that a later replacement looks for.
        replace_all(statement, "BUFCOL", "c");
        replace_all(statement, "LAYCOL", "texture2D(L" + n + ",gl_TexCoord[" + n + "].xy)");
        replace_all(statement, "OPACITY", "opacityL" + n);
        text += "\t" + statement + "\n";
    }
    text += "\tgl_FragColor = c;\n";
    text += "}\n";
    text += "\n";
    return text;
}

const std::string& qel_track::vertex_text()
{
    // Built on the first call and shared from then on; it covers all eight slots, empty ones
    // included, so it does not depend on a track's layers.
    static const std::string text = [] {
        std::string t = "void main(void){\n";
        t += "gl_Position= gl_ModelViewProjectionMatrix * gl_Vertex;\n";
        t += "gl_FrontColor = gl_Color;\n";
        for (int k = 0; k < slot_count; ++k) {
            const std::string n = std::to_string(k);
            // Texture unit k carries the coordinates of slot k, the same numbering that
            // fragment_text uses to read them.
            t += "gl_TexCoord[" + n + "] = gl_TextureMatrix[" + n + "] * gl_MultiTexCoord" + n + ";\n";
        }
        t += "} //vertexshader end\n";
        return t;
    }();
    return text;
}

void qel_track::render_texcoord_scale(float& s, float& t)
{
    int w = 0, h = 0;
    qel_mixer_render_size(w, h);
    // A render size of 1280 x 720 in a 2048 x 1024 texture gives s = 0.625 and t = 0.703125. Both
    // sides are made float first, as a whole-number division would give 0.
    s = static_cast<float>(w) / static_cast<float>(qel_next_power_of_two(static_cast<unsigned>(w)));
    t = static_cast<float>(h) / static_cast<float>(qel_next_power_of_two(static_cast<unsigned>(h)));
}
