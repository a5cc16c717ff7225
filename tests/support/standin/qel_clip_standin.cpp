// Test stand-in for the clip while src/mixer/qel_clip.cpp does not exist:
// the least body of every operation the clip's header declares, so that the
// program and the tests that reach the editor's clip pool link. It plays
// nothing and draws nothing. tests/CMakeLists.txt drops it by itself once the
// clip's own source is there.
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_clip.h"

qel_clip::qel_clip() = default;

qel_clip::~qel_clip() = default;

void qel_clip::set_media(qel_cached_media* media)
{
    media_ = media;
}

void qel_clip::open_media(const std::string& path)
{
    set_media(g_mediamanager ? g_mediamanager->open_media(path) : nullptr);
}

void qel_clip::set_layer(qel_layer* layer, bool add)
{
    if (add)
        layers_.insert(layer);
    else
        layers_.erase(layer);
}

void qel_clip::render() {}

void qel_clip::draw_texture() {}

void qel_clip::set_place(float, float) {}

void qel_clip::update_preview() {}
