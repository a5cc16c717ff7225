// A track's side of patches: writing its layers into a patch and taking a
// patch's layers back, replacing or, for a patch that keeps running,
// merging so that layers already playing the same movie go on undisturbed.
// Main thread only.
#include "mixer/qel_track.h"

#include "media/qel_cached_media.h"
#include "mixer/qel_clip.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_patch.h"

#include <map>
#include <set>
#include <string>
#include <tinyxml.h>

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

// A fresh clip without media from the editor, reading the stored element.
void make_clip(const TiXmlElement& element, int generation)
{
    const auto& make = qel_mixer_room_hooks().new_clip_for_media;
    if (qel_clip* clip = make ? make(nullptr) : nullptr)
        clip->load_xml(&element, generation);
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

void qel_track::load_from_patch(qel_patch& patch, const TiXmlElement& element, int generation)
{
    if (patch.keeps_running()) {
        merge_from_patch(patch, element);
        return;
    }
    std::set<int> seen;
    for (const TiXmlElement* clip = element.FirstChildElement("Clip"); clip; clip = clip->NextSiblingElement("Clip"))
        if (seen.insert(stored_clip_id(*clip)).second)
            make_clip(*clip, generation);
    release_all_layers();
    for (const TiXmlElement* stored = element.FirstChildElement("Layer"); stored;
         stored = stored->NextSiblingElement("Layer")) {
        qel_layer* layer = add_layer_from(*stored, int_attribute_or(*stored, "positioninstack", -33), generation);
        // The bottom layer shows at once; the ones above it fade in.
        if (layer && index_of_layer(layer) > 0)
            layer->fade_in(-33);
    }
}

void qel_track::merge_from_patch(qel_patch& patch, const TiXmlElement& element)
{
    struct noted_clip {
        const TiXmlElement* element;
        std::string movie;
    };
    std::map<int, noted_clip> clips;
    for (const TiXmlElement* clip = element.FirstChildElement("Clip"); clip; clip = clip->NextSiblingElement("Clip")) {
        const char* movie = clip->Attribute("movie");
        clips.emplace(stored_clip_id(*clip), noted_clip{clip, movie ? movie : ""});
    }

    std::set<int> kept;
    std::map<int, const TiXmlElement*> layers;
    for (const TiXmlElement* stored = element.FirstChildElement("Layer"); stored;
         stored = stored->NextSiblingElement("Layer")) {
        const int slot = int_attribute_or(*stored, "positioninstack", -33);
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

    for (int slot = 0; slot < slot_count; ++slot)
        if (kept.count(slot) == 0)
            if (qel_layer* layer = get_layer(slot).raw())
                release_layer(layer);
    active_slot_ = -33;

    // The track's own load generation serves both, so the layers find the
    // clips made here.
    const int generation = get_load_generation();
    for (const auto& [id, clip] : clips)
        make_clip(*clip.element, generation);
    const int fade_ms = patch.get_fade_in_time();
    for (const auto& [slot, stored] : layers) {
        qel_layer* layer = add_layer_from(*stored, slot, generation);
        if (layer && fade_ms >= 1 && index_of_layer(layer) > 0)
            layer->fade_in(fade_ms);
    }
}
