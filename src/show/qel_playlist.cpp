#include "show/qel_playlist.h"

#include "core/qel_log.h"
#include "core/qel_remote_log.h"

#include <wx/intl.h>
#include <wx/log.h>

qel_playlist::qel_playlist()
    : qel_filesaveable("playlist", "*.qelplaylist", wxGetTranslation("Please Select a Playlist").utf8_string())
{
}

// Nothing writes these files yet: a save asks for no name and says so.
std::string qel_playlist::save_unavailable() const
{
    return "saving playlists is not built yet";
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


void qel_playlist::request_rewind()
{
    rewind_requested_.store(true);
    // Until cues exist nothing plays, so nothing rewinds; say what came.
    wxLogMessage("playlist: rewind requested");
}

void qel_playlist::set_external_timecode(const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(timecode_mutex_);
        external_timecode_ = text;
    }
    // Time code comes 25 to 30 times a second for as long as the show runs:
    // a line now and then says it arrives, without filling the log.
    qel_log_remote("playlist time code", "playlist: external time code " + text);
}

std::string qel_playlist::external_timecode() const
{
    std::lock_guard<std::mutex> lock(timecode_mutex_);
    return external_timecode_;
}
