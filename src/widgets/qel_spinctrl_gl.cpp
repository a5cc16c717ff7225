// Drawing of qel_spinctrl (GL, main thread, inside the widget pass).
#include "widgets/qel_spinctrl.h"

#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>

void qel_spinctrl::draw()
{
    const bool has_focus = focused() == this;
    qel_set_color(has_focus ? qel_col_highlight : qel_col_mid);
    qel_widget::draw();
    qel_gl_lift selection_lift;
    qel_set_color(qel_col_panel);
    glBegin(GL_QUADS);
    // Drawn without a test: with no selection both edges coincide and the quad has no area.
    glVertex2f(selection_start_x, bboxy1);
    glVertex2f(selection_end_x, bboxy1);
    glVertex2f(selection_end_x, bboxy2);
    glVertex2f(selection_start_x, bboxy2);
    glEnd();
    qel_gl_lift text_lift(1.0f);
    qel_set_color(qel_col_text);
    std::string shown;
    if (has_focus) {
        shown = text;
        // The bar goes into the copy, not into text: "0.5" with the cursor at 1 shows as "0|.5".
        shown.insert(std::min(static_cast<size_t>(std::max(cursor, 0)), shown.size()), "|");
        shown = shown.substr(0, static_cast<size_t>(max_chars));
    } else if (attached) {
        // Overwrites the edited text too, so digits typed but not applied with Enter are lost once
        // the focus goes, and the next edit starts from this rounded text.
        text = unfocused_text();
        shown = text;
    }
    if (shown.empty() || !g_gltext)
        return;
    glRasterPos2f(0.2f, 0.1f);
    g_gltext->print(shown, 8);
}
