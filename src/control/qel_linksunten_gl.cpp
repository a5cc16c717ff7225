// The generator panel's drawing (GL, main thread, inside the widget pass).
#include "control/qel_linksunten.h"

#include "core/qel_configstore.h"
#include "core/qel_gl.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>

void qel_linksunten::draw()
{
    apply_levels();
    draw_panel_box();
    // The sliders and the tap button run every frame, but are not drawn yet:
    // their places in the strip collide with the frame-rate line at the
    // bottom left; they are reachable by address, routes and IO maps.
    bool show_loop = true;
    {
        qel_configref config;
        show_loop = config->get_bool("/generators/", "showtimeloop", true);
    }
    if (show_loop)
        step_beat();
    const std::string& status = status_.get_text();
    if (status.empty() || !g_gltext)
        return;
    // Right-aligned, so the frame-rate line at the bottom left stays clear.
    const qel_rect r = get_screen_rect();
    qel_set_color(qel_col_text);
    glRasterPos3f(bboxx1, bboxy1, 0.02f);
    g_gltext->print_in_rect(status, 8, r.x1, r.y1, r.x2, r.y2, 2);
}
