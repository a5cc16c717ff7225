// Patch thumbnails drawn in real widget passes: the open and close
// animation, which controls show in which state, the highlighted title read
// back, and the matrix and scissor state left as found.
#include "mixer/qel_patch.h"
#include "support/qel_test_interface_gl.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>
#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <memory>

namespace {
// Stands where the set will stand: a top-level widget drawing one patch at
// (5, 1), with the scissor box of a panel around it.
class patch_host : public qel_widget {
public:
    int get_type() override { return qel_type_panel; }
    void draw() override
    {
        glPushMatrix();
        glTranslatef(5.0f, 1.0f, 0.0f);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 200, 150);
        glGetFloatv(GL_MODELVIEW_MATRIX, before.data());
        patch->draw_patch(highlighted);
        glGetFloatv(GL_MODELVIEW_MATRIX, after.data());
        scissor_on_after = glIsEnabled(GL_SCISSOR_TEST);
        glGetIntegerv(GL_SCISSOR_BOX, scissor_after.data());
        glDisable(GL_SCISSOR_TEST);
        glPopMatrix();
    }
    qel_patch* patch = nullptr;
    bool highlighted = false;
    std::array<float, 16> before{}, after{};
    bool scissor_on_after = false;
    std::array<int, 4> scissor_after{};
};
}

class PatchThumbnail : public qel_interface_gl_test {
protected:
    void SetUp() override
    {
        qel_interface_gl_test::SetUp();
        if (!gl)
            return;
        g_widgetreg = new qel_widgetreg();
        patch = std::make_unique<qel_patch>();
        host = std::make_unique<patch_host>();
        host->patch = patch.get();
        host->make_top_level();
    }
    void TearDown() override
    {
        host.reset();
        patch.reset();
        delete g_widgetreg;
        g_widgetreg = nullptr;
        qel_interface_gl_test::TearDown();
    }
    bool drawn(const qel_widget& w) const
    {
        return std::any_of(qel_pick_boxes.begin(), qel_pick_boxes.end(),
                           [&](const qel_pick_box& b) { return b.widget_id == w.get_id(); });
    }
    // Frames until the patch rests, at most `limit`.
    int frames_until_rest(int limit)
    {
        int n = 0;
        do {
            frame();
            ++n;
            EXPECT_TRUE(std::equal(host->before.begin(), host->before.end(), host->after.begin(),
                                   [](float a, float b) { return std::abs(a - b) < 1e-5f; }))
                << "frame " << n << " moved the model-view matrix";
            EXPECT_TRUE(host->scissor_on_after) << "frame " << n;
            EXPECT_EQ(host->scissor_after, (std::array<int, 4>{0, 0, 200, 150})) << "frame " << n;
        } while (patch->open_velocity != 0.0f && n < limit);
        return n;
    }
    void click_patch()
    {
        qel_mouse_event e;
        e.kind = qel_mouse_press;
        patch->handle_mouse_event(e);
        e.kind = qel_mouse_release;
        patch->handle_mouse_event(e);
    }

    std::unique_ptr<qel_patch> patch;
    std::unique_ptr<patch_host> host;
};

TEST_F(PatchThumbnail, ANewPatchIsDrawnOpenAndClosesInNineFramesThenOpensAgainOnAClick)
{
    frame();
    EXPECT_EQ(patch->current_box, patch->open_box) << "the first frame shows the box before the step";
    EXPECT_NEAR(patch->open_position, 0.88f, 1e-6);
    EXPECT_FALSE(drawn(patch->keep_running_label)) << "the settings show only fully open";
    EXPECT_TRUE(drawn(patch->delete_button));
    EXPECT_EQ(1 + frames_until_rest(20), 9);
    EXPECT_EQ(patch->open_position, 0.0f);
    frame();
    EXPECT_EQ(patch->current_box, patch->closed_box);
    EXPECT_FALSE(drawn(patch->delete_button)) << "closed: body, picture, play button and title only";
    EXPECT_TRUE(drawn(patch->play_button));
    EXPECT_TRUE(drawn(patch->title));

    // A click while it rests; a dragged patch is not clicked.
    qel_mouse_event e;
    e.kind = qel_mouse_press;
    patch->handle_mouse_event(e);
    e.kind = qel_mouse_drag;
    patch->handle_mouse_event(e);
    e.kind = qel_mouse_release;
    patch->handle_mouse_event(e);
    EXPECT_EQ(patch->open_velocity, 0.0f);
    click_patch();
    EXPECT_EQ(patch->open_velocity, 1.0f);
    EXPECT_EQ(frames_until_rest(20), 9);
    EXPECT_EQ(patch->open_position, 1.0f);
    frame();
    EXPECT_TRUE(drawn(patch->keep_running_label));
    EXPECT_TRUE(drawn(patch->fade_in_time));
    EXPECT_TRUE(drawn(patch->fade_in_mode_choice));
}

TEST_F(PatchThumbnail, TheTitleOfTheHighlightedPatchIsDarkRed)
{
    for (bool highlighted : {true, false}) {
        // Closed, the title is the lowest 0.3 of the thumbnail's one unit.
        patch->open_position = 0.0f;
        patch->open_velocity = 0.0f;
        host->highlighted = highlighted;
        frame();
        // Just below the top edge of the title's face, where the gradient
        // starts from the colour set for it.
        const qel_rect r = patch->title.get_screen_rect();
        const auto p = gl->pixel(static_cast<int>((r.x1 + r.x2) / 2), static_cast<int>(std::max(r.y1, r.y2)) - 2);
        if (highlighted) {
            EXPECT_NEAR(p[0], 0.6 * 255, 30) << "red";
            EXPECT_LT(p[1], 10);
            EXPECT_LT(p[2], 10);
        } else {
            EXPECT_NEAR(p[0], p[1], 3) << "grey";
            EXPECT_NEAR(p[1], p[2], 3);
        }
    }
}
