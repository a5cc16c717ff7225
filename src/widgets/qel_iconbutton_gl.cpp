// Drawing of the icon buttons (GL, main thread, inside the widget pass).
#include "widgets/qel_iconbutton.h"

#include "core/qel_gl.h"

#include <GL/glew.h>

// Subclasses supply only draw_symbol; the order is fixed here. The face comes first, and the lift
// object lives until the function returns, so it covers the whole symbol.
void qel_iconbutton::draw()
{
    qel_button::draw();
    qel_gl_lift lift;
    draw_symbol();
}

// Maps fractions to widget coordinates: with bboxx1 = 2 and a width of 4, a = 0.25 gives x = 2 +
// 0.25 * 4 = 3. Call it only between glBegin and glEnd.
void qel_iconbutton::vertex(float a, float b)
{
    glVertex2f(bboxx1 + a * get_width(), bboxy1 + b * get_height());
}

void qel_iconbutton::line(float a1, float b1, float a2, float b2)
{
    glBegin(GL_LINES);
    vertex(a1, b1);
    vertex(a2, b2);
    glEnd();
}

void qel_iconbutton::smooth_triangle(float a1, float b1, float a2, float b2, float a3, float b3)
{
    // GL allows no capability change between glBegin and glEnd, so the scope opens before the one
    // and ends after the other.
    qel_gl_capability_scope smooth(GL_POLYGON_SMOOTH, true);
    glBegin(GL_TRIANGLES);
    vertex(a1, b1);
    vertex(a2, b2);
    vertex(a3, b3);
    glEnd();
}

void qel_iconbutton::bar(float a1, float b1, float a2, float b2)
{
    // The corners run round the edge of the bar; taking them in a crossing order would fold the
    // quad over itself.
    glBegin(GL_QUADS);
    vertex(a1, b1);
    vertex(a2, b1);
    vertex(a2, b2);
    vertex(a1, b2);
    glEnd();
}

void qel_maximizebutton::draw_symbol()
{
    const float lo = 1.0f / 6.0f, hi = 5.0f / 6.0f;
    qel_set_color(qel_col_text);
    line(lo, lo, lo, hi);
    // Only the top edge is thick. The width is GL state that outlives the call, so it goes back to
    // 1 before the other edges.
    glLineWidth(2.0f);
    line(lo, hi, hi, hi);
    glLineWidth(1.0f);
    line(hi, hi, hi, lo);
    line(hi, lo, lo, lo);
}

void qel_minimizebutton::draw_symbol()
{
    qel_set_color(qel_col_text);
    line(0.2f, 0.2f, 0.8f, 0.2f);
}

void qel_deletebutton::draw_symbol()
{
    qel_set_color(qel_col_text);
    // Smoothing is switched on just for the two diagonals and off again, so lines drawn later are
    // not smoothed by it.
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    line(0.2f, 0.2f, 0.8f, 0.8f);
    line(0.2f, 0.8f, 0.8f, 0.2f);
    glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
    glDisable(GL_LINE_SMOOTH);
}

void qel_addbutton::draw_symbol()
{
    qel_set_color(qel_col_text);
    line(0.5f, 0.2f, 0.5f, 0.8f);
    line(0.2f, 0.5f, 0.8f, 0.5f);
}

void qel_subtractbutton::draw_symbol()
{
    qel_set_color(qel_col_text);
    line(0.2f, 0.5f, 0.8f, 0.5f);
}

void qel_playbutton::draw_symbol()
{
    qel_set_color(qel_col_glyph_dark);
    // The fixed symbol wins over running: the square needs running set and fixed_play_symbol
    // clear.
    if (!running || fixed_play_symbol)
        smooth_triangle(0.29f, 0.8f, 0.79f, 0.5f, 0.29f, 0.2f);
    else
        bar(0.25f, 0.2f, 0.75f, 0.8f);
}

void qel_arrowbutton::draw_symbol()
{
    qel_set_color(qel_col_glyph_dark);
    // Larger b is higher: direction 0 has its tip at b = 0.7 above a base at 0.2, and direction 1
    // swaps the two.
    switch (direction) {
    case 0:
        smooth_triangle(0.25f, 0.2f, 0.5f, 0.7f, 0.75f, 0.2f);
        break;
    case 1:
        smooth_triangle(0.25f, 0.7f, 0.5f, 0.2f, 0.75f, 0.7f);
        break;
    case 2:
        smooth_triangle(0.25f, 0.2f, 0.25f, 0.7f, 0.75f, 0.5f);
        break;
    case 3:
        smooth_triangle(0.75f, 0.2f, 0.75f, 0.7f, 0.25f, 0.5f);
        break;
    default:
        break;
    }
}

void qel_skiptonextbutton::draw_symbol()
{
    qel_set_color(qel_col_glyph_dark);
    // The tip of the first triangle touches the base of the second at a = 0.5.
    smooth_triangle(0.15f, 0.8f, 0.5f, 0.5f, 0.15f, 0.2f);
    smooth_triangle(0.5f, 0.8f, 0.85f, 0.5f, 0.5f, 0.2f);
}

void qel_stepnextbutton::draw_symbol()
{
    qel_set_color(qel_col_glyph_dark);
    smooth_triangle(0.2f, 0.8f, 0.75f, 0.5f, 0.2f, 0.2f);
    // The bar starts at a = 0.75, exactly where the triangle's tip ends; move both together.
    bar(0.75f, 0.2f, 0.85f, 0.8f);
}

void qel_stepprevbutton::draw_symbol()
{
    qel_set_color(qel_col_glyph_dark);
    smooth_triangle(0.75f, 0.8f, 0.2f, 0.5f, 0.75f, 0.2f);
    bar(0.1f, 0.2f, 0.2f, 0.8f);
}

void qel_stepfirstbutton::draw_symbol()
{
    qel_set_color(qel_col_glyph_dark);
    smooth_triangle(0.75f, 0.8f, 0.25f, 0.5f, 0.75f, 0.2f);
    // This bar meets the tip at a = 0.25; the gap from 0.14 to 0.16 keeps the two bars apart.
    bar(0.16f, 0.2f, 0.25f, 0.8f);
    bar(0.05f, 0.2f, 0.14f, 0.8f);
}

void qel_pausebutton::draw_symbol()
{
    // The bars stay the same in both states; colour alone shows the pause.
    qel_set_color(paused ? qel_col_highlight : qel_col_glyph_dark);
    bar(0.2f, 0.2f, 0.4f, 0.8f);
    bar(0.6f, 0.2f, 0.8f, 0.8f);
}
