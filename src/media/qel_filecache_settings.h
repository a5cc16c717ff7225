// Where the media cache lives, declared once with the defaults the media
// engine uses. Read on every cache-folder lookup.
#pragma once

namespace qel_filecache_settings {
constexpr const char* path = "/filecache/";
// 0 no cache files (read the media itself), 1 a folder beside each media
// file, 2 one absolute folder.
constexpr const char* mode_key = "usecache";
constexpr int mode_none = 0;
constexpr int mode_relative = 1;
constexpr int mode_absolute = 2;
constexpr int mode_default = mode_absolute;
// The folder name beside the media file in mode 1.
constexpr const char* relative_key = "relpath";
constexpr const char* relative_default = "cache";
// The absolute folder of mode 2, ending in a separator; empty: not chosen.
constexpr const char* absolute_key = "abspath";

// The codec choice remembered per media file: one element per file below
// this path, named by qel_configstore::make_key of the file's path.
constexpr const char* file_settings_path = "/media/mediafilesettings/";
}
