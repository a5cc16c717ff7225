// Controls laid on a panel, after a whole widget pass: the clip's settings
// panel on its Media and Effects tabs and the render output's two fold-out
// panels. A pick at the middle of each control's visible part must find
// that control (or a part of it) before the panel it lies on, or a click
// there goes to the panel and the control never hears it.
#include "qel_layer_gl_fixture.h"
#include "support/qel_test_pick.h"

#include "mixer/qel_effectregistry.h"
#include "mixer/qel_render.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_slider_ext.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {
// The editor's part as far as these tests need it: it draws one clip's
// panel inside the widget pass.
class clip_stage : public qel_widget {
public:
    explicit clip_stage(qel_clip& c) : clip_(c) {}
    int get_type() override { return qel_type_editor; }
    void draw() override { clip_.draw_panel(); }

private:
    qel_clip& clip_;
};

class PanelPick : public layer_gl_test {
protected:
    void SetUp() override
    {
        layer_gl_test::SetUp();
        if (IsSkipped())
            return;
        qel_view_width = 340;
        qel_view_height = 200;
        // The shipped brightness effect: its fader is a parameter widget
        // drawn on the panels too.
        const auto effects = dir.path() / "effects";
        std::filesystem::create_directories(effects);
        std::filesystem::copy_file(std::filesystem::path(QEL_PROGRAM_PATH).parent_path() / "effects" /
                                       "Brightness.fxpack",
                                   effects / "Brightness.fxpack");
        registry = std::make_unique<qel_effectregistry>(effects.string());
        g_effectregistry = registry.get();
    }
    void TearDown() override
    {
        stage.reset();
        render.reset();
        // The clips let go of their effects while the registry is there.
        clips.clear();
        g_effectregistry = nullptr;
        registry.reset();
        qel_view_width = 0;
        qel_view_height = 0;
        qel_pick_boxes.clear();
        layer_gl_test::TearDown();
    }

    // One frame as the render event draws it.
    void frame()
    {
        manager->release_textures_of_class(qel_usage::per_frame);
        glClearColor(0, 0, 0, 1);
        qel_begin_interface_frame();
        qel_draw_widgets();
        glFinish();
    }
    // A press and a release at canvas pixels with y from the bottom, as the
    // canvas hands them on.
    static void click(std::pair<int, int> at)
    {
        const int y = qel_view_height - at.second;
        qel_route_mouse_event(0, qel_mouse_press, at.first, y);
        qel_route_mouse_event(0, qel_mouse_release, at.first, y);
    }
    // The choice shows the named entry, as when it was chosen there.
    static void choose(qel_choice2& choice, const std::string& name)
    {
        for (int i = 0; !choice.get_entry_text(i).empty(); ++i)
            if (choice.get_entry_text(i) == name) {
                choice.set_value(static_cast<float>(i + 1));
                return;
            }
        ADD_FAILURE() << name << " is not offered";
    }
    // The first panel drawn in the last frame.
    static qel_widget* drawn_panel()
    {
        for (const qel_pick_box& b : qel_pick_boxes) {
            qel_widget* w = g_widgetreg->get(b.widget_id).raw();
            if (w->get_type() == qel_type_panel)
                return w;
        }
        return nullptr;
    }

    std::unique_ptr<qel_effectregistry> registry;
    std::unique_ptr<clip_stage> stage;
    std::unique_ptr<qel_render> render;
};
}

