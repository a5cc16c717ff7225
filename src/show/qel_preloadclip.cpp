#include "show/qel_preloadclip.h"

#include "core/qel_globals.h"
#include "core/qel_messagebox.h"
#include "core/qel_modifier_keys.h"
#include "media/qel_cached_media.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_layermanager.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_track.h"
#include "mixer/qel_trackmanager.h"
#include "show/qel_editor.h"
#include "show/qel_show_globals.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <tinyxml.h>
#include <wx/defs.h>
#include <wx/intl.h>

#include <cstdio>
#include <filesystem>

namespace {
std::vector<std::string>& track_list()
{
    static std::vector<std::string> entries;
    return entries;
}
std::vector<std::string>& layer_list()
{
    static std::vector<std::string> entries;
    return entries;
}

std::string tr(const char* text)
{
    return wxGetTranslation(text).utf8_string();
}

// The first preload clip fills both lists; later ones share them.
void fill_entries_once()
{
    std::vector<std::string>& tracks = track_list();
    std::vector<std::string>& layers = layer_list();
    if (!tracks.empty() || !layers.empty())
        return;
    tracks.push_back(tr("Active Track"));
    const int count = g_trackmanager ? g_trackmanager->get_track_count() : 0;
    for (int i = 1; i <= count; ++i)
        tracks.push_back(tr("Track ") + std::to_string(i));
    layers.push_back(tr("First Free"));
    for (int i = 1; i <= qel_layermanager::get_layers_per_track(); ++i)
        layers.push_back(tr("Layer ") + std::to_string(i));
}

int int_attribute(const TiXmlElement* element, const char* name)
{
    int value = 0;
    if (element->QueryIntAttribute(name, &value) != TIXML_SUCCESS)
        return 0;
    return value;
}
}  // namespace

const std::vector<std::string>& qel_preloadclip::track_entries()
{
    return track_list();
}

const std::vector<std::string>& qel_preloadclip::layer_entries()
{
    return layer_list();
}

void qel_preloadclip::forget_entries()
{
    track_list().clear();
    layer_list().clear();
}

qel_preloadclip::qel_preloadclip(unsigned place_number) : place_number_(place_number)
{
    fill_entries_once();
    const qel_ptr<qel_widget> self(this);
    delete_media_button_.set_receiver(self, id_delete_media);
    // It draws only a cross: the status line names it.
    delete_media_button_.set_label("Clear this preload place");

    char number[16];
    std::snprintf(number, sizeof number, "%u", place_number);
    number_text_ = number;
    heading_text_ = "Preload " + number_text_;

    // Named so that OSC, IO mappings and routes reach each button by its
    // address, "/qel/preload/3/Trigger" and the like.
    struct named {
        qel_button* button;
        const char* label;
        int id;
    };
    for (const named& b : {named{&add_button_, "Add", id_add}, named{&once_button_, "Once", id_once},
                           named{&trigger_button_, "Trigger", id_trigger},
                           named{&flipflop_button_, "Flipflop", id_flipflop}}) {
        add_child(b.label, b.button);
        b.button->set_receiver(self, b.id);
        b.button->set_name("/qel/preload/" + number_text_ + "/" + b.label);
    }
    // The cross has an address too, so that dropped onto a controller map's
    // key it is mapped there; its label stays what the status line says.
    delete_media_button_.set_name("/qel/preload/" + number_text_ + "/Clear");
    flipflop_button_.set_running(false);
    flipflop_button_.set_fixed_play_symbol(false);

    heading_.set_text(heading_text_);

    layer_placement_.set_label(tr("Place this Preload on Layer .."));
    layer_placement_.set_elements(&layer_list());
    layer_placement_.set_row_count(3);
    layer_placement_.set_bboxx2(7.0f);
    layer_placement_.set_selection(0);
    track_placement_.set_label(tr("Place this Preload on Track .."));
    track_placement_.set_elements(&track_list());
    track_placement_.set_row_count(3);
    track_placement_.set_bboxx2(6.0f);
    track_placement_.set_selection(0);

    template_layer_.set_clip(this);
    update_tooltip();
}

qel_preloadclip::~qel_preloadclip()
{
    once_watches_.clear();
    // The template layer leaves this clip before the clip goes.
    template_layer_.set_clip(nullptr);
}

void qel_preloadclip::update_tooltip()
{
    set_label(tr("Preload Clip: Click to Open Settings"));
}

