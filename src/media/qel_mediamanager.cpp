#include "media/qel_mediamanager.h"

#include "core/qel_log.h"

qel_mediamanager::qel_mediamanager() = default;
qel_mediamanager::~qel_mediamanager() = default;

void qel_mediamanager::per_frame_update() {}

void qel_mediamanager::housekeeping() {}

void qel_mediamanager::on_resize() {}

void qel_mediamanager::open_dropped_files(const std::vector<std::string>& files, int, int)
{
    if (!files.empty())
        qel_log_not_built("opening media files");
}

void qel_mediamanager::open_media_dialog(bool)
{
    qel_log_not_built("opening media files");
}
