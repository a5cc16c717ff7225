// The grid sizes of a new preload bank and playlist, and the playlist
// items' longest fade, declared once with their defaults.
#pragma once

namespace qel_preload_grid_settings {
constexpr const char* path = "/windows/misc/preload";
constexpr const char* cols_key = "cols";
constexpr int cols_default = 3;
constexpr int cols_min = 1;
constexpr int cols_max = 10;
constexpr const char* rows_key = "rows";
constexpr int rows_default = 5;
constexpr int rows_min = 0;
constexpr int rows_max = 100;
}

namespace qel_playlist_grid_settings {
constexpr const char* path = "/windows/misc/playlistgrid";
constexpr const char* cols_key = "cols";
constexpr int cols_default = 3;
constexpr int cols_min = 1;
constexpr int cols_max = 10;
constexpr const char* rows_key = "rows";
constexpr int rows_default = 20;
constexpr int rows_min = 1;
constexpr int rows_max = 1000;
// Longest fade a playlist item offers, and its step, ms.
constexpr const char* max_fade_key = "max_fade_time";
constexpr int max_fade_default = 100000;
constexpr const char* max_fade_step_key = "max_fade_time_step";
constexpr int max_fade_step_default = 250;
}
