// The playlist cell in the grid: its text, its waiting and fired marks and
// its progress bar; what the mouse does on it (select, drag onto another
// cell or onto the deletion area, right click); and its popup menu, whose
// commands reach the cell through its own event table while the menu is
// open.
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "media/qel_cached_media.h"
#include "mixer/qel_clip.h"
#include "show/qel_playlistcontainer.h"
#include "show/qel_playlistitem.h"
#include "show/qel_preloadclip.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <GL/glew.h>
#include <algorithm>
#include <wx/app.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/utils.h>
#include <wx/window.h>

std::function<void(wxWindow& frame, wxMenu& menu, const wxPoint& at)> qel_playlistitem::show_popup;

namespace {
std::string tr(const char* text)
{
    return wxGetTranslation(text).utf8_string();
}

// The file's name and extension, without its folder.
std::string file_name_of(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}
}  // namespace

// --- Drawing -----------------------------------------------------------------------------

std::string qel_playlistitem::cell_text()
{
    if (Type == type_trigger_clip) {
        const qel_preloadclip* clip = preload();
        const qel_cached_media* media = clip ? clip->get_media() : nullptr;
        if (media && !media->media_file.empty())
            return file_name_of(media->media_file);
    }
    return tr(qel_playlistitem_type_name(Type));
}

float qel_playlistitem::progress()
{
    float f = 0.0f;
    if (Type == type_trigger_clip) {
        if (qel_clip* clip = get_clip())
            f = static_cast<float>(clip->get_position());
    } else if (Type == type_auto_advance && auto_start_ms >= 1 && FadeTargetTime > 0) {
        // No time to wait means no bar rather than a division by zero.
        f = static_cast<float>(qel_clock_ms - auto_start_ms) / static_cast<float>(FadeTargetTime);
    }
    return std::clamp(f, 0.0f, 1.0f);
}

void qel_playlistitem::draw_cell()
{
    if (Type != type_empty)
        set_text(cell_text());
    if (waiting) {
        // Blinking through the colour record, which the face is drawn from.
        const float x = qel_blink_offset(qel_clock_ms);
        qel_set_color({0.3f + x, 0.3f + x, 0.3f + x, 1.0f});
    } else if (fired) {
        qel_set_color({0.8f, 0.8f, 0.8f, 1.0f});
        fired = false;
    }
    qel_textbutton::draw();

    const float f = progress();
    glTranslatef(0.0f, 0.0f, 0.01f);
    if (f > 0.0f) {
        qel_set_color({1.0f, 1.0f, 0.0f, 1.0f});
        const float x2 = bboxx1 + (bboxx2 - bboxx1) * f;
        const float y2 = bboxy1 + (bboxy2 - bboxy1) / 10.0f;
        glBegin(GL_QUADS);
        glVertex2f(bboxx1, bboxy1);
        glVertex2f(x2, bboxy1);
        glVertex2f(x2, y2);
        glVertex2f(bboxx1, y2);
        glEnd();
    }
    glTranslatef(0.0f, 0.0f, -0.01f);
}

// --- Mouse -------------------------------------------------------------------------------

void qel_playlistitem::handle_mouse_event(const qel_mouse_event& e)
{
    qel_textbutton::handle_mouse_event(e);
    switch (e.kind) {
    case qel_mouse_press:
    case qel_mouse_right_press:
        if (owner)
            owner->set_active_item(qel_ptr<qel_playlistitem>(this));
        break;
    case qel_mouse_release: {
        qel_widget* d = g_widgetreg ? g_widgetreg->drop_target.raw() : nullptr;
        if (!d || d == static_cast<qel_widget*>(this))
            break;
        if (d->get_type() == qel_type_linksunten) {
            // The deletion area: cleared at once, without a question.
            reset();
        } else if (d->get_type() == qel_type_playlistitem && Type != type_empty) {
            auto* target = dynamic_cast<qel_playlistitem*>(d);
            if (!target)
                break;
            target->copy_from(this);
            if (target->owner)
                target->owner->set_active_item(qel_ptr<qel_playlistitem>(target));
        }
        break;
    }
    case qel_mouse_right_release:
        popup_menu();
        break;
    default:
        break;
    }
}

// --- Popup menu ----------------------------------------------------------------------------

const std::vector<qel_playlistitem::menu_entry>& qel_playlistitem::menu_entries()
{
    static const std::vector<menu_entry> entries = {
        {menu_trigger_clip, "Trigger a Preload Clip", "Use this to trigger a clip", false},
        {menu_fade_clip, "Start Fade In/Out", "Use this to set a clip fade", false},
        {menu_clear_clip, "Stop Clips in this Colon", "Use this to stop and remove all running clips ", false},
        {menu_auto_advance, "Make Auto Step", "Use this to step after certain time", false},
        {menu_io_command, "Send I/O Command", "Issue an I/O command", false},
        {menu_load_keystone, "Load a Keystone File", "Load a keystone file", false},
        {menu_time_condition, "Create a Time Condition", "Create a Time Condition", true},
        {menu_date_condition, "Create a Date Condition", "Create a Date Condition", true},
        {0, nullptr, nullptr, false},
        {menu_clear, "Clear this Cel", "Use this to clear this cel", false},
        {0, nullptr, nullptr, false},
        {menu_insert_cell, "Insert Cel", "Use this to insert a cel", false},
        {menu_remove_cell, "Remove Cel", "Use this to remove a cel", false},
        {menu_insert_row, "Insert Row", "Use this to insert a row", false},
        {menu_remove_row, "Remove Row", "Use this to remove a row", false},
        {menu_insert_column, "Insert Colon", "Use this to insert a colon", false},
        {menu_remove_column, "Remove Colon", "Use this to remove a colon", false},
    };
    return entries;
}

