// The one tabbed editor panel: preload bank, playlist, keystone stage.
// A top-level widget; main thread only.
#pragma once
#include "core/qel_log.h"
#include "widgets/qel_widget.h"

class qel_cached_media;

class qel_editor : public qel_widget {
public:
    qel_editor() = default;

    // Takes a clip from the clip pool for the media (none for null) and adds
    // it to the live clips. Clips are not part of the program yet.
    void new_clip_for_media(qel_cached_media* media)
    {
        (void)media;
        qel_log_not_built("clips");
    }
};
