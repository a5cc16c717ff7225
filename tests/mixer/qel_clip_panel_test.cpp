// The clip panel's rules without drawing: time text, the zoom of a dragged
// clip, hover titles, drops on the layer manager and the deletion area, and
// the way home.
#include "mixer/qel_layer_fixture.h"

#include "mixer/qel_layermanager.h"
#include "core/qel_globals.h"
#include "widgets/qel_control_links.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_widget_hooks.h"

#include "widgets/qel_test_mouse.h"
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
TEST(ClipTime, FormatsHoursMinutesSecondsAndTheFrameInItsSecond)
{
    struct time_case {
        int frame;
        int ms_per_frame;
        const char* text;
    };
    const time_case cases[] = {
        {90, 40, "00:00:03:15"},   {5, 40, "00:00:00:05"},     {0, 40, "00:00:00:00"},
        {90, 0, ""},               {25 * 3661, 40, "01:01:01:00"}, {59, 33, "00:00:01:29"},
        {3, 2000, "00:00:06:00"},  // a frame longer than a second has no number within it
    };
    for (const time_case& k : cases)
        EXPECT_EQ(qel_clip::format_time(k.frame, k.ms_per_frame), k.text) << k.frame << " at " << k.ms_per_frame;
}

TEST(ClipDrag, ZoomShrinksTowardsTheTopOfTheWindow)
{
    struct zoom_case {
        float height_fraction;  // of the view, from the bottom
        float zoom;
    };
    const zoom_case cases[] = {{0.7f, 0.54f}, {0.1f, 1.0f}, {0.64f, 1.0f}, {0.74f, 0.3f}, {1.0f, 0.3f}};
    for (const zoom_case& k : cases)
        EXPECT_NEAR(qel_clip::drag_zoom(k.height_fraction * 800.0f, 800.0f), k.zoom, 1e-4f) << k.height_fraction;
}

// The bottom-left panel as far as a dragged clip sees it.
class deletion_area : public qel_widget {
public:
    int get_type() override { return qel_type_linksunten; }
};

class clip_panel : public layer_test {
protected:
    void SetUp() override
    {
        layer_test::SetUp();
        qel_shift_query = [] { return false; };
        qel_mixer_room_hooks().retire_clip = [this](qel_clip* c) { retired.push_back(c); };
        qel_mixer_room_hooks().raise_clip = [this](qel_clip* c) { raised.push_back(c); };
        qel_mixer_room_hooks().clip_home_position = [](qel_clip*, float& x, float& y) {
            x = 3.0f;
            y = 7.5f;
        };
    }
    void TearDown() override
    {
        // The layers leave their clips while the tracks go: Shift is still
        // asked then.
        layer_test::TearDown();
        qel_shift_query = nullptr;
    }
    // A mouse event over the clip's 400 x 400 pixel box at (100, 100) in a
    // 1700 x 1000 view (100 pixels a unit), with `under` below the mouse.
    void mouse(qel_clip& c, int kind, int x, int y, qel_widget* under)
    {
        g_widgetreg->drop_target = under ? qel_ptr<qel_widget>(under) : qel_ptr<qel_widget>();
        qel_mouse_event e;
        e.view_width = 1700;
        e.view_height = 1000;
        e.x = x;
        e.y = y;
        e.target_rect = qel_rect(100.0f, 100.0f, 500.0f, 500.0f);
        e.kind = kind;
        e.button = 0;
        c.handle_mouse_event(e);
    }
    std::vector<qel_clip*> retired;
    std::vector<qel_clip*> raised;
};

TEST_F(clip_panel, HoverTitlesNameTheControlUnderTheMouse)
{
    test_clip* c = new_clip(new_media(16, 16));
    // 100 frames at 40 ms.
    c->get_media()->setDimensions(16, 16, 100, 40.0f, false, false);
    c->get_media()->media_file = "/shows/loop.qeltext";
    c->keyin().set_value(0.5f);
    c->keyout().set_value(0.75f);
    c->speed().set_value(0.7f);
    using h = qel_clip::hover_state;
    struct title_case {
        h hovered;
        const char* title;
    };
    h keyin, keyout, mode, clip, speed, keyin_and_keyout;
    keyin.keyin = true;
    keyout.keyout = true;
    mode.mode = true;
    clip.clip = true;
    speed.speed = true;
    keyin_and_keyout.keyin = keyin_and_keyout.keyout = true;
    const title_case cases[] = {
        {keyin, "00:00:02:00     |     KeyIn 50.000000"},
        {keyout, "00:00:02:24     |     KeyOut 74.250000"},
        {keyin_and_keyout, "00:00:02:24     |     KeyOut 74.250000"},
        {mode, "Play Mode:loop"},
        {clip, "loop.qeltext"},
        {speed, "Speed 2.00"},
        {h{}, ""},
    };
    for (const title_case& k : cases)
        EXPECT_EQ(c->hover_title(k.hovered), k.title);
    test_clip* empty = new_clip(nullptr);
    EXPECT_EQ(empty->hover_title(keyin), "");
}