void qel_playlistitem::build_menu(wxMenu& menu) const
{
    for (const menu_entry& entry : menu_entries()) {
        if (!entry.text) {
            menu.AppendSeparator();
            continue;
        }
        // Conditions steer the whole playlist, so only the first column
        // holds them.
        if (entry.first_column_only && PosCol != 0)
            continue;
        menu.Append(entry.id, wxGetTranslation(entry.text), wxGetTranslation(entry.help));
    }
}

void qel_playlistitem::popup_menu()
{
    wxMenu menu;
    build_menu(menu);
    // The menu takes the mouse: no widget keeps it grabbed meanwhile.
    if (g_widgetreg)
        g_widgetreg->grabbed = nullptr;
    wxWindow* frame = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    if (!frame)
        return;
    // The cell hears the menu's commands only while the menu is open; the
    // guard takes it off the frame on every way out, exceptions included.
    frame->PushEventHandler(this);
    struct unlink_guard {
        wxWindow* frame;
        wxEvtHandler* handler;
        ~unlink_guard() { frame->RemoveEventHandler(handler); }
    } guard{frame, this};
    const wxPoint at = frame->ScreenToClient(wxGetMousePosition());
    if (show_popup)
        show_popup(*frame, menu, at);
    else
        frame->PopupMenu(&menu, at);
}

void qel_playlistitem::on_menu(wxCommandEvent& e)
{
    run_menu_command(e.GetId());
}

void qel_playlistitem::run_menu_command(int id)
{
    // A type command changes only the type: the settings of the other
    // types stay for a later switch back.
    switch (id) {
    case menu_trigger_clip: Type = type_trigger_clip; return;
    case menu_fade_clip: Type = type_fade_clip; return;
    case menu_clear_clip: Type = type_clear_clip; return;
    case menu_auto_advance: Type = type_auto_advance; return;
    case menu_io_command: Type = type_io_command; return;
    case menu_load_keystone: Type = type_load_keystone; return;
    case menu_time_condition: Type = type_time_condition; return;
    case menu_date_condition: Type = type_date_condition; return;
    case menu_clear: reset(); return;
    default: break;
    }
    if (!owner)
        return;
    // (insert, whole row, whole column); the container deletes removed
    // cells, this one included, only at the next frame.
    switch (id) {
    case menu_insert_cell: owner->edit_grid(PosCol, PosRow, true, false, false); break;
    case menu_remove_cell: owner->edit_grid(PosCol, PosRow, false, false, false); break;
    case menu_insert_row: owner->edit_grid(PosCol, PosRow, true, true, false); break;
    case menu_remove_row: owner->edit_grid(PosCol, PosRow, false, true, false); break;
    case menu_insert_column: owner->edit_grid(PosCol, PosRow, true, false, true); break;
    case menu_remove_column: owner->edit_grid(PosCol, PosRow, false, false, true); break;
    default: break;
    }
}

wxBEGIN_EVENT_TABLE(qel_playlistitem, wxEvtHandler)
    EVT_MENU(qel_playlistitem::menu_trigger_clip, qel_playlistitem::on_menu)
    EVT_MENU(qel_playlistitem::menu_fade_clip, qel_playlistitem::on_menu)
    EVT_MENU(qel_playlistitem::menu_clear_clip, qel_playlistitem::on_menu)
    EVT_MENU(qel_playlistitem::menu_auto_advance, qel_playlistitem::on_menu)
    EVT_MENU(qel_playlistitem::menu_io_command, qel_playlistitem::on_menu)
    EVT_MENU(qel_playlistitem::menu_load_keystone, qel_playlistitem::on_menu)
    EVT_MENU(qel_playlistitem::menu_time_condition, qel_playlistitem::on_menu)
    EVT_MENU(qel_playlistitem::menu_date_condition, qel_playlistitem::on_menu)
    EVT_MENU(qel_playlistitem::menu_insert_cell, qel_playlistitem::on_menu)
    EVT_MENU(qel_playlistitem::menu_insert_row, qel_playlistitem::on_menu)
    EVT_MENU(qel_playlistitem::menu_remove_cell, qel_playlistitem::on_menu)
    EVT_MENU(qel_playlistitem::menu_remove_row, qel_playlistitem::on_menu)
    EVT_MENU(qel_playlistitem::menu_insert_column, qel_playlistitem::on_menu)
    EVT_MENU(qel_playlistitem::menu_remove_column, qel_playlistitem::on_menu)
    EVT_MENU(qel_playlistitem::menu_clear, qel_playlistitem::on_menu)
wxEND_EVENT_TABLE()
