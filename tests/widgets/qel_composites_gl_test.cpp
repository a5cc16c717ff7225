// The composite controls drawn on a real GL context and checked by reading
// pixels back: panel with clip and resize triangle, pivot handles, the
// navigator's view rectangle, the colour picker's faces and the zoom/pan
// knob. A test fixture only.
#include "qel_gallery_fixture.h"
#include "core/qel_gl.h"
#include "qel_widget_fixture.h"
#include "support/qel_test_gl.h"
#include "widgets/qel_colorpicker.h"
#include "widgets/qel_navigator.h"
#include "widgets/qel_panel.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_pivot.h"
#include "widgets/qel_slider_ext.h"
#include "widgets/qel_zoompanctrl.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace {
// A 340 x 200 canvas: 20 pixels per GUI unit.
class Composites : public qel_gallery_test {
protected:
    void TearDown() override
    {
        qel_gallery_test::TearDown();
        // The selection is shared by all pivots and holds plain addresses, and the pivots of a
        // test are locals, so no entry may carry over into the next test.
        qel_pivot::selected_pivots.clear();
    }
    // The pixel at a point given in GUI units.
    std::array<int, 3> at(float ux, float uy)
    {
        // Waits until the drawing is complete before the pixel is read back.
        glFinish();
        const auto p = gl->pixel(static_cast<int>(ux * 20.0f), static_cast<int>(uy * 20.0f));
        return {p[0], p[1], p[2]};
    }

    registry_fixture fixture;
};
}

TEST_F(Composites, PanelBodyResizeTriangleAndClip)
{
    qel_panel panel;
    panel.set_bbox(1, 1, 8, 8);
    panel.store_default_size();
    panel.draw();
    const auto body = at(4, 4);
    EXPECT_NEAR(body[1], 25, 3) << "the dark body";
    // The panel's lower right corner is at pixel (160, 20); this point is (158, 22), just inside
    // it.
    const auto corner = at(7.9f, 1.1f);
    EXPECT_GT(corner[0], 130) << "the dark red resize triangle";
    EXPECT_LT(corner[1], 10);
    EXPECT_GT(at(8.0f, 6.0f)[1], 40) << "the scrollbar strip on the right edge";

    // Contents drawn inside the clip stop at the panel's inside.
    ASSERT_TRUE(panel.begin_clip());
    // With depth testing on, the panel already drawn could hide the white rectangle, and the clip
    // would not be what is measured.
    glDisable(GL_DEPTH_TEST);
    qel_set_color(qel_col_white);
    // Covers the whole 17 x 10 unit canvas, so any pixel that is not white afterwards was kept out
    // by the clip.
    glRectf(0, 0, 17, 10);
    panel.end_clip();
    // A scissor test left on would cut off whatever is drawn after the panel.
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(at(4, 4)[1], 255);
    EXPECT_EQ(at(0.5f, 4)[1], 0) << "left of the panel";
    EXPECT_EQ(at(4, 9)[1], 0) << "above the panel";
    EXPECT_NE(at(7.9f, 4)[1], 255) << "the scrollbar strip stays clear";
}

TEST_F(Composites, PivotHandlesShowTheSelection)
{
    qel_pivot a(false), b(false), alone(true);
    a.transX = 2;
    a.transY = 2;
    b.transX = 5;
    b.transY = 2;
    alone.transX = 8;
    alone.transY = 2;
    // Only this pivot is in the selection, so a and b differ in nothing but place and membership.
    qel_pivot::selected_pivots.insert(&a);
    a.draw_handle(12);
    b.draw_handle(12);
    // Set just before the standalone handle, which takes the current colour; the other two choose
    // their own.
    qel_set_color({0.0f, 0.0f, 1.0f, 1.0f});
    alone.draw_handle(12);
    const auto sel = at(2.15f, 2.15f);
    EXPECT_GT(sel[0], 240);
    EXPECT_GT(sel[1], 240);
    EXPECT_LT(sel[2], 10) << "selected: yellow";
    EXPECT_NEAR(at(5.15f, 2.15f)[2], 191, 3) << "unselected: light grey";
    EXPECT_GT(at(8.15f, 2.15f)[2], 240) << "standalone: the caller's colour";
    EXPECT_LT(at(8.15f, 2.15f)[0], 10);
    // 2.8 units is pixel 56, 16 pixels from the pivot at 40 and so beyond a 12-pixel handle.
    EXPECT_EQ(at(2.8f, 2.8f)[1], 0) << "the handle spans 12 pixels";
    EXPECT_NEAR(a.get_screen_rect().x2 - a.get_screen_rect().x1, 12.0f, 0.5f);
}

