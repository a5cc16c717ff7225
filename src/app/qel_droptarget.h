// The file drop target of the main window and the main canvas: set files
// replace the set, every other file is opened by the media manager and handed
// to the show as a clip. Also the "Open Media" choice. Main thread.
#pragma once
#include <string>
#include <vector>
#include <wx/dnd.h>

class qel_mediamanager;

class qel_droptarget : public wxFileDropTarget {
public:
    // Always false: the drop is handled here, the source keeps its files.
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;
};

// A set file by its name: ends in ".qes", in any case.
bool qel_is_set_file_name(const std::string& name);

// The dropped names split into set files and everything else, each in the
// order given.
struct qel_dropped_files {
    std::vector<std::string> sets;
    std::vector<std::string> media;
};
qel_dropped_files qel_sort_dropped_files(const std::vector<std::string>& names);

// Loads the set files in order and hands the rest (possibly none) to the
// media manager at (x, y) in canvas pixels from the top.
void qel_handle_dropped_files(const std::vector<std::string>& names, int x, int y);

// Opens each file through the manager and offers it to the front widget
// under (x, y) (a clip takes it as its media); a file no widget takes becomes
// a new clip of the editor. x, y in pixels from the bottom left of the main
// canvas; (-1, -1) hits no widget. An empty list makes one new clip without
// media.
void qel_open_dropped_media(qel_mediamanager& manager, const std::vector<std::string>& files, int x, int y);
// ask: the "Open Media" file dialog; otherwise the default clip.
void qel_open_media_dialog(qel_mediamanager& manager, bool ask);
