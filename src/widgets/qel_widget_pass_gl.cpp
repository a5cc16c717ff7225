// The per-frame widget pass: updates, drawing of the top-level widgets in
// order, the frame-rate text and the drag feedback. Main thread, inside the
// render event with the main context current.
#include "widgets/qel_widgetreg.h"

#include "core/qel_error.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "core/qel_helpers.h"
#include "core/qel_modifier_keys.h"
#include "widgets/qel_colorpicker.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_overlay.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widget_hooks.h"

#include <GL/glew.h>
#include <cstdio>
#include <wx/utils.h>

namespace {
// Each top-level widget lies this much nearer than the one before.
constexpr float top_level_step = 0.2f;
constexpr float pass_depth = -50.0f;

void draw_fps_text(int mouse_x, size_t frame_times)
{
    if (!g_gltext || !qel_shows_fps_text(frame_times, mouse_x))
        return;
    char text[64];
    std::snprintf(text, sizeof text, ".qel %3.2ffps", qel_get_fps());
    glColor4f(0.95f, 0.95f, 0.95f, 1.0f);
    glWindowPos2i(3, 3);
    g_gltext->print(text, 8);
}

void draw_drag_feedback(qel_widgetreg& reg, const qel_int_point& mouse)
{
    qel_widget* grabbed = reg.grabbed.raw();
    if (!grabbed)
        return;
    const int type = grabbed->get_type();
    if (type == qel_type_slider || type == qel_type_mapfacet) {
        qel_widget* target = reg.drop_target.raw();
        if (target && target != grabbed && qel_shift_held() && target->get_type() == qel_type_slider) {
            const float f = 17.0f / qel_view_width;
            const qel_rect r = grabbed->get_screen_rect();
            glColor4f(0.6f, 0.0f, 0.0f, 1.0f);
            glTranslatef(0.0f, 0.0f, 0.1f);
            glBegin(GL_LINES);
            glVertex2f(f * mouse.x, f * (qel_view_height - mouse.y));
            glVertex2f(r.x1 * f, r.y1 * f);
            glEnd();
            glTranslatef(0.0f, 0.0f, -0.1f);
        }
    }
    switch (type) {
    case qel_type_button:
    case qel_type_slider:
    case qel_type_layer:
    case qel_type_patch:
    case qel_type_preloadclip:
    case qel_type_layerpreviewbutton:
    case qel_type_mapfacet:
    case qel_type_playlistitem:
        if (!grabbed->is_mouse_near())
            grabbed->draw_drag_indicator();
        break;
    default:
        break;
    }
}
}

void qel_save_gl_view()
{
    glGetIntegerv(GL_VIEWPORT, qel_saved_viewport);
    glGetDoublev(GL_PROJECTION_MATRIX, qel_saved_projection);
}

void qel_widgetreg::draw_top_level()
{
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0.0f, 0.0f, pass_depth);
    qel_save_gl_view();
    float moved = 0.0f;
    qel_overlay_begin_pass();
    // The list's length is read anew each time: drawing may change it.
    for (size_t i = 0; i < top_level_.size(); ++i) {
        glTranslatef(0.0f, 0.0f, top_level_step);
        moved += top_level_step;
        qel_scoped_attrib_push();
        try {
            top_level_.at(i)->draw();
        } catch (const char*) {
        } catch (const std::out_of_range&) {
        } catch (...) {
            qel_report_error("exception at qel_widgetreg 310");
        }
        qel_scoped_attrib_pop();
        glMatrixMode(GL_MODELVIEW);
    }
    // Open lists over everything drawn above, nearest for the mouse too.
    qel_overlay_end_pass();
    glTranslatef(0.0f, 0.0f, -moved - pass_depth);
}

void qel_widgetreg::update_and_draw()
{
    run_deferred_deletions();
    run_updates();
    draw_top_level();
}

void qel_draw_widgets()
{
    if (!g_widgetreg)
        return;
    // One pointer read for the whole pass: touch expiry, every control's
    // hover test and the drag feedback below all see this position.
    qel_pointer_frame pointer;
    g_widgetreg->expire_touches(qel_clock_ms);

    // Each frame's pass records the pick boxes the mouse uses until the next.
    qel_clear_pick_boxes();
    qel_pick_recording = true;
    qel_pick_boxes.reserve(g_widgetreg->size());
    g_widgetreg->update_and_draw();
    // draw calls outside the pass record nothing once this frame has boxes.
    qel_pick_recording = qel_pick_boxes.empty();
    // Every widget is drawn and nothing is shown yet: the eyedropper reads
    // the frame here.
    qel_colorpicker::take_pending_pick();

    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    const qel_int_point mouse = qel_mouse_client_position();
    const size_t frame_times = qel_note_frame_time(qel_clock_ms);
    draw_fps_text(mouse.x, frame_times);
    draw_drag_feedback(*g_widgetreg, mouse);
    if (const auto& overlay = qel_toolkit_hooks().draw_overlay)
        overlay();

    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
