#include "app/qel_droptarget.h"

#include "core/qel_globals.h"
#include "media/qel_mediamanager.h"
#include "show/qel_set.h"

#include <algorithm>
#include <cctype>

bool qel_is_set_file_name(const std::string& name)
{
    static const std::string suffix = ".qes";
    if (name.size() < suffix.size())
        return false;
    return std::equal(suffix.rbegin(), suffix.rend(), name.rbegin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

qel_dropped_files qel_sort_dropped_files(const std::vector<std::string>& names)
{
    qel_dropped_files sorted;
    for (const std::string& name : names)
        (qel_is_set_file_name(name) ? sorted.sets : sorted.media).push_back(name);
    return sorted;
}

void qel_handle_dropped_files(const std::vector<std::string>& names, int x, int y)
{
    const qel_dropped_files sorted = qel_sort_dropped_files(names);
    // A failed load reports itself; the other files still go on.
    for (const std::string& set_file : sorted.sets)
        if (g_set)
            g_set->load_replacing(set_file);
    // Called even with no other file, as the media manager expects.
    if (g_mediamanager)
        g_mediamanager->open_dropped_files(sorted.media, x, qel_view_height - y);
}

bool qel_droptarget::OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names)
{
    if (qel_shutting_down)
        return false;
    std::vector<std::string> list;
    for (const wxString& name : names)
        list.push_back(name.ToStdString(wxConvUTF8));
    qel_handle_dropped_files(list, x, y);
    return false;
}