// The buttons that draw only a symbol are named on the status line while
// the pointer is over them.
TEST_F(clip_panel, ItsSymbolButtonsAreNamedOnTheStatusLine)
{
    test_clip* c = new_clip(new_media(16, 16));
    const struct {
        qel_widget* button;
        const char* line;
    } rows[] = {
        {&c->layer_button(), "[ New layer on the active track ]"},
        {&c->retire_button(), "[ Close this clip (while no layer shows it) ]"},
        {&c->home_button(), "[ Back to its place ]"},
        {&c->panel_toggle(), "[ Clip settings ]"},
        {&c->play_button(), "[ Reset ]"},  // its name over OSC
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(status_lines_on_hover(*r.button), std::vector<std::string>{r.line});
    }
}

TEST_F(clip_panel, DroppedOnTheLayerManagerItAddsALayerAndGoesBack)
{
    qel_layermanager manager;
    test_clip* c = new_clip(new_media(16, 16));
    c->set_place(0.2f, 2.0f);
    // Slot 0 of the active track is taken: the first free one is 1.
    qel_track* track = g_trackmanager->get_active_track().raw();
    ASSERT_NE(track, nullptr);
    test_clip* other = new_clip(new_media(8, 8));
    g_trackmanager->add_layer(other, -33, 0);
    raised.clear();

    mouse(*c, qel_mouse_press, 300, 300, nullptr);
    EXPECT_EQ(raised, std::vector<qel_clip*>{c});
    mouse(*c, qel_mouse_drag, 900, 200, &manager);
    EXPECT_NEAR(c->get_target_x(), 0.2f + 6.0f, 1e-4f) << "the home box follows the mouse";
    EXPECT_NEAR(c->get_target_y(), 1.0f, 1e-4f);
    mouse(*c, qel_mouse_release, 900, 200, &manager);
    const qel_ptr<qel_layer> layer = track->get_layer(1);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->get_clip().raw(), c);
    EXPECT_EQ(c->layers().size(), 1u);
    EXPECT_FLOAT_EQ(c->get_target_x(), 0.2f) << "back to its place";
    EXPECT_FLOAT_EQ(c->get_target_y(), 2.0f);
    EXPECT_FLOAT_EQ(c->get_x(), 0.2f);

    // Released over nothing, the clip moves to where it was dragged.
    mouse(*c, qel_mouse_press, 300, 300, nullptr);
    mouse(*c, qel_mouse_drag, 400, 250, nullptr);
    mouse(*c, qel_mouse_release, 400, 250, nullptr);
    EXPECT_NEAR(c->get_x(), 1.2f, 1e-4f);
    EXPECT_NEAR(c->get_y(), 1.5f, 1e-4f);
    EXPECT_EQ(track->get_layer(2).raw(), nullptr);
}

TEST_F(clip_panel, DraggedQuicklyOntoTheLayerManagerItAddsALayerThoughNoFrameDrewItThere)
{
    // A busy program takes a quick drag's steps and release before it draws
    // again: the home box still stands where the last frame drew it. The
    // layer manager lies right of the clip; 1700 x 1000 pixels, y from the
    // bottom.
    qel_view_width = 1700;
    qel_view_height = 1000;
    qel_layermanager manager;
    struct drag_case {
        const char* name;
        bool redrawn;  // a frame drew the home box under the pointer before the release
    };
    for (const drag_case& d : {drag_case{"no frame between", false}, drag_case{"a frame between", true}}) {
        SCOPED_TRACE(d.name);
        test_clip* c = new_clip(new_media(16, 16));
        c->set_place(0.2f, 2.0f);
        qel_track* track = g_trackmanager->get_active_track().raw();
        ASSERT_NE(track, nullptr);
        const int free_slot = track->used_slot_count();
        qel_pick_boxes.clear();
        qel_pick_boxes.push_back({100, 100, 500, 500, 0.4, c->get_id()});
        qel_pick_boxes.push_back({1000, 0, 1700, 600, 0.6, manager.get_id()});
        // y from the top, as the canvas gives it
        qel_route_mouse_event(0, qel_mouse_press, 300, 1000 - 300);
        qel_route_mouse_event(0, qel_mouse_drag, 700, 1000 - 250);
        if (d.redrawn)
            qel_pick_boxes.front() = {1100, 100, 1500, 500, 0.4, c->get_id()};
        qel_route_mouse_event(0, qel_mouse_release, 1300, 1000 - 200);
        const qel_ptr<qel_layer> layer = track->get_layer(free_slot);
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->get_clip().raw(), c);
    }
    qel_pick_boxes.clear();
    qel_view_width = 0;
    qel_view_height = 0;
}

