#include "show/qel_playlist.h"

#include "core/qel_log.h"

#include <wx/intl.h>

qel_playlist::qel_playlist()
    : qel_filesaveable("playlist", "*.qelplaylist", wxGetTranslation("Please Select a Playlist").utf8_string())
{
}

bool qel_playlist::save_file(const std::string&)
{
    qel_log_not_built("playlists");
    return false;
}

bool qel_playlist::load_file(const std::string&)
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

