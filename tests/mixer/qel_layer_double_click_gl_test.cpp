// A double click on the active layer's picture, drawn by the layer manager
// in whole widget passes and reached through the router as the canvas hands
// the toolkit's events on (a press, a release, a frame, the double click):
// it resets the layer, and one undo brings back every value the reset set,
// as the Reset button's own undo does.
#include "qel_layer_gl_fixture.h"

#include "core/qel_gl.h"
#include "mixer/qel_layermanager.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_slider_ext.h"
#include "widgets/qel_undo_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
class LayerDoubleClick : public layer_gl_test {
protected:
    void SetUp() override
    {
        layer_gl_test::SetUp();
        if (IsSkipped())
            return;
        qel_view_width = 340;
        qel_view_height = 200;
        qel_undo_history::clear();
        layers = std::make_unique<qel_layermanager>();
        layers->set_bbox(0.0f, 0.0f, 10.0f, 10.0f);
        layers->make_top_level();
        g_layermanager = layers.get();
    }
    void TearDown() override
    {
        g_layermanager = nullptr;
        layers.reset();
        qel_undo_history::clear();
        qel_view_width = 0;
        qel_view_height = 0;
        qel_pick_boxes.clear();
        layer_gl_test::TearDown();
    }
    void frame()
    {
        manager->release_textures_of_class(qel_usage::per_frame);
        glClearColor(0, 0, 0, 1);
        qel_begin_interface_frame();
        qel_draw_widgets();
        glFinish();
    }
    // y from the top, as the canvas gives it.
    static void route(int kind, int x, int y_from_bottom)
    {
        qel_route_mouse_event(0, kind, x, qel_view_height - y_from_bottom);
    }

    std::unique_ptr<qel_layermanager> layers;
};
}  // namespace

TEST_F(LayerDoubleClick, OneUndoBringsBackEveryValueTheDoubleClickOnThePictureReset)
{
    test_clip* clip = new_clip(new_media(320, 240));
    clip->set_output_texture(colour_texture(32, 32, {200, 40, 40}));
    g_trackmanager->add_layer(clip, -33, 0);
    qel_layer* layer = g_trackmanager->get_active_track_layer(0).raw();
    ASSERT_NE(layer, nullptr);
    const struct {
        const char* fader;
        qel_slider_ext& slider;
        float before, reset;
    } faders[] = {
        {"Opacity", layer->opacity, 0.7f, 1.0f},         {"Scale", layer->scale, 0.15f, 0.2f},
        {"TranslationX", layer->translation_x, 0.45f, 0.5f}, {"TranslationY", layer->translation_y, 0.4f, 0.5f},
        {"Rotation", layer->rotation, 0.55f, 0.5f},       {"ScaleXY", layer->scale_xy, 0.6f, 0.5f},
    };
    for (const auto& f : faders)
        f.slider.set_value(f.before);
    layer->update_pivots();
    const auto expect_all = [&](auto value_of, const char* when) {
        for (const auto& f : faders)
            EXPECT_NEAR(f.slider.qel_widget::get_value(), value_of(f), 1e-6) << f.fader << " " << when;
    };

    frame();
    const qel_rect drawn = layer->get_screen_rect();
    ASSERT_GT(drawn.x2 - drawn.x1, 20.0f) << "the picture is drawn";
    // Low in the box's middle, clear of the handles and the "x" at its top.
    const int x = static_cast<int>((drawn.x1 + drawn.x2) / 2.0f);
    const int y = static_cast<int>(drawn.y1 + (drawn.y2 - drawn.y1) / 4.0f);
    ASSERT_EQ(g_widgetreg->get(qel_pick_widgets(x, y).at(0)).raw(), static_cast<qel_widget*>(layer));

    const size_t depth = qel_undo_history::undo_depth();
    route(qel_mouse_press, x, y);
    route(qel_mouse_release, x, y);
    frame();
    route(qel_mouse_double_click, x, y);
    frame();
    expect_all([](const auto& f) { return f.reset; }, "after the double click");
    EXPECT_EQ(qel_undo_history::undo_depth(), depth + 1) << "one gesture, one undo step";

    qel_undo_history::undo();
    expect_all([](const auto& f) { return f.before; }, "after one undo");
    qel_undo_history::redo();
    expect_all([](const auto& f) { return f.reset; }, "after redo");
}
