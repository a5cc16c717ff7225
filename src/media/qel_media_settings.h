// The "/media/" settings the media engine reads, declared once with their
// defaults. Read where used, every time.
#pragma once

namespace qel_media_settings {
// Movies: a file without a stored codec choice is marked "external"
// without asking while either box is set; decoders kept opened ahead.
constexpr const char* avi_path = "/media/avi/";
constexpr const char* quicktime_path = "/media/quicktime/";
constexpr const char* prefer_external_key = "prefer_external";
constexpr bool prefer_external_default = true;
constexpr const char* ffmpeg_path = "/media/ffmpeg/";
constexpr const char* preloaded_decoders_key = "preloaded_decoders";
constexpr int preloaded_decoders_default = 0;
constexpr int preloaded_decoders_max = 2;

// Whether a media kind opens at all.
constexpr const char* open_key = "open";
constexpr bool open_default = true;

// Flash: the player (only 1 opens files) and the frame count below which
// ActionScript drives the movie.
constexpr const char* swf_path = "/media/swf/";
constexpr const char* swf_handler_key = "handler";
constexpr int swf_handler_default = 0;
constexpr const char* swf_script_limit_key = "ASlimit";
constexpr int swf_script_limit_default = 10;
constexpr int swf_script_limit_min = 0;
constexpr int swf_script_limit_max = 100;

// Picture folders and still pictures: 1 shrinks to maxedge.
constexpr const char* sequences_path = "/media/imagesequences/";
constexpr const char* images_path = "/media/images/";
constexpr const char* shrink_key = "shrink";
constexpr int shrink_default = 0;
constexpr const char* max_edge_key = "maxedge";
constexpr int max_edge_default = 1024;
constexpr int max_edge_min = 64;
constexpr int max_edge_max = 4096;

// Jitter bridges opened at start-up, numbered from 0.
constexpr const char* bridges_path = "/media/jitter_bridges/";
constexpr const char* bridges_key = "open";
constexpr int bridges_default = 0;
constexpr int bridges_max = 4;
}
