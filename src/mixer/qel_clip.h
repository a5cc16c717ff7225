// A clip: plays one media object on layers. Main thread only.
//
// The layers, the clip pool and the media engine are written against this
// interface; the clip itself is being built.
#pragma once
#include "media/qel_media_client.h"
#include "mixer/qel_previewable.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <set>
#include <string>

class qel_cached_media;
class qel_layer;

class qel_clip : public qel_widget, public qel_media_client, public qel_previewable {
public:
    qel_clip();
    ~qel_clip() override;
    int get_type() override { return qel_type_clip; }

    // Gives the clip a media (null empties it).
    virtual void set_media(qel_cached_media* media);
    qel_cached_media* get_media() const { return media_; }
    // Opens path through the media manager and takes the result.
    virtual void open_media(const std::string& path);

    // A layer takes (add) or drops the clip; a clip left without layers is
    // retired by the editor unless Shift is held.
    void set_layer(qel_layer* layer, bool add);
    const std::set<qel_layer*>& layers() const { return layers_; }

    // Renders this frame's output texture; at most once per frame.
    void render();
    // This frame's output texture (a per-frame pool texture).
    unsigned get_output_texture() const { return output_texture_; }
    float get_current_frame() const { return current_frame_; }

    // The editor's drawing of a live clip.
    void draw_texture();
    void set_place(float x, float y);

    void update_preview() override;

    // Whether the clip renders at the full render size. A preload clip that
    // is not live renders smaller, and the layers placing it scale with it.
    virtual bool is_full_size() const { return true; }

protected:
    qel_cached_media* media_ = nullptr;
    std::set<qel_layer*> layers_;
    unsigned output_texture_ = 0;
    float current_frame_ = 0.0f;
};
