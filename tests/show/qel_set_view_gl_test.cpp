// The set's column as drawn: an empty set is only its box and outline;
// with patches the transport buttons sit in a row at the bottom and the
// patch stack scrolls above them, clipped above the buttons.
#include "mixer/qel_patch.h"
#include "show/qel_set.h"
#include "support/qel_test_interface_gl.h"
#include "widgets/qel_widget_globals.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The canvas is 340 pixels wide, so a unit is 20 pixels; the set takes the
// last two units, the full 10 units high.
constexpr int set_left_px = 300;

bool near(const std::array<uint8_t, 4>& p, int r, int g, int b, int tolerance = 3)
{
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

// The set's background (0.15 grey).
bool is_background(const std::array<uint8_t, 4>& p)
{
    return near(p, 38, 38, 38);
}

std::string describe(const std::array<uint8_t, 4>& p)
{
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

}  // namespace

class SetView : public qel_interface_gl_test {
protected:
    void SetUp() override
    {
        static const bool toolkit = [] {
            qel_keep_toolkit_started();
            return true;
        }();
        (void)toolkit;
        qel_interface_gl_test::SetUp();
        if (!gl)
            return;
        g_widgetreg = new qel_widgetreg();
        set = std::make_unique<qel_set>(0);
        set->set_bbox(15.0f, 0.0f, 17.0f, 10.0f);
        set->make_top_level();
    }
    void TearDown() override
    {
        set.reset();
        delete g_widgetreg;
        g_widgetreg = nullptr;
        qel_interface_gl_test::TearDown();
    }
    // A closed patch whose thumbnail is one flat colour.
    qel_patch* add_patch(uint8_t r, uint8_t g, uint8_t b)
    {
        auto p = std::make_unique<qel_patch>();
        p->open_position = 0.0f;
        p->open_velocity = -1.0f;
        qel_rgb_picture picture;
        picture.width = qel_patch::preview_width;
        picture.height = qel_patch::preview_height;
        for (int i = 0; i < picture.width * picture.height; ++i) {
            picture.rgb.push_back(r);
            picture.rgb.push_back(g);
            picture.rgb.push_back(b);
        }
        p->write_thumbnail(picture);
        qel_patch* raw = p.get();
        set->add_patch(std::move(p));
        return raw;
    }
    // Patch i's colour: distinct and far from every grey of the interface.
    static std::array<uint8_t, 3> colour_of(int i) { return {uint8_t(40 + 10 * i), 230, uint8_t(200 - 9 * i)}; }

    std::unique_ptr<qel_set> set;
};

TEST_F(SetView, AnEmptySetIsItsBoxAndOutlineOnly)
{
    frame();
    // Inside: the background everywhere, where buttons, scrollbar and
    // patches would be too.
    for (int y = 1; y < 199; y += 3)
        for (int x = set_left_px + 1; x < 339; x += 2)
            ASSERT_TRUE(is_background(gl->pixel(x, y))) << x << "," << y << ": " << describe(gl->pixel(x, y));
    // The outline runs round the box in the light grey.
    // (A line on a pixel boundary lands on either side of it.)
    EXPECT_TRUE(near(gl->pixel(set_left_px, 100), 191, 191, 191) || near(gl->pixel(set_left_px - 1, 100), 191, 191, 191))
        << describe(gl->pixel(set_left_px, 100));
    EXPECT_TRUE(near(gl->pixel(320, 199), 191, 191, 191)) << describe(gl->pixel(320, 199));
}

TEST_F(SetView, TheFirstPatchBringsFourButtonSquaresInARowAtTheBottom)
{
    frame();
    // Empty: nothing where the buttons go.
    for (int x = 303; x < 332; ++x)
        ASSERT_TRUE(is_background(gl->pixel(x, 7))) << x;

    add_patch(0, 230, 0);
    frame();
    // Squares of 0.25 units (5 pixels) with left edges at 15.25, 15.5625,
    // 15.875 and 16.1875 units, from y 0.25 to 0.5: each face fills its
    // square, and each left edge carries the light bevel (0.35 + 0.2 grey);
    // the right edges are dark, like the set's background.
    const int lefts[] = {305, 311, 317, 323};
    std::vector<int> light;
    for (int x = 300; x < 334; ++x)
        if (near(gl->pixel(x, 7), 140, 140, 140))
            light.push_back(x);
    ASSERT_EQ(light.size(), 4u) << describe(gl->pixel(305, 7));
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(light[i], lefts[i], 1) << "button " << i;
    // Two spacings of 1.25 button sizes between edges that lie off pixel
    // boundaries (15.5625 and 16.1875 units).
    EXPECT_EQ(light[3] - light[1], 12) << light[1] << " " << light[3];
    for (const int left : {305, 311, 317, 323})
        for (int x = left + 2; x <= left + 3; ++x)
            for (int y = 6; y <= 8; ++y)
                EXPECT_FALSE(is_background(gl->pixel(x, y))) << "face at " << x << "," << y;
    for (const int y : {2, 3, 12, 14})
        EXPECT_TRUE(is_background(gl->pixel(307, y))) << "row " << y << ": " << describe(gl->pixel(307, y));
    EXPECT_TRUE(is_background(gl->pixel(302, 7))) << "left of the first button";
    EXPECT_TRUE(is_background(gl->pixel(331, 7))) << "right of the last button";
    // The scrollbar along the right side, from 1.75 units up (1 unit in the
    // frame raised by three button sizes).
    bool scrollbar = false;
    for (int x = 335; x < 339; ++x)
        scrollbar = scrollbar || !is_background(gl->pixel(x, 100));
    EXPECT_TRUE(scrollbar);
    EXPECT_TRUE(is_background(gl->pixel(337, 30))) << describe(gl->pixel(337, 30));
}

TEST_F(SetView, TheStackScrollsItsUpperPatchesIntoViewAndClipsAboveTheButtons)
{
    // Twenty closed patches: each 0.69 units high in steps of 0.76, from 0.92
    // units up; the clip keeps 0.75 to 9.75 units.
    constexpr int count = 20;
    for (int i = 0; i < count; ++i) {
        const auto c = colour_of(i);
        add_patch(c[0], c[1], c[2]);
    }
    // A sample inside patch i's thumbnail (left of its play button, above
    // its title), scrolled down by `down` units.
    auto sample_of = [](int i, float down) {
        const float d = 2.0f / 12.0f, e = 9.0f / 52.0f;
        const float x = 15.0f + d + 0.25f * 8.0f * d;
        const float y = 0.75f + e + 1.1f * 4.0f * e * static_cast<float>(i) + 0.7f * 4.0f * e - down;
        return std::pair<int, int>{static_cast<int>(x * 20.0f), static_cast<int>(y * 20.0f)};
    };
    auto shows = [&](int i, float down) {
        const auto [x, y] = sample_of(i, down);
        if (y < 0 || y >= 200)
            return false;
        const auto c = colour_of(i);
        return near(gl->pixel(x, y), c[0], c[1], c[2], 12);
    };
    struct scroll_case {
        float value;
        float down;  // 20 patches x value - 10 units high, at least 0
        std::vector<int> shown, hidden;
    };
    const scroll_case cases[] = {
        {0.0f, 0.0f, {0, 1, 5, 10}, {11}},
        {0.5f, 0.0f, {0, 10}, {11}},
        {0.75f, 5.0f, {6, 12, 17}, {5}},
        {1.0f, 10.0f, {13, 19}, {12}},
    };
    for (const scroll_case& k : cases) {
        set->scrollbar.set_value(k.value);
        frame();
        for (const int i : k.shown)
            EXPECT_TRUE(shows(i, k.down)) << "scrollbar " << k.value << ": patch " << i << " in view";
        for (const int i : k.hidden) {
            const auto [x, y] = sample_of(i, k.down);
            ASSERT_TRUE(y >= 0 && y < 200) << "patch " << i << " is on the canvas";
            EXPECT_TRUE(is_background(gl->pixel(x, y)))
                << "scrollbar " << k.value << ": patch " << i << " clipped: " << describe(gl->pixel(x, y));
        }
    }
}

TEST_F(SetView, APatchQueuedForRemovalIsGoneFromTheSameFramesStack)
{
    const auto a = colour_of(0), b = colour_of(1);
    qel_patch* first = add_patch(a[0], a[1], a[2]);
    add_patch(b[0], b[1], b[2]);
    frame();
    set->delete_patch_later(first);
    frame();
    ASSERT_EQ(set->patch_count(), 1);
    // The remaining patch moved down to the first place.
    const int x = static_cast<int>((15.0f + 0.5f) * 20.0f);
    const int y = static_cast<int>((0.75f + 9.0f / 52.0f + 0.7f * 4.0f * 9.0f / 52.0f) * 20.0f);
    EXPECT_TRUE(near(gl->pixel(x, y), b[0], b[1], b[2], 12)) << describe(gl->pixel(x, y));
}

TEST_F(SetView, TheScalingRoutineMakesAUnitSeventeenPixelsWhateverTheScaleBefore)
{
    for (const float before : {1.0f, 0.5f, 3.0f}) {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glTranslatef(2.0f, 1.0f, 0.5f);
        glScalef(before, 2.0f * before, 4.0f);
        set->scale_to_canvas_pixels();
        GLfloat m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        glPopMatrix();
        // 17 pixels of a 340-pixel canvas are 0.85 units.
        EXPECT_NEAR(m[0], 0.85f, 1e-5f) << before;
        EXPECT_NEAR(m[5], 0.85f, 1e-5f) << before;
        EXPECT_NEAR(m[10], 4.0f, 1e-5f) << before;
        EXPECT_NEAR(m[12], 2.0f, 1e-5f) << before;
    }
}
