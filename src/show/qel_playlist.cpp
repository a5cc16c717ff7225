#include "show/qel_playlist.h"

#include "core/qel_log.h"

bool qel_playlist::load()
{
    qel_log_not_built("playlists");
    return false;
}

bool qel_playlist::save(bool)
{
    qel_log_not_built("playlists");
    return false;
}

bool qel_playlist::save_as()
{
    qel_log_not_built("playlists");
    return false;
}

void qel_playlist::clear()
{
    qel_log_not_built("playlists");
}

void qel_playlist::create_from_preloads()
{
    qel_log_not_built("playlists");
}

bool qel_playlist::load_path(const std::string&)
{
    qel_log_not_built("playlist files");
    return false;
}
