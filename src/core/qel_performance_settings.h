// The "/performance/" settings, declared once: each key with its path, its
// default and its range, and one reader per key that clamps what it reads.
// Every reader of these keys goes through here, so a damaged or hand-edited
// value means the same to all of them. Read on every use (the settings
// dialog may change them at any time); any thread, the store locks.
#pragma once

namespace qel_performance_settings {
constexpr const char* path = "/performance/";

// "framerate": frames per second of the frame timer, the program clock's
// fixed step, the media frame-rate warning and the stream textures' wait.
constexpr const char* framerate_key = "framerate";
constexpr int framerate_default = 25;
constexpr int framerate_min = 1;
constexpr int framerate_max = 240;

// "perf_vj_or_mediaserver_mode": 0 "VJ" (a tick starts no frame while
// toolkit events wait), any other value "Mediaserver" (every tick does).
constexpr const char* mode_key = "perf_vj_or_mediaserver_mode";
constexpr int mode_default = 0;

// "vsync": hold the output paint for the frame boundary.
constexpr const char* vsync_key = "vsync";
constexpr bool vsync_default = false;

// "warn_media_framerate_mismatch": warn when a media's frame period is no
// whole multiple of the engine's.
constexpr const char* warn_mismatch_key = "warn_media_framerate_mismatch";
constexpr bool warn_mismatch_default = true;

// "keystone_multisampling_size": samples per pixel of the keystone stage's
// warp pass; below 1 renders single-sample. The stage caps it by what the
// driver offers and writes the capped count back.
constexpr const char* keystone_samples_key = "keystone_multisampling_size";
constexpr int keystone_samples_default = 0;

// "keystone_3ds_fbo_edgesize": edge in pixels of a keystone element's mesh
// render target, rounded up to a power of two by its user.
constexpr const char* keystone_3ds_edge_key = "keystone_3ds_fbo_edgesize";
constexpr int keystone_3ds_edge_default = 1024;
constexpr int keystone_3ds_edge_min = 1;
constexpr int keystone_3ds_edge_max = 8192;
}

// Frames per second, clamped to 1..240 (0, negative, unreadable and empty
// values give the nearest bound or the default as the store reads them).
int qel_setting_framerate();
// True in "Mediaserver" mode.
bool qel_setting_mediaserver_mode();
bool qel_setting_vsync();
bool qel_setting_warn_media_framerate_mismatch();
// The keystone stage's sample count as stored; negative values read as 0.
int qel_setting_keystone_multisampling();
void qel_set_keystone_multisampling(int samples);
// The mesh render target's edge as stored, clamped to 1..8192.
int qel_setting_keystone_3ds_fbo_edgesize();
