// The control gallery: every control drawn on a real GL context, checked by
// reading pixels back (faces, bevels, symbols). A test fixture only.
#include "qel_gallery_fixture.h"
#include "core/qel_gl.h"
#include "qel_widget_fixture.h"
#include "support/qel_test_gl.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_scrollbar.h"
#include "widgets/qel_slider_ext.h"
#include "widgets/qel_spinctrl.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace {
// A 340 x 200 canvas: 20 pixels per GUI unit.
class Gallery : public qel_gallery_test {
protected:
    void TearDown() override
    {
        qel_gallery_test::TearDown();
        delete g_gltext;
        g_gltext = nullptr;
        qel_clock_ms = 0;
    }
    // Green channel at a point given in GUI units.
    int green(float ux, float uy)
    {
        glFinish();
        return gl->pixel(static_cast<int>(ux * 20.0f), static_cast<int>(uy * 20.0f))[1];
    }
    // The brightest green of the pixel columns within two pixels of x (units).
    int brightest_near_column(float ux, float uy)
    {
        glFinish();
        int best = 0;
        for (int dx = -2; dx <= 2; ++dx)
            best = std::max<int>(best, gl->pixel(static_cast<int>(ux * 20.0f) + dx, static_cast<int>(uy * 20.0f))[1]);
        return best;
    }
    // The darkest non-background green near x (the background is black).
    int darkest_near_column(float ux, float uy)
    {
        glFinish();
        int best = 255;
        for (int dx = -2; dx <= 2; ++dx) {
            const int g = gl->pixel(static_cast<int>(ux * 20.0f) + dx, static_cast<int>(uy * 20.0f))[1];
            if (g > 5)
                best = std::min(best, g);
        }
        return best;
    }
    static void grey(float g) { qel_set_color({g, g, g, 1.0f}); }

    registry_fixture fixture;
};

qel_mouse_event press()
{
    qel_mouse_event e;
    e.kind = qel_mouse_press;
    return e;
}
}

TEST_F(Gallery, ButtonFaceIsAGradientWithARaisedOrSunkenBevel)
{
    qel_button rest, held, flat;
    rest.set_bbox(1, 1, 4, 3);
    held.set_bbox(5, 1, 8, 3);
    flat.set_bbox(9, 1, 12, 3);
    held.handle_mouse_event(press());
    flat.handle_mouse_event(press());
    flat.set_highlight(false);
    for (qel_button* b : {&rest, &held, &flat}) {
        grey(0.5f);
        b->draw_with_outline();
    }
    // Face: top near 0.5, bottom 25/255 darker.
    EXPECT_NEAR(green(2.5f, 2.9f), 127, 3);
    EXPECT_NEAR(green(2.5f, 1.05f), 102, 3);
    // Resting bevel: light left edge (0.7), dark right edge (0.3).
    EXPECT_NEAR(brightest_near_column(1.0f, 2.0f), 178, 3);
    EXPECT_NEAR(darkest_near_column(4.0f, 2.0f), 76, 3);
    // Held: lighter face and a weak sunken edge.
    EXPECT_NEAR(green(6.5f, 2.9f), 191, 3);
    EXPECT_NEAR(darkest_near_column(5.0f, 2.0f), 117, 4);
    // Without highlight a held button looks like a resting one.
    EXPECT_EQ(green(10.5f, 2.9f), green(2.5f, 2.9f));
    EXPECT_EQ(brightest_near_column(9.0f, 2.0f), brightest_near_column(1.0f, 2.0f));
}

TEST_F(Gallery, IconSymbolsLieOverTheFace)
{
    qel_deletebutton del;
    qel_pausebutton pause;
    qel_arrowbutton none(4), right(2);
    qel_playbutton play;
    del.set_bbox(1, 1, 3, 3);
    pause.set_bbox(4, 1, 6, 3);
    none.set_bbox(7, 1, 9, 3);
    right.set_bbox(10, 1, 12, 3);
    play.set_bbox(13, 1, 15, 3);
    play.set_running(true);
    for (qel_button* b : std::initializer_list<qel_button*>{&del, &pause, &none, &right, &play}) {
        grey(0.5f);
        b->draw();
    }
    EXPECT_GT(green(2.0f, 2.0f), 220);               // the cross's middle, light
    EXPECT_LT(green(4.0f + 0.6f, 2.0f), 30);         // a pause bar, dark
    EXPECT_GT(green(5.0f, 2.0f), 90);                // between the bars: face
    EXPECT_NEAR(green(8.0f, 1.9f), green(5.0f, 1.9f), 2);  // direction 4: no symbol
    EXPECT_LT(green(10.0f + 0.8f, 1.9f), 30);        // the arrow's body
    EXPECT_GT(green(10.0f + 1.7f, 2.6f), 90);        // beside its point: face
    EXPECT_LT(green(14.0f, 2.0f), 30);               // running: the stop square
    pause.set_paused(true);
    grey(0.5f);
    pause.draw();
    glFinish();
    EXPECT_GT(gl->pixel(static_cast<int>(4.6f * 20), 40)[0], 140);  // highlight red
}