TEST_F(Composites, NavigatorShowsTheZoomedView)
{
    // The owner draws the unit-box navigator scaled to 8 x 8 units at (1, 1).
    qel_navigator nav;
    auto draw = [&nav] {
        // Each drawing starts from the identity; otherwise the second call would scale by 8 on top
        // of the first.
        glLoadIdentity();
        glTranslatef(1, 1, 0);
        glScalef(8, 8, 1);
        qel_set_color(qel_col_panel);
        nav.draw();
    };
    draw();  // records the screen rectangle
    nav.on_child_changed({2.0f, 0.0f, 0.0f, 1.0f});  // zoom in
    // The box starts at pixel 20 and is 8 x 20 = 160 pixels wide. One zoom step moves the view's
    // left edge in by a tenth of that, to pixel 36.
    EXPECT_NEAR(nav.get_pixel_rect().x1, 20.0f + 0.1f * 160.0f, 0.5f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    const auto inside = at(5, 3);
    EXPECT_GT(inside[2], inside[0] + 40) << "the zoomed view is tinted blue";
    // 1.4 units is pixel 28, between the box's edge at 20 and the view's edge at 36.
    const auto outside = at(1.4f, 3);
    EXPECT_NEAR(outside[2], outside[0], 5) << "outside it the plain body";
    // Black would also have equal red and blue, so this makes sure the body was really drawn
    // there.
    EXPECT_GT(outside[0], 20);

    nav.handle_mouse_event([] {
        qel_mouse_event e;
        e.kind = qel_mouse_double_click;
        return e;
    }());
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    const auto full = at(5, 3);
    EXPECT_NEAR(full[2], full[0], 5) << "the full view has no tint";
}

// Runs each control under all four combinations of the two switches. Restoring a fixed state would
// pass some of them, so only putting back what was found passes them all.
TEST_F(Composites, DrawingLeavesDepthTestingAndBlendingAsFound)
{
    qel_button button;
    qel_slider_ext fader_row;
    qel_navigator nav;
    const std::pair<const char*, std::function<void()>> drawers[] = {
        {"button", [&button] { button.draw_with_outline(); }},
        {"extended fader", [&fader_row] { fader_row.draw(); }},
        {"navigator", [&nav] { nav.draw(); }},
    };
    for (const auto& d : drawers) {
        for (const bool depth : {false, true}) {
            for (const bool blend : {false, true}) {
                depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
                blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
                // Clears any transform the control before it may have left, so each run starts
                // alike.
                glLoadIdentity();
                qel_set_color(qel_col_panel);
                d.second();
                EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST) == GL_TRUE, depth) << d.first << " depth " << depth;
                EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, blend) << d.first << " blend " << blend;
            }
        }
    }
}

TEST_F(Composites, ColourPickerFacesFollowTheToggle)
{
    qel_colorpicker picker;
    picker.set_color(0.0f, 1.0f, 0.0f, 1.0f);
    glTranslatef(0.5f, 0.5f, 0);
    picker.draw();
    // Closed: the swatch in the colour, the wheel red at the top.
    const auto swatch = at(0.5f + 9.0f, 0.5f + 3.0f);
    EXPECT_GT(swatch[1], 150);
    EXPECT_LT(swatch[0], 60);
    const auto top = at(0.5f + 2.5f, 0.5f + 4.3f);
    EXPECT_GT(top[0], 200);
    EXPECT_LT(top[2], 120);
    EXPECT_FLOAT_EQ(picker.get_height(), 5.0f);

    // Opening the panel adds two units: the height goes from 5 to 7 and the swatch is looked for
    // higher up.
    picker.panel_toggle.set_value(1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The translation of the first drawing is still in force and would add up to 1.0 without this
    // reset.
    glLoadIdentity();
    glTranslatef(0.5f, 0.5f, 0);
    picker.draw();
    EXPECT_FLOAT_EQ(picker.get_height(), 7.0f);
    EXPECT_GT(at(0.5f + 2.5f, 0.5f + 6.5f)[1], 150) << "the swatch moves to the top row";
}

TEST_F(Composites, ZoomPanKnobDrawsBesideItsField)
{
    qel_zoompanctrl knob;
    glTranslatef(1, 1, 0);
    glPushMatrix();
    qel_set_color(qel_col_panel);
    knob.draw();
    glPopMatrix();
    const qel_rect r = knob.get_screen_rect();
    // The translation puts the control at pixel 20 and the field takes 3.5 x 20 = 70, so the
    // knob's rectangle starts at 90. It covers the knob alone, not the field.
    EXPECT_NEAR(r.x1, 20.0f + 3.5f * 20.0f, 0.5f) << "the knob sits right of the 3.5-unit field";
    EXPECT_NEAR(r.y2 - r.y1, 40.0f, 0.5f);
    EXPECT_GT(at(1 + 3.5f + 0.5f, 1.5f)[1], 20) << "the knob is drawn";
}