// --- Starting and stopping -----------------------------------------------------------

qel_track* qel_preloadclip::placement_track()
{
    if (!g_trackmanager)
        return nullptr;
    const int selection = track_placement_.get_selection();
    return selection <= 0 ? g_trackmanager->get_active_track().raw() : g_trackmanager->get_track(selection - 1).raw();
}

qel_ptr<qel_layer> qel_preloadclip::place_clip(qel_clip* copy)
{
    const int track_selection = track_placement_.get_selection();
    const int layer_selection = layer_placement_.get_selection();
    const int track = track_selection > 0 ? track_selection - 1 : -33;
    const int slot = layer_selection > 0 ? layer_selection - 1 : -33;
    qel_ptr<qel_layer> layer;
    try {
        layer = g_trackmanager->add_layer(copy, track, slot);
    } catch (const std::out_of_range&) {
        layer = nullptr;
    }
    if (!layer && g_editor)
        g_editor->retire_clip(qel_ptr<qel_clip>(copy));
    return layer;
}

qel_ptr<qel_layer> qel_preloadclip::start(int kind)
{
    if (!media_ || !g_trackmanager || !g_editor)
        return nullptr;
    // The track the copy is to go on must have room, not merely the active
    // one.
    qel_track* target = placement_track();
    if (!target || target->used_slot_count() >= qel_track::slot_count)
        return nullptr;
    qel_ptr<qel_clip> copy = g_editor->clone_clip(qel_ptr<qel_clip>(this));
    qel_ptr<qel_layer> layer = place_clip(copy.raw());
    if (kind == start_trigger) {
        trigger_layer_ = layer;
        trigger_track_ = g_trackmanager->get_active_track();
    } else if (kind == start_flipflop) {
        flipflop_layer_ = layer;
        flipflop_track_ = g_trackmanager->get_active_track();
    }
    if (!layer)
        return nullptr;
    layer->copy_parameters_from(template_layer_);
    layer->set_preload(this);
    if (layer->get_position_in_stack() > 0)
        layer->fade_in(-33);
    return layer;
}

void qel_preloadclip::stop(int kind)
{
    if (!g_trackmanager)
        return;
    if (kind == start_trigger)
        g_trackmanager->release_layer(trigger_track_.raw(), trigger_layer_.raw());
    else if (kind == start_flipflop)
        g_trackmanager->release_layer(flipflop_track_.raw(), flipflop_layer_.raw());
}

qel_ptr<qel_layer> qel_preloadclip::trigger()
{
    on_child_changed({static_cast<float>(id_trigger), 0.0f, 0.0f, 0.0f});
    return trigger_layer_;
}

void qel_preloadclip::start_on_layer(qel_layer* layer)
{
    if (!media_)
        return;
    if (!layer) {
        start(start_add);
        return;
    }
    if (g_editor)
        layer->set_clip(g_editor->clone_clip(qel_ptr<qel_clip>(this)).raw());
}

qel_preloadclip::once_watch::once_watch(qel_layer* layer, qel_track* track)
    : layer_(layer ? qel_ptr<qel_layer>(layer) : qel_ptr<qel_layer>()),
      track_(track ? qel_ptr<qel_track>(track) : qel_ptr<qel_track>())
{
}

void qel_preloadclip::once_watch::on_child_changed(const qel_value_event& e)
{
    if (static_cast<int>(e.sender_id) != id_once_ended || done_)
        return;
    done_ = true;
    if (g_trackmanager)
        g_trackmanager->release_layer(track_.raw(), layer_.raw());
}

