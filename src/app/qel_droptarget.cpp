#include "app/qel_droptarget.h"

#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "media/qel_mediamanager.h"
#include "show/qel_editor.h"
#include "show/qel_set.h"
#include "show/qel_show_globals.h"
#include "media/qel_media_globals.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"
#include "core/qel_window_settings.h"

#include <algorithm>
#include <cctype>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>

namespace start_settings = qel_startup_settings;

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
        qel_open_dropped_media(*g_mediamanager, sorted.media, x, qel_view_height - y);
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

namespace {
// Offers the file to the front widget under (x, y), pixels from the bottom
// left: true when that widget took it. A negative coordinate is no point on
// the canvas, so the media dialog's files (-1, -1) reach no widget.
bool offer_to_widget_at(const std::string& file, int x, int y)
{
    if (x < 0 || y < 0 || !g_widgetreg)
        return false;
    const std::vector<int> hits = qel_pick_widgets(x, y);
    if (hits.empty() || !g_widgetreg->has(hits.front()))
        return false;
    try {
        return g_widgetreg->get(hits.front())->drop_file(file);
    } catch (const char*) {
        // A widget that fails on the file has not taken it.
        return false;
    }
}
}

void qel_open_dropped_media(qel_mediamanager& manager, const std::vector<std::string>& files, int x, int y)
{
    if (files.empty()) {
        if (g_editor)
            g_editor->new_clip_for_media(nullptr);
        return;
    }
    for (const std::string& file : files) {
        qel_cached_media* media = manager.open_media(file, false, false);
        if (!media)
            continue;
        // The clip (or other widget) under the drop point has the first say.
        if (offer_to_widget_at(file, x, y))
            continue;
        if (g_editor)
            g_editor->new_clip_for_media(media);
    }
}

void qel_open_media_dialog(qel_mediamanager& manager, bool ask)
{
    qel_configref config;
    if (ask) {
        wxFileDialog dialog(nullptr, wxGetTranslation("Open Media"),
                            wxString::FromUTF8(config->get_string("filedialogproperties", "lastopenmedia", "")),
                            wxEmptyString, "Media files (*.jpg;*.avi;*.swf;*.*)|*.jpg;*.avi;*.swf;*.*",
                            wxFD_OPEN | wxFD_MULTIPLE);
        const bool cancelled = dialog.ShowModal() == wxID_CANCEL;
        // A shutdown may have begun while the dialog was open.
        if (cancelled || qel_shutting_down || g_mediamanager != &manager)
            return;
        config->set_string("filedialogproperties", "lastopenmedia", dialog.GetDirectory().utf8_string());
        wxArrayString chosen;
        dialog.GetPaths(chosen);
        std::vector<std::string> files;
        for (const wxString& p : chosen)
            files.push_back(p.utf8_string());
        qel_open_dropped_media(manager, files, -1, -1);
        return;
    }
    const std::string clip = config->get_string(start_settings::path, start_settings::default_clip_key,
                                                start_settings::default_clip_default);
    if (wxFileName::FileExists(wxString::FromUTF8(clip)))
        qel_open_dropped_media(manager, {clip}, -1, -1);
    else
        qel_open_dropped_media(manager, {}, -1, -1);
}
