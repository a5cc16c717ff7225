// The editor panel in whole widget passes: the tab strip along its lower
// edge takes clicks, and the kiosk cover lies translucent red over the
// whole interface and catches a click anywhere.
#include "control/qel_control_globals.h"
#include "control/qel_linksunten.h"
#include "core/qel_configstore.h"
#include "show/qel_editor.h"
#include "show/qel_show_globals.h"
#include "show/qel_show_hooks.h"
#include "support/qel_test_interface_gl.h"
#include "widgets/qel_widget_fixture.h"

#include <array>
#include <memory>

namespace {
// The interface canvas: 20 pixels per unit, 10 units high.
constexpr float ppu = 20.0f;
constexpr int canvas_h = 200;

class EditorPanel : public qel_interface_gl_test {
protected:
    void SetUp() override
    {
        qel_interface_gl_test::SetUp();
        if (IsSkipped())
            return;
        registry = std::make_unique<registry_fixture>();
        {
            qel_configref config;
            config->set_bool("/generators/", "openaudioanalyzer", false);
        }
    }
    void TearDown() override
    {
        editor.reset();
        g_editor = nullptr;
        strip.reset();
        g_linksunten = nullptr;
        registry.reset();
        qel_show_room_hooks() = qel_show_hooks();
        qel_interface_gl_test::TearDown();
    }
    // The editor over the left half, the generator strip (whose height the
    // tab strip takes) below it.
    qel_editor& make_editor(bool kiosk)
    {
        qel_configref()->set_bool("/windows/misc/", "kiosk_mode", kiosk);
        editor = std::make_unique<qel_editor>();
        g_editor = editor.get();
        editor->set_bbox(0.0f, 0.0f, 8.5f, 6.0f);
        editor->make_top_level();
        strip = std::make_unique<qel_linksunten>();
        strip->set_bbox(0.0f, 0.0f, 8.5f, 1.0f);
        g_linksunten = strip.get();
        return *editor;
    }
    // A press and a release at a place in units (the router takes y from
    // the top).
    void click(float x, float y)
    {
        const int cx = static_cast<int>(x * ppu), cy = canvas_h - static_cast<int>(y * ppu);
        qel_route_mouse_event(0, qel_mouse_press, cx, cy);
        qel_route_mouse_event(0, qel_mouse_release, cx, cy);
    }
    std::array<uint8_t, 4> at(float x, float y)
    {
        return gl->pixel(static_cast<int>(x * ppu), static_cast<int>(y * ppu));
    }

    std::unique_ptr<registry_fixture> registry;
    std::unique_ptr<qel_linksunten> strip;
    std::unique_ptr<qel_editor> editor;
};
}

TEST_F(EditorPanel, AClickOnATabOfTheStripMakesItCurrent)
{
    qel_editor& e = make_editor(false);
    frame();
    ASSERT_EQ(e.current_tab(), 0);
    // Five tabs of 1.7 units each in the strip's height (0 to 1).
    click(4 * 1.7f + 0.85f, 0.5f);
    EXPECT_EQ(e.current_tab(), 4);
    frame();
    click(1 * 1.7f + 0.85f, 0.5f);
    EXPECT_EQ(e.current_tab(), 1);
    // Above the strip is the content, not a tab.
    frame();
    click(4 * 1.7f + 0.85f, 3.0f);
    EXPECT_EQ(e.current_tab(), 1);
}

TEST_F(EditorPanel, TheKioskCoverTintsTheWholeInterfaceRedAndAClickAnywhereOpensTheDialog)
{
    int dialogs = 0;
    qel_show_room_hooks().run_kiosk_dialog = [&dialogs] {
        ++dialogs;
        return true;  // the operator left kiosk mode
    };
    qel_editor& e = make_editor(true);
    EXPECT_EQ(e.current_tab(), 4);  // kiosk mode starts on Capture
    frame();
    // Far right of the editor, where nothing else is drawn: black under a
    // 30 % red cover.
    for (auto [x, y] : {std::pair{15.0f, 3.0f}, std::pair{12.0f, 5.5f}}) {
        const auto p = at(x, y);
        EXPECT_GT(p[0], 40) << x << "," << y;
        EXPECT_LT(p[0], 140) << x << "," << y;
        EXPECT_LT(p[1], 20) << x << "," << y;
        EXPECT_LT(p[2], 20) << x << "," << y;
    }
    // The cover takes the click meant for a tab.
    click(1 * 1.7f + 0.85f, 0.5f);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(e.current_tab(), 4);
    EXPECT_FALSE(e.is_kiosk_mode());
    frame();
    EXPECT_LT(at(15.0f, 3.0f)[0], 20);
}