TEST_F(Gallery, FadersFillToTheirValueAndTheScrollbarShowsItsThumb)
{
    qel_slider vertical, across;
    vertical.set_bbox(1, 1, 2, 6);
    vertical.expanded_rect = qel_rect(0, 0, 3, 9);  // not touched: plain colour
    vertical.set_value(0.4f);
    across.set_bbox(3, 1, 9, 2);
    across.set_horizontal(true);
    across.expanded_rect = qel_rect(0, 0, 1, 1);
    across.set_value(0.5f);
    qel_scrollbar bar, marker;
    bar.set_bbox(10, 1, 11, 9);
    bar.set_content(20, 10);  // thumb 0.25 units
    bar.set_value(1.0f);
    marker.set_bbox(12, 1, 13, 9);
    marker.set_value(0.0f);
    for (qel_widget* w : std::initializer_list<qel_widget*>{&vertical, &across, &bar, &marker}) {
        grey(0.3f);
        w->draw();
    }
    glFinish();
    const auto fill = gl->pixel(30, 40);  // vertical fader, inside the fill (up to y 3)
    EXPECT_GT(fill[0], 240);
    EXPECT_NEAR(fill[1], 161, 3);
    EXPECT_LT(fill[2], 10);
    EXPECT_NEAR(green(1.5f, 4.5f), 76, 3);       // above the fill: the fader's own colour
    EXPECT_NEAR(green(1.05f, 2.0f), 76, 3);      // beside the fill: inset by a tenth
    EXPECT_GT(gl->pixel(static_cast<int>(4.0f * 20), 30)[0], 240);  // across: filled left of the middle
    EXPECT_NEAR(green(8.0f, 1.5f), 76, 3);       // and empty right of it
    // The thumb sits at the top end, kept inside the box.
    const auto thumb = gl->pixel(210, static_cast<int>(8.9f * 20));
    EXPECT_GT(thumb[0], 140);
    EXPECT_LT(thumb[1], 10);
    EXPECT_NEAR(green(10.5f, 5.0f), 76, 3);       // the track elsewhere
    // Without a content size a marker line sits at the value.
    int red_rows = 0;
    for (int y = 20; y < 40; ++y)
        red_rows += gl->pixel(250, y)[0] > 140 && gl->pixel(250, y)[1] < 10;
    EXPECT_GE(red_rows, 1);
}

TEST_F(Gallery, ChoicesShowTheirStateAndTheToggleIsLitRed)
{
    qel_choice off, on;
    qel_toggleabletextbutton lit;
    qel_openpanelchoice closed;
    off.set_bbox(1, 1, 3, 3);
    on.set_bbox(4, 1, 6, 3);
    on.set_value(1.0f);
    lit.set_bbox(7, 1, 10, 3);
    lit.set_value(1.0f);
    for (qel_widget* w : std::initializer_list<qel_widget*>{&off, &on, &lit}) {
        grey(0.5f);
        w->draw();
    }
    glPushMatrix();
    glTranslatef(11, 1, 0);  // the triangle is placed from the frame's origin
    closed.set_bbox(0, 0, 2, 2);
    grey(0.5f);
    closed.draw();
    glPopMatrix();
    EXPECT_NEAR(green(2.0f, 2.0f), green(1.4f, 2.0f), 2);  // off: face only
    EXPECT_GT(green(5.0f, 2.0f), 220);                      // on: the X's middle
    const auto red = gl->pixel(static_cast<int>(8.5f * 20), 55);
    EXPECT_NEAR(red[0], 127, 3);
    EXPECT_LT(red[1], 5);
    EXPECT_LT(green(11.0f + 0.6f, 2.0f), 30);  // closed: the right-pointing triangle's body
    EXPECT_GT(green(11.0f + 1.7f, 2.8f), 90);  // above its point: face
}

