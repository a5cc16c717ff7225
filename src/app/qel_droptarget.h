// The file drop target of the main window and the main canvas: set files
// replace the set, every other file goes to the media manager. Main thread.
#pragma once
#include <string>
#include <vector>
#include <wx/dnd.h>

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
