// The colour picker's eyedropper through whole widget passes: a press on the
// picker and a drag to a point of the canvas give the colour drawn there, on
// the picker's own wheel and on a picture elsewhere on the canvas. The test
// window's buffers are never swapped, so only the frame as it is drawn holds
// those colours.
#include "core/qel_gl.h"
#include "qel_widget_fixture.h"
#include "support/qel_test_interface_gl.h"
#include "widgets/qel_colorpicker.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_undo_history.h"
#include "widgets/qel_widget_types.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {
// A picture of four flat quarters, drawn as a texture over its box, as a
// clip's picture is.
class picture_widget : public qel_widget {
public:
    static constexpr std::array<std::array<uint8_t, 4>, 4> quarters = {
        {{{40, 200, 120, 255}}, {{230, 150, 20, 255}}, {{90, 60, 210, 255}}, {{250, 250, 250, 255}}}};

    picture_widget()
    {
        std::vector<uint8_t> rgba;
        for (const auto& q : quarters)
            rgba.insert(rgba.end(), q.begin(), q.end());
        texture_ = qel_test_texture(2, 2, rgba.data());
    }
    ~picture_widget() override { glDeleteTextures(1, &texture_); }
    int get_type() override { return qel_type_button; }
    void draw() override
    {
        qel_widget::draw();
        glPushMatrix();
        glTranslatef(0.0f, 0.0f, 0.01f);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(bboxx1, bboxy1);
        glTexCoord2f(1, 0);
        glVertex2f(bboxx2, bboxy1);
        glTexCoord2f(1, 1);
        glVertex2f(bboxx2, bboxy2);
        glTexCoord2f(0, 1);
        glVertex2f(bboxx1, bboxy2);
        glEnd();
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
        glPopMatrix();
    }

private:
    GLuint texture_ = 0;
};

// A 340 x 200 canvas: 20 pixels per unit. The picker lies at the origin
// (its wheel centred at 2.5, 2.5 units, radius 2.25), the picture at 14..16
// by 6..8 units.
class ColourPickerEyedropper : public qel_interface_gl_test {
protected:
    static int px(float units) { return static_cast<int>(std::lround(units * 20.0f)); }
    // Presses on the picker's wheel, drags to (x, y) in units, draws a
    // frame and lets go: the drag's pick is served by that frame.
    qel_color pick_at(qel_colorpicker& picker, float x, float y)
    {
        qel_route_mouse_event(0, qel_mouse_press, px(2.5f), 200 - px(2.5f));
        qel_route_mouse_event(0, qel_mouse_drag, px(x), 200 - px(y));
        frame();
        qel_route_mouse_event(0, qel_mouse_release, px(x), 200 - px(y));
        return picker.get_color();
    }

    registry_fixture fixture;
};

std::string text_of(const qel_color& c)
{
    return std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b);
}
}

