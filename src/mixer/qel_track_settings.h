// The settings the track manager and the tracks read, declared once with
// their defaults. Read where used, every time.
#pragma once

namespace qel_track_settings {
constexpr const char* path = "/windows/misc/";
// How many tracks start-up makes (used from 1 to 8).
constexpr const char* track_count_key = "track_count";
constexpr int track_count_default = 2;
// Tracks 1 and 2 start as a crossfade pair.
constexpr const char* crossfade_on_start_key = "crossfadeonstart";
constexpr bool crossfade_on_start_default = true;

// The fade-in time a new patch offers, ms.
constexpr const char* fade_in_key = "track_default_fadein";
constexpr int fade_in_default = 2000;

// How many prepared layers each track keeps at hand.
constexpr const char* pool_path = "/performance/layer/";
constexpr const char* pool_size_key = "layer_pool_size";
constexpr int pool_size_default = 10;
// The pool grows by one layer every this many frames.
constexpr int pool_fill_period_frames = 25;
}
