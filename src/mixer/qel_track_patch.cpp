// A track's side of patches: writing its layers into a patch and taking a
// patch's layers back, replacing or, for a patch that keeps running,
// merging so that layers already playing the same movie go on undisturbed.
// Main thread only.
#include "mixer/qel_track.h"

#include "core/qel_number.h"
#include "media/qel_cached_media.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_clip.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_patch.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tinyxml.h>
#include <vector>
#include <wx/log.h>

namespace {
int int_attribute_or(const TiXmlElement& e, const char* name, int missing)
{
    int v = missing;
    return e.QueryIntAttribute(name, &v) == TIXML_SUCCESS ? v : missing;
}

// The id layers refer to a stored clip by; -33 without one.
int stored_clip_id(const TiXmlElement& clip)
{
    const TiXmlElement* inner = clip.FirstChildElement("InnerWidget");
    return inner ? int_attribute_or(*inner, "id", -33) : -33;
}

// The file name without folder and extension, for either kind of slash.
std::string file_stem(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// What make_clip did with a stored clip.
enum class made_clip {
    made,           // with its media, or one that names none
    without_media,  // media left unopened (qel_track::clip_media::none)
    not_opened,     // a remote patch's media that could not be opened: no clip
};

// A fresh clip from the editor, reading the stored element.
made_clip make_clip(const TiXmlElement& element, int generation, qel_track::clip_media media)
{
    const char* movie = element.Attribute("movie");
    // The media manager keeps what it opened: opened here as a remote
    // command, the clip's own load finds it under the same path.
    const bool opened_remotely =
        movie && media == qel_track::clip_media::remote && g_mediamanager &&
        g_mediamanager->open_media(movie, false, false, qel_media_open_origin::remote) != nullptr;
    // A clip without media would draw black over the output; its layer
    // stands without one instead.
    if (movie && *movie && media == qel_track::clip_media::remote && !opened_remotely)
        return made_clip::not_opened;
    const auto& make = qel_mixer_room_hooks().new_clip_for_media;
    qel_clip* clip = make ? make(nullptr) : nullptr;
    if (!clip)
        return made_clip::made;
    if (!movie || media != qel_track::clip_media::none) {
        clip->load_xml(&element, generation);
        return made_clip::made;
    }
    TiXmlElement without_media(element);
    without_media.RemoveAttribute("movie");
    clip->load_xml(&without_media, generation);
    return made_clip::without_media;
}

// A stored layer with the slot it asks for (-33: the first free one).
struct stored_layer {
    int slot;
    const TiXmlElement* element;
};

// The "Layer" children in document order, and how many name a slot the
// track does not have (8 and up, or no whole number): those are left out,
// so that a load never stops half way with the old layers gone.
std::vector<stored_layer> placeable_layers(const TiXmlElement& element, int& skipped)
{
    std::vector<stored_layer> out;
    skipped = 0;
    for (const TiXmlElement* stored = element.FirstChildElement("Layer"); stored;
         stored = stored->NextSiblingElement("Layer")) {
        const char* text = stored->Attribute("positioninstack");
        const std::optional<int> slot = text ? qel_parse_int(text) : std::optional<int>(-33);
        if (!slot || *slot >= qel_track::slot_count) {
            ++skipped;
            continue;
        }
        out.push_back({*slot, stored});
    }
    return out;
}

// The clip ids that only left-out layers refer to: no clip is made for
// them, so none stays behind without a layer. (A clip no layer refers to
// at all is made, as it always was.)
std::set<int> clips_of_skipped_layers(const TiXmlElement& element, const std::vector<stored_layer>& placed)
{
    std::set<int> placed_ids, only_skipped;
    for (const stored_layer& l : placed)
        placed_ids.insert(int_attribute_or(*l.element, "clipid", 0));
    for (const TiXmlElement* stored = element.FirstChildElement("Layer"); stored;
         stored = stored->NextSiblingElement("Layer")) {
        const int id = int_attribute_or(*stored, "clipid", 0);
        if (placed_ids.count(id) == 0)
            only_skipped.insert(id);
    }
    return only_skipped;
}

void log_skipped_layers(int skipped)
{
    if (skipped > 0)
        wxLogMessage("patch: %d stored layer(s) left out: their slot is not one of the track's %d", skipped,
                     qel_track::slot_count);
}
}

void qel_track::save_into_patch(qel_patch& patch)
{
    TiXmlElement track("Track");
    save_layers(&track);
    patch.add_element(track);
}

qel_layer* qel_track::add_layer_from(const TiXmlElement& element, int slot, int generation)
{
    qel_layer* layer = add_layer(nullptr, slot).raw();
    if (!layer)
        return nullptr;
    layer->load_xml(&element, generation);
    // The element's place may be missing; the layer stands where it went.
    layer->set_position_in_stack(index_of_layer(layer));
    layer->on_activated();
    return layer;
}

void qel_track::load_from_patch(qel_patch& patch, const TiXmlElement& element, int generation, layer_entry entry)
{
    if (patch.keeps_running()) {
        merge_from_patch(patch, element, entry);
        return;
    }
    log_skipped_layers(replace_layers_from(element, generation, clip_media::person, entry).skipped_layers);
}

qel_track::layers_load qel_track::replace_layers_from(const TiXmlElement& element, int generation, clip_media media,
                                                      layer_entry entry)
{
    // Everything that can refuse is decided before the track changes: the
    // stored layers that have a slot, and the clips they need.
    layers_load result;
    const std::vector<stored_layer> layers = placeable_layers(element, result.skipped_layers);
    std::set<int> seen = clips_of_skipped_layers(element, layers);
    for (const TiXmlElement* clip = element.FirstChildElement("Clip"); clip; clip = clip->NextSiblingElement("Clip"))
        if (seen.insert(stored_clip_id(*clip)).second) {
            const made_clip made = make_clip(*clip, generation, media);
            result.clips_without_media += made == made_clip::without_media ? 1 : 0;
            result.clips_not_opened += made == made_clip::not_opened ? 1 : 0;
        }
    release_all_layers();
    for (const stored_layer& stored : layers) {
        qel_layer* layer = add_layer_from(*stored.element, stored.slot, generation);
        // The bottom layer shows at once; the ones above it fade in.
        if (layer && entry == layer_entry::faded_in && index_of_layer(layer) > 0)
            layer->fade_in(-33);
    }
    return result;
}

void qel_track::merge_from_patch(qel_patch& patch, const TiXmlElement& element, layer_entry entry)
{
    struct noted_clip {
        const TiXmlElement* element;
        std::string movie;
    };
    int skipped = 0;
    const std::vector<stored_layer> placeable = placeable_layers(element, skipped);
    log_skipped_layers(skipped);
    const std::set<int> unused = clips_of_skipped_layers(element, placeable);
    std::map<int, noted_clip> clips;
    for (const TiXmlElement* clip = element.FirstChildElement("Clip"); clip; clip = clip->NextSiblingElement("Clip")) {
        const char* movie = clip->Attribute("movie");
        if (unused.count(stored_clip_id(*clip)) == 0)
            clips.emplace(stored_clip_id(*clip), noted_clip{clip, movie ? movie : ""});
    }

    std::set<int> kept;
    std::map<int, const TiXmlElement*> layers;
    for (const auto& [slot, stored] : placeable) {
        const int clip_id = int_attribute_or(*stored, "clipid", -33);
        qel_layer* running = get_layer(slot).raw();
        qel_clip* running_clip = running ? running->get_clip().raw() : nullptr;
        qel_cached_media* media = running_clip ? running_clip->get_media() : nullptr;
        const auto noted = clips.find(clip_id);
        if (media && noted != clips.end() && file_stem(noted->second.movie) == file_stem(media->media_file)) {
            // The same movie plays there already: it goes on as it is.
            kept.insert(slot);
            clips.erase(noted);
            continue;
        }
        layers[slot] = stored;
    }

    // No layer is made active while the old ones leave.
    active_slot_ = -33;
    for (int slot = 0; slot < slot_count; ++slot)
        if (kept.count(slot) == 0)
            if (qel_layer* layer = get_layer(slot).raw())
                release_layer(layer);

    // The track's own load generation serves both, so the layers find the
    // clips made here.
    const int generation = get_load_generation();
    for (const auto& [id, clip] : clips)
        make_clip(*clip.element, generation, clip_media::person);
    const int fade_ms = entry == layer_entry::faded_in ? patch.get_fade_in_time() : 0;
    for (const auto& [slot, stored] : layers) {
        qel_layer* layer = add_layer_from(*stored, slot, generation);
        if (layer && fade_ms >= 1 && index_of_layer(layer) > 0)
            layer->fade_in(fade_ms);
    }
}