TEST_F(PanelPick, EveryControlOfTheClipsSettingsPanelTakesThePickAtItsMiddle)
{
    test_media* media = new_media(16, 16);
    media->media_file = "/shows/still.png";
    test_clip* c = new_clip(media);
    c->set_place(0.2f, 2.0f);  // a new clip's place: its settings panel at 4.25 .. 7.75 across, 2 .. 6 up
    c->panel_toggle().set_value(1.0f);
    c->ensure_panel();
    stage = std::make_unique<clip_stage>(*c);
    stage->make_top_level();

    frame();
    frame();  // the panel clips to the screen rectangle of its last draw
    qel_widget* panel = drawn_panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(c->get_current_tab(), 21) << "the Media tab first";
    std::vector<qel_test_picked_control> media_tab;
    // The tabs, "Open ...", the media information lines and "Reload media".
    for (const char* text :
         {"Media", "Effects", "Open ...", "/shows/still.png", "Size:16x16", "Length:1/25.000000fps", "Reload media"})
        media_tab.push_back({text, {qel_test_drawn_button(text)}});
    for (int i = 0; i < 4; ++i)
        media_tab.push_back({"media list " + std::to_string(i), {&c->media_list(i), &c->media_list(i).display()}});
    qel_test_expect_each_picked(media_tab, *panel);

    // A click on the tab opens it.
    qel_textbutton* effects_tab = qel_test_drawn_button("Effects");
    ASSERT_NE(effects_tab, nullptr);
    click(qel_test_box_middle(*qel_test_pick_box_of(*effects_tab)));
    EXPECT_EQ(c->get_current_tab(), 22) << "the Effects tab";

    choose(c->effect_choice(1), "Brightness");
    frame();
    const qel_ptr<qel_widget> fader = g_effectregistry->get_parameter("Brightness", c, 0);
    ASSERT_TRUE(fader);
    std::vector<qel_test_picked_control> effects = {{"Media", {qel_test_drawn_button("Media")}},
                                          {"Effects", {qel_test_drawn_button("Effects")}},
                                          {"Brightness fader", {fader.raw()}}};
    for (int i = 0; i < 4; ++i) {
        effects.push_back({"slot " + std::to_string(i), {qel_test_drawn_button(std::to_string(i))}});
        effects.push_back(
            {"effect choice " + std::to_string(i), {&c->effect_choice(i), &c->effect_choice(i).display()}});
    }
    qel_test_expect_each_picked(effects, *panel);
}

TEST_F(PanelPick, EveryControlOfTheRenderOutputsFoldOutPanelsTakesThePickAtItsMiddle)
{
    render = std::make_unique<qel_render>();
    qel_render& r = *render;
    r.make_top_level();
    r.set_bbox(1.0f, 5.5f, 9.0f, 9.5f);  // its fold-out panels hang below, from 5.5 down

    r.transforms_switch().set_value(1.0f);
    frame();
    frame();
    // The switches of the output's own panel below its preview, then the
    // contents of the fold-out panel.
    std::vector<qel_test_picked_control> transforms = {{"keystone switch", {&r.keystone_switch()}},
                                             {"transforms switch", {&r.transforms_switch()}},
                                             {"effects switch", {&r.effects_switch()}},
                                             {"Reset", {&r.reset_button()}}};
    for (qel_slider_ext* fader : {&r.opacity_fader(), &r.scale_fader(), &r.scale_xy_fader(), &r.rotation_fader(),
                                  &r.translation_x_fader(), &r.translation_y_fader()})
        transforms.push_back({fader->get_label(), {fader}});
    qel_test_expect_each_picked(transforms, r.transforms_panel());

    r.transforms_switch().set_value(0.0f);
    r.effects_switch().set_value(1.0f);
    choose(r.effect_list(), "Brightness");
    frame();
    frame();
    const qel_ptr<qel_widget> fader = g_effectregistry->get_parameter("Brightness", &r, 0);
    ASSERT_TRUE(fader);
    const std::vector<qel_test_picked_control> effects = {
        {"Preview FinalFX", {qel_test_drawn_button("Preview FinalFX")}},
        {"preview switch", {&r.preview_finalfx_switch()}},
        {"effect list", {&r.effect_list(), &r.effect_list().display()}},
        {"Brightness fader", {fader.raw()}},
    };
    qel_test_expect_each_picked(effects, r.effects_panel());
}