TEST_F(Gallery, ALongTextScrollsWhileThePointerRestsAndStandsStillOtherwise)
{
    g_gltext = new qel_gltext();
    QEL_SKIP_UNLESS(g_gltext->has_glyphs(8), "no font 6x10 on the display");
    qel_textbutton b;
    b.set_bbox(1, 1, 4, 2);  // 60 pixels: 9 characters of size 8
    b.set_text("a marquee text that is far too long");
    auto picture = [&](int clock_ms) {
        qel_clock_ms = clock_ms;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        grey(0.3f);
        b.draw();
        glFinish();
        return gl->read_pixels(20, 20, 60, 20);
    };
    const auto still_a = picture(1000);
    const auto still_b = picture(1300);
    EXPECT_EQ(still_a, still_b);
    qel_clock_ms = 1000;
    qel_mouse_event hover;
    hover.kind = qel_mouse_hover;
    b.handle_mouse_event(hover);
    EXPECT_EQ(picture(1400), picture(1450));  // the first half second rests
    const auto moving_a = picture(1600);
    const auto moving_b = picture(1700);
    EXPECT_TRUE(b.is_scrolling());
    EXPECT_NE(moving_a, moving_b);
    EXPECT_NE(moving_a, still_a);
}

TEST_F(Gallery, AnOpenDropDownShowsRowsFromItsScrollbarAndTheFieldItsArrows)
{
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back("entry" + std::to_string(i));
    qel_choice2 list;
    list.set_elements(&ten);
    list.set_row_count(4);
    list.set_selection(6);
    qel_mouse_event release;
    release.kind = qel_mouse_release;
    list.handle_mouse_event(release);
    list.scrollbar().set_value(0.7f);
    glPushMatrix();
    glTranslatef(1, 8, 0);
    list.draw();
    glPopMatrix();
    EXPECT_FLOAT_EQ(list.get_top_row(), 3.0f);  // the scrollbar rules the open list
    EXPECT_EQ(list.row(0).get_text(), "entry3");
    // Rows lie below the face: alternating greys, the thumb at the right.
    EXPECT_NEAR(green(2.0f, 7.5f), green(2.0f, 5.5f), 3);
    EXPECT_NE(green(2.0f, 7.5f), 0);
    // Closed from outside, the top row stays 3 while entry 6 is selected;
    // asking for entry 3 selects it.
    list.raw_mouse(true, 0, 339, 1);
    ASSERT_FALSE(list.get_is_open());
    list.set_selection(3);
    EXPECT_EQ(list.get_selection(), 3);

    qel_intcontrol field(false);
    glPushMatrix();
    glTranslatef(10, 1, 0);
    grey(0.3f);
    field.draw();
    glPopMatrix();
    EXPECT_GT(green(10.0f + 5.6f, 1.0f + 0.8f), 220);  // the up arrow, light grey
    EXPECT_GT(green(10.0f + 6.5f, 1.5f), 60);          // the minus button's face
}

TEST_F(Gallery, TheFaderRowAndTheFocusedSpinControl)
{
    qel_slider_ext row;
    row.set_bboxx2(8.0f);  // title 4, fader 3.5, spin 2.5
    row.set_title("gain");
    row.set_value(1.0f);
    glPushMatrix();
    glTranslatef(1, 1, 0);
    row.draw();
    glPopMatrix();
    const auto fader = gl->pixel(static_cast<int>((1 + 4 + 1.5f) * 20), 30);
    EXPECT_GT(fader[0], 240);  // the full fader's orange
    EXPECT_NEAR(fader[1], 161, 3);
    EXPECT_NEAR(green(1.0f + 2.0f, 1.5f), 127, 40);  // the title area, mid grey

    qel_spinctrl spin;
    qel_mouse_event press;
    press.kind = qel_mouse_press;
    spin.handle_mouse_event(press);
    glPushMatrix();
    glTranslatef(1, 4, 0);
    spin.draw();
    glPopMatrix();
    const auto focused = gl->pixel(static_cast<int>(4.5f * 20), static_cast<int>(4.5f * 20));
    EXPECT_GT(focused[0], 140);  // the focused field is highlighted red
    EXPECT_LT(focused[1], 10);
    qel_spinctrl::clear_focus();
}
