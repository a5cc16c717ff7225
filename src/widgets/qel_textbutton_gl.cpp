// Drawing of qel_textbutton (GL, main thread, inside the widget pass).
#include "widgets/qel_textbutton.h"

#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>

namespace {
// Restores the scissor also when printing fails.
class scissor_scope {
public:
    explicit scissor_scope(const qel_rect& r) { qel_save_scissor_intersect(saved_, r); }
    ~scissor_scope() { qel_restore_scissor(saved_); }

private:
    qel_saved_scissor saved_;
};
}

void qel_textbutton::draw()
{
    // Lightens whatever colour is current by 0.1 per channel and leaves alpha alone.
    if (text_hovered && highlight) {
        qel_color c = qel_current_color();
        c.r += 0.1f;
        c.g += 0.1f;
        c.b += 0.1f;
        qel_set_color(c);
    }
    qel_button::draw();
    qel_gl_lift lift;
    const float width = screen_rect.x2 - screen_rect.x1;
    // The estimate goes by font size: 130 pixels at size 8, at 6.5 per character, give 20
    // characters.
    const int g = fit == fitting::line ? qel_gltext::glyphs_in_width(width) : chars_that_fit(width, font_size);
    const int elapsed = qel_clock_ms - hover_start;
    // The marquee waits out the first 500 ms of hovering; taking them off again below makes it
    // begin at offset 0.
    scrolling = hovered && highlight && elapsed > 500;
    // Scrolling overrides the chosen fitting, since only fitted_text can run the marquee.
    if (scrolling || fit == fitting::name)
        drawn_text = fitted_text(text, g, scrolling, elapsed - 500);
    else if (fit == fitting::line)
        drawn_text = fitted_line(text, g);
    else
        drawn_text = fitted_labelled_name(text, g);
    qel_set_color(qel_col_text);
    if (down && highlight) {
        // The shift shrinks as the view widens, 0.02 at a width of 1700; the fallback to 1 avoids
        // dividing by zero.
        const float d = 34.0f / static_cast<float>(qel_view_width > 0 ? qel_view_width : 1);
        glRasterPos2f(bboxx1 + d, bboxy1 - d);
    } else {
        glRasterPos2f(bboxx1, bboxy1);
    }
    // drawn_text is already set by now, so get_shown_text is current even when nothing gets
    // printed.
    if (drawn_text.empty() || !g_gltext)
        return;
    scissor_scope scissor(screen_rect);
    g_gltext->print_in_rect(drawn_text, static_cast<unsigned>(font_size), screen_rect.x1, screen_rect.y1,
                            screen_rect.x2, screen_rect.y2, alignment);
}
