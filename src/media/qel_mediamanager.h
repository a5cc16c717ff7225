// The one media and texture manager. Created and deleted by start-up and
// shutdown on the main thread with the GL context current.
#pragma once
#include <string>
#include <vector>

class qel_mediamanager {
public:
    qel_mediamanager();
    ~qel_mediamanager();
    qel_mediamanager(const qel_mediamanager&) = delete;
    qel_mediamanager& operator=(const qel_mediamanager&) = delete;

    // Once per drawn frame, main thread, GL current.
    void per_frame_update();
    void housekeeping();
    // After a resize of the main or output canvas.
    void on_resize();
    // x, y in bottom-up pixels of the main canvas.
    void open_dropped_files(const std::vector<std::string>& files, int x, int y);
    void open_media_dialog(bool ask);
};
