// Stand-ins for the clip and the previewable, whose own code is not in this
// tree yet: a clip that keeps its media and its layers and renders nothing,
// a previewable that records preview replies.
#include "qel_clip_double.h"

#include "mixer/qel_clip.h"
#include "mixer/qel_previewable.h"

std::vector<test_preview_request>& test_preview_requests()
{
    static std::vector<test_preview_request> requests;
    return requests;
}

int& test_clip_renders()
{
    static int renders = 0;
    return renders;
}

qel_previewable::qel_previewable() = default;
qel_previewable::~qel_previewable() = default;

void qel_previewable::render_preview(unsigned, int width, int height)
{
    preview_width_ = width;
    preview_height_ = height;
}

void qel_previewable::send_preview(const std::vector<qel_osc_argument>&, const std::string& text, double u, double v,
                                   int quality)
{
    test_preview_requests().push_back({this, text, u, v, quality});
}

qel_clip::qel_clip() = default;
qel_clip::~qel_clip() = default;

void qel_clip::set_media(qel_cached_media* media)
{
    media_ = media;
}

void qel_clip::open_media(const std::string&) {}

void qel_clip::set_layer(qel_layer* layer, bool add)
{
    if (add)
        layers_.insert(layer);
    else
        layers_.erase(layer);
}

void qel_clip::render()
{
    ++test_clip_renders();
}

void qel_clip::draw_texture() {}

void qel_clip::set_place(float, float) {}

void qel_clip::update_preview() {}