TEST_F(clip_panel, OverTheDeletionAreaOnlyAClipWithoutLayersIsRetired)
{
    deletion_area area;
    test_clip* unused = new_clip(new_media(16, 16));
    mouse(*unused, qel_mouse_press, 300, 300, nullptr);
    mouse(*unused, qel_mouse_drag, 200, 20, &area);
    EXPECT_EQ(retired, std::vector<qel_clip*>{unused});

    test_clip* shown = new_clip(new_media(16, 16));
    place(new_track(), 0, shown);
    retired.clear();
    mouse(*shown, qel_mouse_press, 300, 300, nullptr);
    mouse(*shown, qel_mouse_drag, 200, 20, &area);
    mouse(*shown, qel_mouse_release, 200, 20, &area);
    EXPECT_TRUE(retired.empty());
}

TEST_F(clip_panel, HomeParksSmallAndAnActivatedLayerBringsTheClipForward)
{
    test_clip* c = new_clip(new_media(16, 16));
    c->set_place(5.0f, 5.0f);
    mouse(*c, qel_mouse_double_click, 300, 300, nullptr);
    EXPECT_FLOAT_EQ(c->get_x(), 3.0f);
    EXPECT_FLOAT_EQ(c->get_y(), 7.5f);
    EXPECT_FLOAT_EQ(c->get_zoom(), 0.3f);
    EXPECT_FLOAT_EQ(c->get_target_zoom(), 0.3f);

    c->on_layer_activated();
    EXPECT_FLOAT_EQ(c->get_x(), 0.2f);
    EXPECT_FLOAT_EQ(c->get_y(), 2.0f);
    EXPECT_FLOAT_EQ(c->get_zoom(), 1.0f);
    EXPECT_EQ(raised, std::vector<qel_clip*>{c});
    // At full size it stays where it is.
    c->set_place(4.0f, 4.0f);
    c->on_layer_activated();
    EXPECT_FLOAT_EQ(c->get_x(), 4.0f);
}
}

TEST_F(clip_panel, TheVolumeHeardIsTheOneTheFaderShowsWhateverMovedIt)
{
    // A wide fader of 1300 pixels: a press at x sets x / 1300.
    const auto at = [](int kind, int x) { return mouse_on(kind, x, 5, qel_rect(0.0f, 0.0f, 1300.0f, 10.0f)); };
    struct volume_case {
        const char* how;
        std::function<void(qel_slider&)> move;
        double shown;
    };
    const std::vector<volume_case> cases{
        {"one click", [&](qel_slider& f) { f.handle_mouse_event(at(qel_mouse_press, 260)); }, 0.2},
        {"a drag whose last step comes before the release",
         [&](qel_slider& f) {
             f.handle_mouse_event(at(qel_mouse_press, 650));
             f.handle_mouse_event(at(qel_mouse_drag, 390));
             f.handle_mouse_event(at(qel_mouse_drag, 130));
             f.handle_mouse_event(at(qel_mouse_release, 130));
         },
         0.1},
        {"a route or a typed number", [](qel_slider& f) { f.set_value(0.65f); }, 0.65},
    };
    for (const volume_case& k : cases) {
        qel_clip* c = new_clip(new_media(16, 16));
        qel_slider& fader = c->volume_fader();
        ASSERT_FLOAT_EQ(fader.get_value(), 1.0f) << k.how;
        // It takes the mouse along its longer side: it must show its value
        // along that side too.
        EXPECT_EQ(fader.horizontal, fader.get_width() > fader.get_height()) << "the fader draws across its width";
        k.move(fader);
        EXPECT_NEAR(fader.get_value(), k.shown, 1e-6) << k.how;
        EXPECT_NEAR(c->get_audio_volume_setting(), k.shown, 1e-6) << k.how;
    }
}