void qel_preloadclip::arm_once_end(qel_layer* layer)
{
    // Watches whose layer went or that fired are done with.
    for (size_t i = 0; i < once_watches_.size();) {
        if (once_watches_[i]->finished())
            once_watches_.erase(once_watches_.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    qel_clip* copy = layer ? layer->get_clip().raw() : nullptr;
    if (!copy)
        return;
    once_watches_.push_back(std::make_unique<once_watch>(layer, flipflop_track_.raw()));
    copy->add_time_condition("(progress_as_ms)>=(end_as_ms)", qel_ptr<qel_widget>(once_watches_.back().get()),
                             id_once_ended);
}

void qel_preloadclip::on_child_changed(const qel_value_event& e)
{
    const int sender = static_cast<int>(e.sender_id);
    const int kind = static_cast<int>(e.kind);
    switch (sender) {
    case id_add:
        if (kind == qel_mouse_release)
            start(start_add);
        return;
    case id_once:
        if (kind == qel_mouse_release) {
            const qel_ptr<qel_layer> started = start(start_flipflop);
            arm_once_end(started.raw());
        }
        return;
    case id_trigger:
        if (kind == qel_mouse_press && !trigger_layer_)
            start(start_trigger);
        else if (kind == qel_mouse_release)
            stop(start_trigger);
        return;
    case id_flipflop:
        if (kind == qel_mouse_release) {
            if (flipflop_track_ && flipflop_layer_)
                stop(start_flipflop);
            else
                start(start_flipflop);
        }
        return;
    case id_delete_media:
        if (kind == qel_mouse_release &&
            qel_ask_question(tr("Clear preload?"), tr("Clear preload?"), wxYES_NO) == wxID_YES)
            set_media(nullptr);
        return;
    case id_once_ended:
        // Once runs are watched by their own watch; a report with this id
        // from elsewhere stops the flip-flop playback.
        stop(start_flipflop);
        return;
    default:
        qel_clip::on_child_changed(e);
        return;
    }
}

// --- Media -------------------------------------------------------------------------------

void qel_preloadclip::open_media(const std::string& path, bool ask)
{
    bool reset = media_ != nullptr;
    if (ask)
        reset = qel_ask_question(tr("Reset clip?"), tr("Reset clip?"), wxYES_NO) == wxID_YES;
    if (reset) {
        clear();
        template_layer_.apply_defaults();
        track_placement_.set_selection(0);
        layer_placement_.set_selection(0);
    }
    set_media(g_mediamanager && path != "null" ? g_mediamanager->open_media(path, false, false) : nullptr);
}

void qel_preloadclip::open_media(const std::string& path)
{
    open_media(path, media_ != nullptr);
}

void qel_preloadclip::set_media(qel_cached_media* media)
{
    // Whatever the place is given now replaces what its file named.
    unopened_.reset();
    qel_clip::set_media(media);
    // The preview is the old media's picture: the place shows none until
    // the new media's is made.
    release_preview_texture();
    needs_preview_ = true;
    if (!media)
        return;
    title_text_.fit = qel_textbutton::fitting::name;
    title_text_.set_text(std::filesystem::path(media->media_file).filename().string());
    // A settings layer that never had a region takes the media's, as a
    // loaded one does: what is saved then loads back the same.
    if (template_layer_.sx.get_int() == 0 && template_layer_.sy.get_int() == 0)
        template_layer_.reset_region();
    if (media->getKind() == qel_media_kind::live_input)
        set_mode_by_name("loop");
}

bool qel_preloadclip::list_cache_chunks_ahead(std::vector<int>& first_frames, int)
{
    // A waiting clip asks only for the chunk it stands at.
    return qel_clip::list_cache_chunks_ahead(first_frames, 1);
}

void qel_preloadclip::open_preview()
{
    rewind();
    preview_open_ = true;
}

void qel_preloadclip::close_preview()
{
    preview_open_ = false;
    needs_preview_ = true;
    if (!media_)
        return;
    media_->releaseClient(this);
    // A oneshot that ran out stands at speed 0 and would never play again
    // from the preload.
    if (get_mode_name() == "oneshot" && media_->frame_count <= 124 && get_speed() == 0.0f &&
        qel_ask_question(tr("This clip is stopped (oneshot mode?). It will not play. Do you want to reset the speed?"),
                         tr("Reset Speed"), wxYES_NO) == wxID_YES)
        set_speed(static_cast<float>(stopped_speed()));
}

// --- Mouse ------------------------------------------------------------------------------

void qel_preloadclip::copy_onto(qel_preloadclip& target, bool with_layer_settings)
{
    target.copy_from(*this);
    if (!target.missing_media().empty())
        target.title_missing_media();
    if (!with_layer_settings)
        return;
    target.template_layer_.copy_parameters_from(template_layer_);
    target.track_placement_.set_selection(track_placement_.get_selection());
    target.layer_placement_.set_selection(layer_placement_.get_selection());
}

void qel_preloadclip::face_text::handle_mouse_event(const qel_mouse_event& e)
{
    qel_textbutton::handle_mouse_event(e);
    if (e.kind == qel_mouse_hover || e.kind == qel_mouse_leave)
        return;
    qel_mouse_event on_face = e;
    on_face.target_rect = clip_.get_screen_rect();
    clip_.handle_mouse_event(on_face);
}

void qel_preloadclip::handle_mouse_event(const qel_mouse_event& e)
{
    // The place keeps the name of the file it could not open in view.
    if (e.kind == qel_mouse_hover && !missing_media().empty()) {
        show_hover_label(missing_media_label());
        return;
    }
    qel_widget::handle_mouse_event(e);
    const qel_ptr<qel_widget> drop = g_widgetreg ? g_widgetreg->drop_target : qel_ptr<qel_widget>();
    if (e.kind == qel_mouse_release && drop && drop.raw() != this) {
        qel_widget* over = drop.raw();
        qel_preloadclip* target = nullptr;
        switch (over->get_type()) {
        case qel_type_linksunten:
            set_media(nullptr);
            return;
        case qel_type_layermanager:
            trigger();
            return;
        case qel_type_preloadclip:
            target = dynamic_cast<qel_preloadclip*>(over);
            break;
        case qel_type_preloadbutton:
            target = dynamic_cast<qel_preloadclip*>(over->get_parent().raw());
            break;
        default:
            // The heading or the title of another place's face.
            if (auto* text = dynamic_cast<face_text*>(over)) {
                target = &text->clip();
                break;
            }
            return;
        }
        if (target && target != this)
            copy_onto(*target, !qel_shift_held());
        return;
    }
    if (receiver)
        receiver->on_child_changed({static_cast<float>(report_id), 0.0f, 0.0f, static_cast<float>(e.kind)});
    if (media_) {
        const qel_rect& r = e.target_rect;
        const float w = r.x2 - r.x1;
        const float h = r.y2 - r.y1;
        if (w != 0.0f && h != 0.0f)
            media_->mouseInput((static_cast<float>(e.x) - r.x1) / w,
                               ((static_cast<float>(e.y) - r.y1) / h - 0.1f) * 1.25f, e.kind);
    }
}

// --- Preload file ------------------------------------------------------------------------

void qel_preloadclip::save_description(TiXmlElement* element)
{
    if (unopened_) {
        // As it was read; the place number is the bank's.
        for (const TiXmlAttribute* a = unopened_->FirstAttribute(); a; a = a->Next())
            if (std::string(a->Name()) != "place")
                element->SetAttribute(a->Name(), a->Value());
        for (const TiXmlNode* n = unopened_->FirstChild(); n; n = n->NextSibling())
            element->InsertEndChild(*n);
        return;
    }
    element->SetAttribute("track_placement_index", track_placement_.get_selection());
    element->SetAttribute("layer_placement_index", layer_placement_.get_selection());
    // The clip writes the values of an effect whose pack is missing back
    // as they were read.
    template_layer_.save_xml(element);
}

void qel_preloadclip::load_xml(const TiXmlElement* element, int generation)
{
    if (!element)
        return;
    // An element without a "Clip" gives no media either.
    unopened_.reset();
    const TiXmlElement* clip = element->FirstChildElement("Clip");
    if (clip)
        qel_clip::load_xml(clip, generation);
    else
        forget_missing_media();
    if (const TiXmlElement* layer = element->FirstChildElement("Layer"))
        template_layer_.load_xml(layer, generation);
    // The layer finds its clip by the id the file gives it; whatever that
    // names, the template layer holds this clip.
    if (template_layer_.get_clip().raw() != this)
        template_layer_.set_clip(this);
    track_placement_.set_selection(int_attribute(element, "track_placement_index"));
    layer_placement_.set_selection(int_attribute(element, "layer_placement_index"));

    if (!missing_media().empty()) {
        unopened_ = std::make_unique<TiXmlElement>(*element);
        title_missing_media();
    }
}

void qel_preloadclip::title_missing_media()
{
    // Shortened as the status line shortens it: the name's start and its
    // extension stay, whatever the label takes.
    title_text_.fit = qel_textbutton::fitting::labelled_name;
    title_text_.set_text(tr("Missing: ") + std::filesystem::path(missing_media()).filename().string());
}

std::string qel_preloadclip::missing_media_label() const
{
    return tr("Missing media: ") + missing_media() + tr(" - drop a file here to replace it");
}
