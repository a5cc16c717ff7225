/*
 * Reads and writes dialog positions through the shared settings store. A stored position goes
 * through the display lookup and then the pure clamp before it is returned, so the store keeps the
 * raw coordinates and only the result is adjusted.
 */
#include "core/qel_dialog_position.h"

#include "core/qel_configstore.h"
#include "core/qel_modifier_keys.h"

#include <algorithm>
#include <wx/app.h>
#include <wx/display.h>
#include <wx/utils.h>
#include <wx/window.h>

wxPoint qel_clamp_into_area(const wxPoint& pos, const wxSize& size, const wxRect& area)
{
    const int w = std::max(size.x, 0);
    const int h = std::max(size.y, 0);
    // GetRight() is the last pixel inside, hence the + 1: with an area 1920 wide from 0 and w =
    // 100, x = 3000 becomes 1820.
    int x = std::min(pos.x, area.GetRight() + 1 - w);
    int y = std::min(pos.y, area.GetBottom() + 1 - h);
    // Runs after the far-edge limit so that the near edge wins when the window is larger than the
    // area.
    x = std::max(x, area.x);
    y = std::max(y, area.y);
    return wxPoint(x, y);
}

wxRect qel_display_area_at(const wxPoint& pos)
{
    // Index 0 below needs at least one display; the empty result makes qel_clamp_onto_display
    // return its position unchanged.
    if (wxDisplay::GetCount() == 0)
        return wxRect();
    int index = wxDisplay::GetFromPoint(pos);
    if (index == wxNOT_FOUND)
        index = 0;
    return wxDisplay(static_cast<unsigned>(index)).GetClientArea();
}

wxPoint qel_clamp_onto_display(const wxPoint& pos, const wxSize& size)
{
    const wxRect area = qel_display_area_at(pos);
    if (area.IsEmpty())
        return pos;
    return qel_clamp_into_area(pos, size, area);
}

wxPoint qel_dialog_position(const std::string& name)
{
    if (qel_ctrl_held()) {
        wxWindow* main = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
        if (main)
            return main->GetPosition();
    }
    qel_configref config;
    const std::string path = "/dialog" + name + "/";
    int y = config->get_int(path, "posy", 50);
    int x = config->get_int(path, "posx", 50);
    // Dialogs are at least this big; enough of one stays on screen to grab.
    return qel_clamp_onto_display(wxPoint(x, y), wxSize(100, 100));
}

void qel_store_dialog_position(const std::string& name, const wxPoint& at)
{
    qel_configref config;
    const std::string path = "/dialog" + name + "/";
    config->set_int(path, "posx", at.x);
    config->set_int(path, "posy", at.y);
}
