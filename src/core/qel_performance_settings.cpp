/*
 * Each call opens its own qel_configref, reads or writes one key under the shared path, and lets
 * the reference go on return. Readers bring the value into range after reading, so the stored
 * number itself may lie outside it.
 */
#include "core/qel_performance_settings.h"

#include "core/qel_configstore.h"

#include <algorithm>

namespace s = qel_performance_settings;

int qel_setting_framerate()
{
    qel_configref config;
    const int fps = config->get_int(s::path, s::framerate_key, s::framerate_default);
    // A stored 0 gives 1 and a stored 500 gives 240.
    return std::clamp(fps, s::framerate_min, s::framerate_max);
}

bool qel_setting_mediaserver_mode()
{
    qel_configref config;
    return config->get_int(s::path, s::mode_key, s::mode_default) != 0;
}

bool qel_setting_vsync()
{
    qel_configref config;
    return config->get_bool(s::path, s::vsync_key, s::vsync_default);
}

bool qel_setting_warn_media_framerate_mismatch()
{
    qel_configref config;
    return config->get_bool(s::path, s::warn_mismatch_key, s::warn_mismatch_default);
}

int qel_setting_keystone_multisampling()
{
    qel_configref config;
    return std::max(0, config->get_int(s::path, s::keystone_samples_key, s::keystone_samples_default));
}

// Passes the count on unchecked: a negative one is turned into 0 only by the reader above.
void qel_set_keystone_multisampling(int samples)
{
    qel_configref config;
    config->set_int(s::path, s::keystone_samples_key, samples);
}

int qel_setting_keystone_3ds_fbo_edgesize()
{
    qel_configref config;
    return std::clamp(config->get_int(s::path, s::keystone_3ds_edge_key, s::keystone_3ds_edge_default),
                      s::keystone_3ds_edge_min, s::keystone_3ds_edge_max);
}
