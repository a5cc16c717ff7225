// The one registry of effect packs from "./effects/". Main thread, GL current.
//
// Clips and the render output reach effects only through here, by name and
// owner: the owner (the clip, preload clip or render output on whose behalf an
// effect runs) keys its parameter widgets and accumulation textures inside
// each effect until it calls release_owner.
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
    // Scans at once; needs the GL context current.
    qel_effectregistry();
    ~qel_effectregistry();
    qel_effectregistry(const qel_effectregistry&) = delete;
    qel_effectregistry& operator=(const qel_effectregistry&) = delete;

    // Deletes all packs and scans "./effects/" again.
    void scan();

    // True when the name has an effect whose load succeeds; else reports why.
    bool ensure_loaded(const std::string& name);
    // One pass of the effect into a per-frame pool texture; the null texture
    // when the effect is missing or its pass fails.
    unsigned apply(qel_cached_media* media, unsigned input_texture, const std::string& name,
                   const qel_ptr<qel_widget>& owner, double width, double height);
    // The effect samples two or more sources (neighbour frames, accumulation,
    // output history), so it wants the media itself rather than one texture.
    bool has_multiple_sources(const std::string& name);
    // Drops everything every effect holds for the owner.
    void release_owner(qel_widget* owner);
    bool save_parameters(const std::string& name, qel_widget* owner, TiXmlElement* element);
    bool load_parameter(const std::string& name, int index, qel_widget* owner, const TiXmlElement* node,
                        int generation);
    bool export_parameters(const std::string& prefix, std::map<std::string, float>& values,
                           const std::string& name, qel_widget* owner);
    qel_ptr<qel_widget> get_parameter(const std::string& name, qel_widget* owner, int index);

    // Every effect name in scan order, and those offered as choices (no "sys_").
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<std::string>& final_effect_names() const { return final_names_; }

private:
    struct impl;
    std::unique_ptr<impl> impl_;
    std::vector<std::string> names_;
    std::vector<std::string> final_names_;
};

// GL_MAX_DRAW_BUFFERS, queried on first use.
int qel_max_draw_buffers();
