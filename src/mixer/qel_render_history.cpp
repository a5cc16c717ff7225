// The render output's memory of past frames: the history textures, the
// averaged luminance and the screenshot request (main thread).
#include "mixer/qel_render.h"

#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"

#include <GL/glew.h>
#include <algorithm>
#include <string>

namespace {
constexpr const char* engine_path = "/performance/engine/";
// How many luminance values are averaged.
constexpr const char* luminance_length_key = "output_luminance_averageing_queue";
constexpr int default_luminance_length = 5;
// The deepest history an effect may ask for: each picture holds a
// render-size texture for the rest of the run.
constexpr const char* history_max_key = "output_history_max";
constexpr int default_history_max = 64;
}

qel_output_history::pool qel_render::history_pool()
{
    qel_output_history::pool p;
    p.take_held = [](int w, int h) -> unsigned {
        if (!g_mediamanager)
            return 0u;
        const unsigned t = g_mediamanager->get_texture(w, h, qel_usage::held, qel_texture_type::raw, GL_RGBA);
        return t == g_mediamanager->null_texture() ? 0u : t;  // the pool could not make one
    };
    p.release = [](unsigned& texture) {
        if (g_mediamanager)
            g_mediamanager->release_texture(texture);
    };
    return p;
}

unsigned qel_render::next_target_texture(int w, int h)
{
    const unsigned held = history_.next_target(w, h);
    if (held)
        return held;
    return g_mediamanager->get_texture(w, h, qel_usage::per_frame, qel_texture_type::raw, GL_BGRA);
}

unsigned qel_render::get_history_texture(int n)
{
    // Past pictures are read only once the passes that drew them are done.
    passes_done_.wait();
    const unsigned none = g_mediamanager ? g_mediamanager->null_texture() : 0u;
    if (n >= 0)
        return output_texture_ ? output_texture_ : none;
    int max_depth = default_history_max;
    {
        qel_configref config;
        max_depth = config->get_int(engine_path, history_max_key, default_history_max);
    }
    bool capped = false;
    const unsigned texture =
        history_.lookup(n, output_texture_, static_cast<unsigned>(std::max(max_depth, 1)), &capped);
    if (capped && !history_cap_reported_) {
        history_cap_reported_ = true;
        qel_report_error("render output: an effect asks for the output " + std::to_string(-static_cast<long long>(n)) +
                         " frames back; only " + std::to_string(std::max(max_depth, 1)) +
                         " pictures are kept (\"output_history_max\")");
    }
    return texture ? texture : none;
}

float qel_render::get_luminance()
{
    colour_wanted_ = true;
    const float l = 0.299f * average_colour_[0] + 0.587f * average_colour_[1] + 0.114f * average_colour_[2];
    int length = default_luminance_length;
    {
        qel_configref config;
        length = config->get_int(engine_path, luminance_length_key, default_luminance_length);
    }
    return luminance_.add(l, length);
}

void qel_render::request_screenshot(const std::string& name)
{
    screenshot_name_ = name;
    screenshot_requested_ = true;
}