TEST_F(ColourPickerEyedropper, ADragPicksTheDrawnColourOnTheWheelAndOnAPicture)
{
    auto* picker = new qel_colorpicker;
    picker->make_top_level();
    auto* picture = new picture_widget;
    picture->set_bbox(14.0f, 6.0f, 16.0f, 8.0f);
    picture->make_top_level();
    picker->set_color(0.5f, 0.5f, 0.5f, 1.0f);
    frame();

    struct pick_case {
        const char* what;
        float x, y;
        std::array<float, 3> want;
        float tolerance;
    };
    // On the wheel 1.9 units out from the centre the hue is mixed with
    // 16 % of the centre's white.
    const float white = 1.0f - 1.9f / 2.25f;
    const float sin120 = std::sqrt(3.0f) / 2.0f;
    const std::vector<pick_case> cases = {
        {"the wheel's red, at the top", 2.5f, 2.5f + 1.9f, {1.0f, white, white}, 0.08f},
        {"the wheel's green, a third round", 2.5f + 1.9f * sin120, 2.5f - 0.95f, {white, 1.0f, white}, 0.08f},
        {"the wheel's blue, two thirds round", 2.5f - 1.9f * sin120, 2.5f - 0.95f, {white, white, 1.0f}, 0.08f},
        {"the picture's lower left quarter", 14.5f, 6.5f, {40 / 255.0f, 200 / 255.0f, 120 / 255.0f}, 0.02f},
        {"the picture's lower right quarter", 15.5f, 6.5f, {230 / 255.0f, 150 / 255.0f, 20 / 255.0f}, 0.02f},
        {"the picture's upper left quarter", 14.5f, 7.5f, {90 / 255.0f, 60 / 255.0f, 210 / 255.0f}, 0.02f},
    };
    for (const pick_case& c : cases) {
        SCOPED_TRACE(c.what);
        const qel_color got = pick_at(*picker, c.x, c.y);
        EXPECT_NEAR(got.r, c.want[0], c.tolerance) << text_of(got);
        EXPECT_NEAR(got.g, c.want[1], c.tolerance) << text_of(got);
        EXPECT_NEAR(got.b, c.want[2], c.tolerance) << text_of(got);
        EXPECT_FLOAT_EQ(picker->brightness_slider.get_value(), 1.0f) << "a pick is the new base at full brightness";
    }

    // A drag whose picker goes before the next frame picks nothing.
    qel_route_mouse_event(0, qel_mouse_press, px(2.5f), 200 - px(2.5f));
    qel_route_mouse_event(0, qel_mouse_drag, px(15.5f), 200 - px(7.5f));
    delete picker;
    frame();
    delete picture;
}

// A plain click on the wheel picks the colour under it, as a drag does, and
// is one undo step whose redo gives that colour again; a click on the face
// beside the wheel picks nothing and records nothing.
TEST_F(ColourPickerEyedropper, AClickOnTheWheelPicksTheColourUnderItAsOneUndoStep)
{
    qel_undo_history::clear();
    auto* picker = new qel_colorpicker;
    picker->make_top_level();
    const float white = 1.0f - 1.9f / 2.25f;
    const float sin120 = std::sqrt(3.0f) / 2.0f;
    const struct {
        const char* what;
        float x, y;
        bool picks;
        std::array<float, 3> want;
    } clicks[] = {
        {"the wheel's red, at the top", 2.5f, 2.5f + 1.9f, true, {1.0f, white, white}},
        {"the wheel's green, a third round", 2.5f + 1.9f * sin120, 2.5f - 0.95f, true, {white, 1.0f, white}},
        {"the wheel's white centre", 2.5f, 2.5f, true, {1.0f, 1.0f, 1.0f}},
        {"the face beside the wheel", 8.0f, 0.6f, false, {0.5f, 0.5f, 0.5f}},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.what);
        picker->set_color(0.5f, 0.5f, 0.5f, 1.0f);  // its owner's colour
        frame();
        const size_t depth = qel_undo_history::undo_depth();
        qel_route_mouse_event(0, qel_mouse_press, px(c.x), 200 - px(c.y));
        qel_route_mouse_event(0, qel_mouse_release, px(c.x), 200 - px(c.y));
        frame();
        const qel_color got = picker->get_color();
        EXPECT_NEAR(got.r, c.want[0], 0.08f) << text_of(got);
        EXPECT_NEAR(got.g, c.want[1], 0.08f) << text_of(got);
        EXPECT_NEAR(got.b, c.want[2], 0.08f) << text_of(got);
        if (!c.picks) {
            EXPECT_EQ(qel_undo_history::undo_depth(), depth) << "nothing picked, nothing to undo";
            continue;
        }
        ASSERT_EQ(qel_undo_history::undo_depth(), depth + 1);
        qel_undo_history::undo();
        EXPECT_FLOAT_EQ(picker->get_color().r, 0.5f) << "undo: the colour the click found";
        qel_undo_history::redo();
        EXPECT_NEAR(picker->get_color().r, c.want[0], 0.08f) << "redo: the colour the click picked";
    }
    delete picker;
    qel_undo_history::clear();
}
