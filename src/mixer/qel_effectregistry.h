// The one registry of effect packs from "./effects/". Main thread, GL current.
//
// Clips and the render output reach effects only through here, by name and
// owner: the owner (the clip, preload clip or render output on whose behalf an
// effect runs) keys its parameter widgets and accumulation textures inside
// each effect until it calls release_owner.
//
// Effect names are pack file names without their extension. A file whose
// name begins with "_" is an inactive pack and is not read; names beginning
// with "sys_" are used by code and left out of final_effect_names.
//
// Messages: a missing name or a pack that cannot be loaded is reported once
// per scan (a clip asking every frame would otherwise use up the error
// report's per-run limit).
#pragma once
#include "widgets/qel_ptr.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class qel_cached_media;
class qel_effectbase;
class qel_fxpack;
class qel_widget;
class TiXmlElement;

class qel_effectregistry {
public:
    // Makes the framebuffer and scans at once; needs the GL context current.
    // effects_folder: where the packs are; empty for "./effects/" beside the
    // program.
    explicit qel_effectregistry(const std::string& effects_folder = std::string());
    ~qel_effectregistry();
    qel_effectregistry(const qel_effectregistry&) = delete;
    qel_effectregistry& operator=(const qel_effectregistry&) = delete;

    // The pass-through effect: an unused clip slot, no final effect.
    static constexpr const char* no_effect = "0-No-Effect";

    // Deletes all packs and reads the effects folder again: each "*.*" file
    // (no folders, no hidden files) whose name holds "fxpack" or "zip" and
    // does not begin with "_" becomes an effect, loaded at once, in the
    // folder's listing order. A later file of the same name takes the name's
    // effect; both stay listed. The name lists come out sorted: no_effect
    // first, then alphabetically without regard to case.
    void scan();
    // Makes a name's pack known without a new scan: when the name has no
    // effect and the folder holds "NAME.fxpack" or "NAME.zip" (not an
    // inactive "_" pack), that file becomes its effect, loaded at once, and
    // the name lists take it in their order. True when the name has an
    // effect afterwards. Effects already known are left as they are.
    bool pick_up(const std::string& name);

    // True when the name has an effect whose load succeeds; else reports why.
    bool ensure_loaded(const std::string& name);
    // One pass of the effect into a per-frame pool texture of the pass size,
    // drawn through the registry's framebuffer, which stays bound (callers
    // bind their own target afterwards, or qel_framebuffer::disable()). The
    // source is the media around the owner's current frame, or the input
    // texture without one. The pass size is width x height (the render size
    // when either is 0); a preload clip that is not live renders at most 512
    // wide, the render output always at the render size. Returns the pool's
    // null texture when the effect is missing, cannot be loaded or its pass
    // fails.
    unsigned apply(qel_cached_media* media, unsigned input_texture, const std::string& name,
                   const qel_ptr<qel_widget>& owner, double width, double height);
    // The effect samples two or more sources (neighbour frames, accumulation,
    // output history), so it wants the media itself rather than one texture.
    bool has_multiple_sources(const std::string& name);
    // Drops everything every effect holds for the owner; owners call it from
    // their destructors.
    void release_owner(qel_widget* owner);
    // The owner's parameter widgets of the effect append their elements to
    // element; false when the effect is not available.
    bool save_parameters(const std::string& name, qel_widget* owner, TiXmlElement* element);
    // The owner's index-th saved parameter widget reads node.
    bool load_parameter(const std::string& name, int index, qel_widget* owner, const TiXmlElement* node,
                        int generation);
    // values[prefix + i] = parameter i's value, for the OSC value listing.
    bool export_parameters(const std::string& prefix, std::map<std::string, float>& values,
                           const std::string& name, qel_widget* owner);
    // Parameter index's widget for the owner; null when there is none.
    qel_ptr<qel_widget> get_parameter(const std::string& name, qel_widget* owner, int index);

    // Every effect name, and those offered as choices (no "sys_"), in the
    // sorted order above.
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<std::string>& final_effect_names() const { return final_names_; }
    // The effect a name stands for, loaded or not; null when there is none.
    qel_fxpack* find(const std::string& name) const;
    // How many names have an effect (names listed twice count once).
    size_t effect_count() const;
    // The effects folder with a trailing separator.
    const std::string& folder() const;

    // Texture coordinates (s, t) of the pass's quad corner on every unit the
    // effect bound, scaled to the used part of each unit's texture.
    static void set_unit_texcoords(const qel_effectbase& effect, float s, float t);

private:
    // Reports a text once until the next scan.
    void report_once(const std::string& text);
    // A pack file of the folder becomes the effect of its name and is loaded.
    void add_pack(const std::string& file);
    void sort_names();

    struct impl;
    std::unique_ptr<impl> impl_;
    std::vector<std::string> names_;
    std::vector<std::string> final_names_;
};

// GL_MAX_DRAW_BUFFERS, queried on first use.
int qel_max_draw_buffers();
