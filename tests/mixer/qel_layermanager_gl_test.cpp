// The layer manager drawn on a real context: slot previews with the active
// slot's dark red rim, empty slots left bare, the matrix left as found; the
// textured buttons' drawing rules.
#include "qel_layer_fixture.h"

#include "core/qel_gl.h"
#include "mixer/qel_layermanager.h"
#include "mixer/qel_layerpreviewbutton.h"
#include "support/qel_test_gl.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_texturedbutton.h"

#include <GL/glew.h>
#include <array>
#include <gtest/gtest.h>

// Draws a layer manager into a 340 by 200 test context and judges it by single pixels and by
// recorded pick boxes. Each test adds textured clips to the global track manager, calls draw(),
// and then reads rim colours through rim_of or searches qel_pick_boxes. The pixel positions hold
// only for the box and scale set up here, so the set_bbox call, the glScalef in draw() and the
// factor 80 in rim_of must change together.
class LayerManagerDrawing : public layer_test {
protected:
    void SetUp() override
    {
        layer_test::SetUp();
        QEL_REQUIRE_DISPLAY();
        gl = std::make_unique<qel_test_gl>(340, 200);
        qel_view_width = 340;
        qel_view_height = 200;
        manager = std::make_unique<qel_layermanager>();
        // 4 x 2.5 units, drawn four times enlarged: 80 pixels a unit.
        manager->set_bbox(0.0f, 0.0f, 4.0f, 2.5f);
    }
    void TearDown() override
    {
        // The manager goes before the fixture tears down what it works on, and the context goes
        // last, so whatever is released before it still has one.
        manager.reset();
        layer_test::TearDown();
        gl.reset();
        qel_view_width = 0;
        qel_view_height = 0;
        qel_pick_boxes.clear();
    }
    void draw()
    {
        glClearColor(0, 0, 0, 1);
        qel_begin_interface_frame();
        qel_save_gl_view();
        glPushMatrix();
        glScalef(4.0f, 4.0f, 1.0f);
        // Both matrices are read inside the push and pop, so comparing them shows what
        // manager->draw() itself leaves behind; after glPopMatrix a leaked change could be hidden.
        glGetFloatv(GL_MODELVIEW_MATRIX, before.data());
        manager->draw();
        glGetFloatv(GL_MODELVIEW_MATRIX, after.data());
        glPopMatrix();
        glFinish();
    }
    // The left rim of slot s's preview: x 2.55 .. 2.64 units, the slot's
    // middle height (slots stand 0.25 apart from 0.25 up).
    std::array<uint8_t, 4> rim_of(int slot)
    {
        // Slot 0 gives 0.25 + 0.025 + 0.0675 = 0.3425 units, pixel row 27; slot 1 gives 0.5925,
        // row 47. The column is 207 for every slot.
        const float y_units = 0.25f * (slot + 1) + 0.025f + 0.5f * 0.9f * 0.15f;
        return gl->pixel(static_cast<int>(2.59f * 80.0f), static_cast<int>(y_units * 80.0f));
    }
    test_clip* clip_with_texture()
    {
        test_clip* clip = new_clip(new_media(32, 32));
        // White, so a sample that strayed from the rim into the picture would read near 255, far
        // above the rim colours the test expects.
        const std::vector<uint8_t> white(32 * 32 * 4, 255);
        clip->set_output_texture(qel_test_texture(32, 32, white.data()));
        return clip;
    }

    std::unique_ptr<qel_test_gl> gl;
    std::unique_ptr<qel_layermanager> manager;
    std::array<float, 16> before{}, after{};
};

TEST_F(LayerManagerDrawing, TheActiveSlotsPreviewHasTheDarkRedRimAndEmptySlotsShowNoPreview)
{
    g_trackmanager->add_layer(clip_with_texture(), -33, 1);
    g_trackmanager->add_layer(clip_with_texture(), -33, 0);  // the newest is active
    draw();
    const auto active = rim_of(0);
    EXPECT_NEAR(active[0], 0.3 * 255, 4);
    EXPECT_LT(active[1], 4);
    EXPECT_LT(active[2], 4);
    const auto other = rim_of(1);
    EXPECT_NEAR(other[0], 0.35 * 255, 4);
    EXPECT_NEAR(other[1], 0.35 * 255, 4);
    const auto empty = rim_of(2);
    EXPECT_NEAR(empty[0], 0.15 * 255, 4) << "the panel's background";
    EXPECT_EQ(before, after);

    g_trackmanager->select_layer(1);
    draw();
    // Red tells the rims apart despite the tolerance: 72.5 to 80.5 when active, 85.25 to 93.25
    // otherwise. The next check uses green, under 4 on an active rim and about 89 on another.
    EXPECT_NEAR(rim_of(1)[0], 0.3 * 255, 4);
    EXPECT_NEAR(rim_of(0)[1], 0.35 * 255, 4);
}

TEST_F(LayerManagerDrawing, APreviewNotDrawnInAFrameCannotBeClicked)
{
    g_trackmanager->add_layer(clip_with_texture(), -33, 0);
    qel_pick_recording = true;
    qel_pick_boxes.clear();
    draw();
    qel_pick_recording = false;
    auto picked = [&](const qel_widget& w) {
        for (const qel_pick_box& b : qel_pick_boxes)
            if (b.widget_id == w.get_id())
                return true;
        return false;
    };
    EXPECT_TRUE(picked(manager->preview_button(0)));
    EXPECT_FALSE(picked(manager->preview_button(1)));
    EXPECT_TRUE(picked(g_trackmanager->get_active_track_layer(0)->chain_toggle));

    qel_texturedbutton plain;
    qel_pick_recording = true;
    qel_pick_boxes.clear();
    static_cast<qel_widget&>(plain).draw();
    EXPECT_TRUE(qel_pick_boxes.empty()) << "a textured button draws only when its owner draws it textured";
    plain.draw_textured(1.0, 1.0);
    EXPECT_EQ(qel_pick_boxes.size(), 1u);
    qel_pick_recording = false;
}
