// Layers without GL: fades and leaving the track, the reaction to their own
// controls, chained faders, motor-fader feedback, the region reset and the
// OSC commands.
#include "qel_layer_fixture.h"

#include "control/qel_linksunten.h"
#include "core/qel_remote_log.h"
#include "support/qel_test_log.h"
#include "core/qel_globals.h"
#include "widgets/qel_address_resolver.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_tween.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {
// The layer reads a child's report from four floats: the first holds the report id and the last
// the mouse action. With this helper a test can hand on_child_changed a report directly, with no
// widget and no mouse involved.
qel_value_event event(int sender, int kind)
{
    return {static_cast<float>(sender), 0.0f, 0.0f, static_cast<float>(kind)};
}

using report_capture = qel_report_capture;
}

using LayerLifeCycle = layer_test;

TEST_F(LayerLifeCycle, DeleteLeavesAtOnceUpTo100MsAndFadesOutFrom101)
{
    // The two values sit on either side of the limit: a configured time of 100 ms still removes
    // the layer inside the delete call, while 101 ms starts a real fade during which the layer
    // keeps its slot.
    for (int fade_ms : {100, 101}) {
        SCOPED_TRACE(fade_ms);
        settings().set_int("/windows/misc/", "layer_default_fadein", fade_ms);
        qel_track* track = new_track();
        qel_clip* clip = new_clip(new_media(320, 240));
        qel_layer* layer = place(track, 2, clip);
        // Used to watch the layer's lifetime: it turns null when the layer is deleted, so the
        // checks at the end can tell a released layer from a deleted one without touching freed
        // memory.
        const qel_ptr<qel_layer> alive(layer);

        layer->on_child_changed(event(qel_layer_report_delete, qel_mouse_release));
        if (fade_ms == 100) {
            EXPECT_TRUE(track->get_layer(2).is_null());
            EXPECT_FALSE(layer->opacity.get_tween().is_running());
        } else {
            ASSERT_EQ(track->get_layer(2).raw(), layer);
            // The fade began at clock 1000, so 50 ms of 101 have passed and the opacity should be
            // 1 - 50/101, about 0.505.
            set_clock(1000 + 50);
            layer->opacity.update();
            EXPECT_NEAR(layer->get_opacity(), 1.0f - 50.0f / 101.0f, 1e-4);
            layer->update();
            EXPECT_EQ(track->get_layer(2).raw(), layer) << "released before the fade ended";
            // One millisecond past the end of the fade. The fader is updated first so that it
            // reaches 0; the layer's own update then finds the fade over and gives up the slot.
            set_clock(1000 + 102);
            layer->opacity.update();
            layer->update();
            EXPECT_FLOAT_EQ(layer->get_opacity(), 0.0f);
            EXPECT_TRUE(track->get_layer(2).is_null());
        }
        // Released, not yet deleted: the track deletes it in a later frame.
        EXPECT_FALSE(alive.is_null());
        EXPECT_EQ(track->get_active_slot(), -33);
        // This call does the real deletion. The layer must take itself out of its clip's set at
        // that point, otherwise the clip would keep a pointer to freed memory.
        track->maintain_layer_pool(false);
        EXPECT_TRUE(alive.is_null());
        EXPECT_TRUE(clip->layers().empty()) << "the clip still lists a deleted layer";
    }
}

// A fade-in takes the opacity found at the call as its target, drops the fader to zero and climbs
// back. With 0.6 as the target, 500 of 1000 ms gives 0.3. A time of 100 ms is too short to fade,
// so it leaves the value alone and starts no tween.
TEST_F(LayerLifeCycle, FadeInRunsFromZeroToTheOpacityItHadAndShortFadesDoNothing)
{
    qel_track* track = new_track();
    qel_layer* layer = place(track, 1, new_clip(new_media(320, 240)));
    layer->opacity.set_value(0.6f);
    layer->fade_in(100);
    EXPECT_FLOAT_EQ(layer->get_opacity(), 0.6f);
    EXPECT_FALSE(layer->opacity.get_tween().is_running());

    layer->fade_in(1000);
    EXPECT_FLOAT_EQ(layer->get_opacity(), 0.0f);
    set_clock(1000 + 500);
    layer->opacity.update();
    EXPECT_NEAR(layer->get_opacity(), 0.3f, 1e-5);
    set_clock(1000 + 1000);
    layer->opacity.update();
    EXPECT_FLOAT_EQ(layer->get_opacity(), 0.6f);

    // -33 stands for the configured time.
    settings().set_int("/windows/misc/", "layer_default_fadein", 400);
    layer->fade_in(-33);
    // The second fade starts at clock 2000 and lasts the configured 400 ms, so 200 ms later it is
    // halfway again: 0.3 of 0.6.
    set_clock(1000 + 1000 + 200);
    layer->opacity.update();
    EXPECT_NEAR(layer->get_opacity(), 0.3f, 1e-5);
}

// Both layers sit in slot 0 and show the same clip, so neither the slot number nor the clip can
// tell them apart. A removal that went to the wrong track would take the first layer and fail the
// last check.
TEST_F(LayerLifeCycle, ALayerLeavesItsOwnTrackWhicheverTrackIsActive)
{
    settings().set_int("/windows/misc/", "layer_default_fadein", 0);
    qel_track* first = new_track();
    qel_track* second = new_track();
    qel_clip* clip = new_clip(new_media(320, 240));
    qel_layer* kept = place(first, 0, clip);
    qel_layer* leaving = place(second, 0, clip);
    leaving->on_child_changed(event(qel_layer_report_faded_out, 0));
    EXPECT_TRUE(second->get_layer(0).is_null());
    EXPECT_EQ(first->get_layer(0).raw(), kept);
}

namespace {
// Puts a widget where a drawn frame would have left it on the screen.
struct drawn_at : qel_widget {
    // Naming the member through drawn_at is what gives access to it from a derived class. The
    // resulting pointer still has the type of a qel_widget member, so it can be applied to any
    // widget, not just to a drawn_at.
    static void place(qel_widget& w, const qel_rect& r) { w.*(&drawn_at::screen_rect) = r; }
};
}

// The picture pressed on the layer's box and dragged slowly, step by step,
// off the box and let go elsewhere: over the deletion area (the strip below
// the editor), another widget, its own box or nothing. The picture moved
// with the pointer and the layer stays on its track every time.
TEST_F(LayerLifeCycle, APictureDraggedAndLetGoAnywhereOnlyMovesIt)
{
    // With no fade time a deletion would empty the slot at once, so a drag that wrongly deleted
    // the layer could not hide behind a fade still running.
    settings().set_int("/windows/misc/", "layer_default_fadein", 0);
    qel_view_width = 900;
    qel_view_height = 600;
    qel_linksunten deletion_area;
    qel_track elsewhere;
    struct release_case {
        const char* name;
        int x, y;  // where the button comes up (y from the bottom)
    };
    // The x and y values are matched to the boxes registered below: 300,10 lies in the strip 0,0
    // to 600,20; 700,300 in the box 600,200 to 800,400; 400,450 in the layer's own box; and
    // 850,580 in none of them.
    const release_case cases[] = {
        {"over the deletion area", 300, 10},
        {"over another widget", 700, 300},
        {"over its own box", 400, 450},
        {"over nothing", 850, 580},
    };
    for (const release_case& c : cases) {
        SCOPED_TRACE(c.name);
        qel_track* track = new_track();
        qel_layer* layer = place(track, 2, new_clip(new_media(320, 240)));
        // The press at 360,420 is the exact centre of this rectangle, well away from its edges.
        drawn_at::place(*layer, qel_rect(200, 300, 520, 540));
        qel_pick_boxes.clear();
        qel_pick_boxes.push_back({200, 300, 520, 540, 0.5, layer->get_id()});
        qel_pick_boxes.push_back({0, 0, 600, 20, 0.4, deletion_area.get_id()});
        qel_pick_boxes.push_back({600, 200, 800, 400, 0.4, elsewhere.get_id()});
        const float x_before = layer->translation_x.get_value();
        // y from the top, as the canvas gives it; ten steps on the way.
        qel_route_mouse_event(0, qel_mouse_press, 360, 600 - 420);
        // Multiplying before dividing keeps the integer steps accurate and makes step ten land
        // exactly on the release point. For the deletion area the first step is x = 360 - 60 * 1 /
        // 10 = 354 and y = 420 - 410 * 1 / 10 = 379 from the bottom, which is 221 from the top.
        for (int i = 1; i <= 10; ++i)
            qel_route_mouse_event(0, qel_mouse_drag, 360 + (c.x - 360) * i / 10, 600 - (420 + (c.y - 420) * i / 10));
        qel_route_mouse_event(0, qel_mouse_release, c.x, 600 - c.y);
        EXPECT_EQ(track->get_layer(2).raw(), layer);
        // A straight vertical drag would leave translation_x as it was, so the comparison applies
        // only when x changes. That holds for the four cases listed here.
        if (c.x != 360) {
            EXPECT_NE(layer->translation_x.get_value(), x_before) << "the picture followed the pointer";
        }
    }
    // The boxes and the view size are globals that outlive the test. The boxes also carry ids of
    // widgets that are local to this function, so they must not remain for the next test to hit.
    qel_pick_boxes.clear();
    qel_view_width = 0;
    qel_view_height = 0;
}

TEST_F(LayerLifeCycle, TheXRemovesTheLayerOnlyWhenTheButtonComesUpOverIt)
{
    // The "x" as the last frame drew it, 12 pixels at the preview's top
    // right corner, over the picture (the layer itself).
    settings().set_int("/windows/misc/", "layer_default_fadein", 0);
    qel_view_width = 900;
    qel_view_height = 600;
    struct release_case {
        const char* name;
        int x, y;  // where the button comes up (y from the bottom)
        bool removed;
    };
    // The second point is inside the picture's box but left of the x, which starts at 400. The
    // third is outside both boxes. Only the first is inside the 12-pixel square.
    const release_case cases[] = {
        {"over the x", 406, 506, true},
        {"66 pixels off, over the picture", 340, 506, false},
        {"off the canvas's widgets", 700, 100, false},
    };
    for (const release_case& c : cases) {
        SCOPED_TRACE(c.name);
        qel_track* track = new_track();
        qel_layer* layer = place(track, 1, new_clip(new_media(320, 240)));
        drawn_at::place(layer->delete_button, qel_rect(400, 500, 412, 512));
        // The picture's box encloses the x completely, so the press at 406,506 hits both.
        drawn_at::place(*layer, qel_rect(200, 300, 412, 512));
        qel_pick_boxes.clear();
        // The fifth number decides between overlapping boxes: the x with 0.4 has to win over the
        // picture with 0.5, or the press would start a picture drag instead of arming the button.
        qel_pick_boxes.push_back({400, 500, 412, 512, 0.4, layer->delete_button.get_id()});
        qel_pick_boxes.push_back({200, 300, 412, 512, 0.5, layer->get_id()});
        // y from the top, as the canvas gives it
        qel_route_mouse_event(0, qel_mouse_press, 406, 600 - 506);
        // At 380 the pointer has left the x. The first case then comes back and still deletes, so
        // what counts is where the button comes up and not whether the pointer strayed in between.
        qel_route_mouse_event(0, qel_mouse_drag, 380, 600 - 506);
        qel_route_mouse_event(0, qel_mouse_release, c.x, 600 - c.y);
        EXPECT_EQ(track->get_layer(1).is_null(), c.removed);
    }
    qel_pick_boxes.clear();
    qel_view_width = 0;
    qel_view_height = 0;
}

TEST_F(LayerLifeCycle, WithoutAClipResetAndDeleteAreIgnored)
{
    // A fade time of zero makes the last check meaningful: if the delete were obeyed, the slot
    // would already be empty.
    settings().set_int("/windows/misc/", "layer_default_fadein", 0);
    qel_track* track = new_track();
    qel_layer* layer = place(track, 0, nullptr);
    layer->scale.set_value(0.9f);
    layer->on_child_changed(event(qel_layer_report_reset, qel_mouse_release));
    layer->on_child_changed(event(qel_layer_report_delete, qel_mouse_release));
    // The qualified call reads the value through qel_widget's own get_value, bypassing any version
    // a slider class may put in its place.
    EXPECT_FLOAT_EQ(layer->scale.qel_widget::get_value(), 0.9f);
    EXPECT_EQ(track->get_layer(0).raw(), layer);
}

TEST_F(LayerLifeCycle, ResetBringsBackTheConfiguredRestPositions)
{
    settings().set_double("/windows/misc/", "layer_default_fadein_value", 0.7);
    settings().set_int("/windows/misc/", "scalemode", 1);
    settings().set_int("/windows/misc/", "repeatmode", 3);
    qel_layer* layer = place(new_track(), 0, new_clip(new_media(320, 240)));
    // The controls are first moved away from the rest positions expected later (0.9 is none of the
    // slider values, 2 is not 1, 0 is not 3), so a control that the reset forgets shows up as a
    // failure.
    for (qel_slider_ext* s : layer->sliders)
        s->set_value(0.9f);
    layer->scale_mode_choice.set_selection(2);
    layer->repeat_mode_choice.set_selection(0);
    layer->chain_toggle.set_value(1.0f);
    layer->on_child_changed(event(qel_layer_report_reset, qel_mouse_drag));
    EXPECT_FLOAT_EQ(layer->scale.qel_widget::get_value(), 0.9f) << "only a release resets";

    layer->on_child_changed(event(qel_layer_report_reset, qel_mouse_release));
    // Only the opacity takes its rest value from the settings, here 0.7; the other five have fixed
    // ones. Each is checked in the fader's main value and in its second value, since a reset has
    // to bring back both.
    const std::pair<qel_slider_ext*, float> rest[] = {
        {&layer->opacity, 0.7f}, {&layer->translation_x, 0.5f}, {&layer->translation_y, 0.5f},
        {&layer->scale, 0.2f},   {&layer->scale_xy, 0.5f},      {&layer->rotation, 0.5f},
    };
    for (const auto& r : rest) {
        EXPECT_FLOAT_EQ(r.first->qel_widget::get_value(), r.second) << r.first->get_label();
        EXPECT_FLOAT_EQ(r.first->get_value2(), r.second) << r.first->get_label();
    }
    EXPECT_FLOAT_EQ(layer->chain_toggle.qel_widget::get_value(), 0.0f);
    EXPECT_EQ(layer->scale_mode_choice.get_selection(), 1);
    EXPECT_EQ(layer->repeat_mode_choice.get_selection(), 3);
}

TEST_F(LayerLifeCycle, TheRegionTakesTheMediaSizeClampedToTheRangesItHadBefore)
{
    // The render size has to be in place before the layer is built, because the region's first
    // ranges come from it.
    render_w = 320;
    render_h = 240;
    qel_layer* layer = place(new_track(), 0, nullptr);
    // Built without a clip: the region is empty, sized for the render target.
    EXPECT_EQ(layer->sx.get_int(), 0);
    EXPECT_EQ(layer->sx.max_value, 4 * 320);
    EXPECT_EQ(layer->py.min_value, -240);

    layer->set_clip(new_clip(new_media(2000, 100)));
    // The reset writes the values before it widens the ranges. The width 2000 is therefore cut to
    // the old maximum of 4 * 320 = 1280, while the height 100 fits under 4 * 240 = 960 and gets
    // through unchanged.
    layer->reset_region();
    EXPECT_EQ(layer->sx.get_int(), 4 * 320) << "set before its range grew";
    EXPECT_EQ(layer->sy.get_int(), 100);
    EXPECT_EQ(layer->sx.max_value, 4 * 2000);
    EXPECT_EQ(layer->px.min_value, -2000);
    // Each axis takes its range from the larger of media and render target: 2000 beats 320 in
    // width, but 240 beats 100 in height, so this maximum stays at 960.
    EXPECT_EQ(layer->sy.max_value, 4 * 240);
    // The second reset finds the maximum of 8000 left by the first one, so the full width of 2000
    // now fits.
    layer->reset_region();
    EXPECT_EQ(layer->sx.get_int(), 2000);
}

TEST_F(LayerLifeCycle, ClipChangesAndBlendModeChoicesRebuildTheTrack)
{
    qel_track* track = new_track();
    qel_layer* layer = place(track, 0, nullptr);
    qel_clip* first = new_clip(new_media(320, 240));
    qel_clip* preload = new_clip(new_media(320, 240), qel_type_preloadclip);

    // The flag is cleared before each step so that a true value afterwards can only come from the
    // call under test.
    track->set_dirty(false);
    layer->set_clip(first);
    EXPECT_TRUE(track->is_dirty());
    // Clip and layer refer to each other: set_clip enters the layer in the new clip's set and, as
    // the preload step below shows, takes it out of the former one.
    EXPECT_EQ(first->layers().count(layer), 1u);
    EXPECT_FALSE(layer->is_preload_layout());

    track->set_dirty(false);
    layer->blend_mode_choice.set_selection(2);
    layer->on_child_changed(event(qel_layer_report_blend_mode, qel_mouse_release));
    EXPECT_TRUE(track->is_dirty());
    EXPECT_EQ(layer->get_blend_mode(), 2);
    EXPECT_EQ(layer->get_blend_mode_seen(), 2);

    // A preload clip narrows the panel to the layer's own width.
    layer->set_clip(preload);
    EXPECT_TRUE(first->layers().empty());
    EXPECT_TRUE(layer->is_preload_layout());
    EXPECT_FLOAT_EQ(layer->px.bboxx2, layer->get_width());
    EXPECT_FLOAT_EQ(layer->blend_mode_choice.bboxx2, 2.0f * layer->get_width());

    // Nothing is marked while the program shuts down.
    track->set_dirty(false);
    // The flag is global, so it is put back straight after the one call it is meant for, before
    // any check and before the fixture cleans up.
    qel_shutting_down = true;
    layer->set_clip(first);
    qel_shutting_down = false;
    EXPECT_FALSE(track->is_dirty());
}

TEST_F(LayerLifeCycle, TheBlendModeStartsAtTheConfiguredName)
{
    // The blend mode is stored in the settings by name but kept in the layer as an index into this
    // list. Index 2 is used because it differs from 0, the index an unknown name falls back to.
    const auto& modes = g_trackmanager->layer_mode_names();
    ASSERT_GE(modes.size(), 3u);
    settings().set_string("/windows/misc/", "text_ctrl_layer_blitmode", modes[2]);
    qel_layer named;
    EXPECT_EQ(named.get_blend_mode(), 2);
    settings().set_string("/windows/misc/", "text_ctrl_layer_blitmode", "no such mode");
    qel_layer unknown;
    EXPECT_EQ(unknown.get_blend_mode(), 0);
}

TEST_F(LayerLifeCycle, ChainedLayersShareEachFaderMoveOnlyWhileChained)
{
    qel_track* track = new_track();
    qel_clip* clip = new_clip(new_media(320, 240));
    qel_layer* a = place(track, 0, clip);
    qel_layer* b = place(track, 1, clip);
    qel_layer* c = place(track, 2, clip);
    a->chain_toggle.set_value(1.0f);
    b->chain_toggle.set_value(1.0f);
    EXPECT_TRUE(track->is_chained(a));
    EXPECT_TRUE(track->is_chained(b));
    EXPECT_FALSE(track->is_chained(c));

    // Each move on one chained layer is copied to the fader with the same report id on the other.
    // The third layer, which is not chained, must keep its starting values: 1.0 for opacity, 0.2
    // for scale and 0.5 for the rest.
    for (qel_slider_ext* s : a->sliders) {
        s->set_value(0.8f);
        qel_slider_ext* copy = b->slider_by_report_id(s->get_report_id());
        ASSERT_NE(copy, nullptr);
        EXPECT_FLOAT_EQ(copy->qel_widget::get_value(), 0.8f) << s->get_label();
        EXPECT_FLOAT_EQ(c->slider_by_report_id(s->get_report_id())->qel_widget::get_value(),
                        s == &a->opacity ? 1.0f : s == &a->scale ? 0.2f : 0.5f)
            << s->get_label();
    }
    // Unchaining does not undo anything: the second layer keeps the 0.8 it received in the loop
    // and merely stops following.
    b->chain_toggle.set_value(0.0f);
    a->rotation.set_value(0.1f);
    EXPECT_FLOAT_EQ(b->rotation.qel_widget::get_value(), 0.8f);

    // A deleted layer leaves the chained set.
    b->chain_toggle.set_value(1.0f);
    track->put_layer(1, nullptr);
    EXPECT_FALSE(track->is_chained(b));
    // No check follows. The point is that sharing this move must run through without reaching for
    // the layer that has just left the set.
    a->scale.set_value(0.3f);
}

TEST_F(LayerLifeCycle, RenderingAndShowingFollowTheClip)
{
    qel_clip* clip = new_clip(new_media(320, 240));
    qel_layer* layer = place(new_track(), 0, nullptr);
    // Rendering with no clip has to be harmless, and asking about a null clip must answer false
    // even though the layer's own clip is null too: two missing clips are not a match.
    layer->render_clip();
    EXPECT_EQ(clip->get_render_count(), 0);
    EXPECT_FALSE(layer->shows_clip(nullptr));
    layer->set_clip(clip);
    layer->render_clip();
    EXPECT_EQ(clip->get_render_count(), 1);
    EXPECT_TRUE(layer->shows_clip(clip));
    EXPECT_FALSE(layer->shows_clip(new_clip(nullptr)));
}

namespace {
// Layer faders live at "/qel/track/<t>/layer/<l>/<label>" with the numbers
// given per layer.
class numbered_targets : public qel_no_address_targets {
public:
    // Finds the parent by pointer and appends the widget's label to its prefix, so a scale fader
    // under "/qel/track/2/layer/4/" gets "/qel/track/2/layer/4/scale". A parent that was not
    // registered gets an empty address.
    std::string address_below_tracks(const widget_ptr& parent, const widget_ptr& widget) override
    {
        for (const auto& p : prefixes)
            if (p.first == parent.raw())
                return p.second + widget->get_label();
        return {};
    }
    std::vector<std::pair<const qel_widget*, std::string>> prefixes;
};
}

class LayerMotorFaders : public layer_test {
protected:
    void SetUp() override
    {
        layer_test::SetUp();
        // The resolver keeps a plain pointer to a member of this fixture, which is why TearDown
        // takes it away again before the fixture is destroyed.
        qel_address_resolver::set_targets(&targets);
        qel_mixer_room_hooks().send_to_motor_fader = [this](const std::string& receiver, float value) {
            sent.emplace_back(receiver, value);
        };
    }
    void TearDown() override
    {
        qel_address_resolver::set_targets(nullptr);
        layer_test::TearDown();
    }
    numbered_targets targets;
    std::vector<std::pair<std::string, float>> sent;
};

TEST_F(LayerMotorFaders, AnActivatedLayerSendsEachFaderToItsActiveAddress)
{
    qel_layer* layer = place(new_track(), 3, new_clip(new_media(320, 240)));
    targets.prefixes.emplace_back(layer, "/qel/track/2/layer/4/");
    // Two faders are moved off their starting values so that the expected list proves the current
    // positions are sent, not the defaults.
    layer->scale.set_value(0.4f);
    layer->opacity.set_value(0.25f);

    layer->on_activated();
    EXPECT_TRUE(sent.empty()) << "sent while switched off";

    settings().set_bool("/io/midi/", "send_to_motorfader", true);
    layer->on_activated();
    // Both numbers of the registered prefix, 2 and 4, have been replaced by "active". Comparing
    // whole vectors also fixes the order of the messages and rules out extra ones.
    const std::vector<std::pair<std::string, float>> expected = {
        {"/qel/track/active/layer/active/opacity", 0.25f},
        {"/qel/track/active/layer/active/translationx", 0.5f},
        {"/qel/track/active/layer/active/translationy", 0.5f},
        {"/qel/track/active/layer/active/scale", 0.4f},
        {"/qel/track/active/layer/active/scalexy", 0.5f},
        {"/qel/track/active/layer/active/rotation", 0.5f},
    };
    EXPECT_EQ(sent, expected);
}

TEST_F(LayerMotorFaders, OnlyOneDigitNumbersBetweenSlashesStandForActive)
{
    settings().set_bool("/io/midi/", "send_to_motorfader", true);
    qel_layer* layer = place(new_track(), 0, new_clip(new_media(320, 240)));
    qel_clip* preload = new_clip(new_media(320, 240), qel_type_preloadclip);
    targets.prefixes.emplace_back(layer, "/qel/track/12/layer/4/");
    // Started from a preload clip, the layer counts as activated.
    layer->set_preload(preload);
    // One message per fader. This is an assertion because the next line indexes the list; entry 3
    // is the scale, whose address keeps the two-digit 12 while the single digit 4 becomes
    // "active".
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[3].first, "/qel/track/12/layer/active/scale");
    EXPECT_EQ(layer->get_preload().raw(), preload);
}

using LayerOsc = layer_test;

TEST_F(LayerOsc, PreviewInAnyCaseAnswersAndLoadOnlyInLowerCase)
{
    qel_layer* layer = place(new_track(), 0, new_clip(new_media(48, 40)));
    // Builds a message with a single string argument; 's' is the OSC type tag for strings.
    auto text = [](const char* s) {
        qel_osc_argument a;
        a.type = 's';
        a.s = s;
        return std::vector<qel_osc_argument>{a};
    };
    for (const char* word : {"preview", "PREVIEW", "PreView"})
        EXPECT_TRUE(layer->handle_osc_message(text(word), "")) << word;
    ASSERT_EQ(preview_requests.size(), 3u);
    // The request carries the part of the picture the media covers: 48 of 64 is 0.75 across and 40
    // of 64 is 0.625 down.
    EXPECT_DOUBLE_EQ(preview_requests[0].u, 48.0 / 64.0);
    EXPECT_DOUBLE_EQ(preview_requests[0].v, 40.0 / 64.0);
    EXPECT_EQ(preview_requests[0].quality, 80);

    const qel_clip* shown = layer->get_clip().raw();
    // The word must match exactly. A different case is not handled, and neither is a word that
    // merely ends in "load"; in both cases the clip stays.
    for (const char* word : {"Load", "LOAD", "unload"})
        EXPECT_FALSE(layer->handle_osc_message(text(word), "")) << word;
    EXPECT_EQ(layer->get_clip().raw(), shown);
    EXPECT_TRUE(layer->handle_osc_message(text("load"), ""));
    EXPECT_TRUE(layer->get_clip().is_null()) << "a load without a source leaves no clip";

    // Without a clip the preview covers the whole picture.
    EXPECT_TRUE(layer->handle_osc_message(text("preview"), ""));
    EXPECT_DOUBLE_EQ(preview_requests.back().u, 1.0);
}

TEST_F(LayerOsc, NumbersSetTheValueAndNoArgumentSetsZero)
{
    qel_layer* layer = place(new_track(), 0, new_clip(new_media(320, 240)));
    qel_osc_argument id, number;
    id.type = 's';
    id.s = "42";
    number.type = 'f';
    number.f = 0.75f;
    EXPECT_TRUE(layer->handle_osc_message({number}, ""));
    EXPECT_FLOAT_EQ(layer->get_value(), 0.75f);
    EXPECT_TRUE(layer->handle_osc_message({}, ""));
    EXPECT_FLOAT_EQ(layer->get_value(), 0.0f);
    // With a message id the first argument is the id.
    EXPECT_TRUE(layer->handle_osc_message({id, number}, "42"));
    EXPECT_FLOAT_EQ(layer->get_value(), 0.75f);
    // An id with nothing after it is refused, unlike the empty argument list above, which counts
    // as a zero.
    EXPECT_FALSE(layer->handle_osc_message({id}, "42"));
    qel_osc_argument blob;
    blob.type = 'b';
    EXPECT_FALSE(layer->handle_osc_message({blob}, ""));
}

TEST_F(LayerOsc, LoadByPlaceNumberTakesTheClonedPreloadClip)
{
    settings().set_int("/windows/misc/", "repeatmode", 2);
    qel_track* track = new_track();
    qel_clip* before = new_clip(new_media(320, 240));
    qel_clip* clone = new_clip(new_media(640, 480));
    qel_layer* layer = place(track, 0, before);
    std::vector<int> asked;
    // Stands in for the preload room: it records each place it is asked for and has a clip for
    // place 3 only.
    qel_mixer_room_hooks().clone_preload_place = [&](int place) -> qel_clip* {
        asked.push_back(place);
        return place == 3 ? clone : nullptr;
    };
    auto load = [](qel_osc_argument where) {
        qel_osc_argument word;
        word.type = 's';
        word.s = "load";
        return std::vector<qel_osc_argument>{word, where};
    };
    qel_osc_argument place;
    place.type = 'f';
    // A fractional place is cut, not rounded: 3.7 asks for place 3, as the recorded list confirms
    // at the end.
    place.f = 3.7f;
    track->set_dirty(false);
    EXPECT_TRUE(layer->handle_osc_message(load(place), ""));
    EXPECT_EQ(layer->get_clip().raw(), clone);
    EXPECT_EQ(clone->layers().count(layer), 1u);
    EXPECT_TRUE(before->layers().empty());
    EXPECT_TRUE(track->is_dirty());
    EXPECT_EQ(layer->repeat_mode_choice.get_selection(), 2);

    // The type tag decides which field is read, so the 3.7 still sitting in the float field is
    // ignored. Place 9 has no clip, and the message counts as handled although it leaves the layer
    // empty.
    place.type = 'i';
    place.i = 9;
    EXPECT_TRUE(layer->handle_osc_message(load(place), ""));
    EXPECT_TRUE(layer->get_clip().is_null());
    EXPECT_TRUE(clone->layers().empty());
    EXPECT_EQ(asked, (std::vector<int>{3, 9}));
}

// A place number beyond an int names no place: nothing is asked for (a
// cast would have asked for place INT_MIN).
TEST_F(LayerOsc, APlaceNumberBeyondAnIntAsksForNoPlace)
{
    qel_layer* layer = place(new_track(), 0, new_clip(new_media(320, 240)));
    std::vector<int> asked;
    qel_mixer_room_hooks().clone_preload_place = [&](int place) -> qel_clip* {
        asked.push_back(place);
        return nullptr;
    };
    // The largest int is 2147483647, so 3e9 is just too high, -3e9 too low and 1e38 far beyond,
    // though still a finite float. Converting such a value to int is undefined in C++, so the
    // range has to be checked first.
    for (const float n : {3e9f, -3e9f, 1e38f}) {
        qel_osc_argument word, where;
        word.type = 's';
        word.s = "load";
        where.type = 'f';
        where.f = n;
        layer->handle_osc_message({word, where}, "");
    }
    EXPECT_TRUE(asked.empty());
}

TEST_F(LayerOsc, APathFromAnotherMachineIsRefusedWhileRemoteFileLoadsAreOff)
{
    qel_layer* layer = place(new_track(), 0, new_clip(new_media(320, 240)));
    qel_clip* made = new_clip(nullptr);
    int clips_made = 0;
    // Counts the attempts to build a clip, so the test can show that none was made and not merely
    // that none reached the layer.
    qel_mixer_room_hooks().new_clip_for_media = [&](qel_cached_media*) {
        ++clips_made;
        return made;
    };
    qel_osc_argument word, path;
    word.type = 's';
    word.s = "load";
    path.type = 's';
    path.s = "/etc/passwd";
    // Clears what the log remembers of earlier messages; otherwise a similar line from another
    // test could suppress the one expected here.
    qel_remote_log::instance().forget();
    const int reports_before = settings().get_int("/stability/", "allerrcount", 0);
    {
        // One log line in a while for a flood of them, never an error report.
        report_capture reports;
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(layer->handle_osc_message({word, path}, ""));
        ASSERT_EQ(reports.lines().size(), 1u);
        EXPECT_NE(reports.lines()[0].find("/etc/passwd"), std::string::npos) << reports.lines()[0];
        EXPECT_NE(reports.lines()[0].find("switched off"), std::string::npos) << reports.lines()[0];
    }
    // The error counter in the settings must not move, so a stream of refused messages from the
    // network cannot fill the error reports.
    EXPECT_EQ(settings().get_int("/stability/", "allerrcount", 0), reports_before);
    EXPECT_EQ(clips_made, 0);
    // A refused load is still a handled message, and it takes away the clip the layer was showing.
    EXPECT_TRUE(layer->get_clip().is_null());

    // Switched on, a path that opens no media makes no clip either: a clip
    // without media would draw black over the output. The log says why.
    // (A path that opens gets its clip: the program tests load movies.)
    qel_mixer_room_hooks().remote_file_loads_allowed = [] { return true; };
    {
        report_capture reports;
        EXPECT_TRUE(layer->handle_osc_message({word, path}, ""));
        // This line appears without another forget(), so the earlier refusals must not hold back a
        // message about a different cause.
        ASSERT_EQ(reports.lines().size(), 1u);
        EXPECT_NE(reports.lines()[0].find("\"/etc/passwd\"" ": the file could not be opened as media"),
                  std::string::npos)
            << reports.lines()[0];
    }
    EXPECT_EQ(clips_made, 0);
    EXPECT_TRUE(layer->get_clip().is_null());
    EXPECT_EQ(settings().get_int("/stability/", "allerrcount", 0), reports_before);
}

// A new layer's blend mode: the windows settings' "layer_blitmode" when it
// names a layer mode exactly, else the older "text_ctrl_layer_blitmode".
TEST_F(LayerLifeCycle, ANewLayerStartsWithTheChosenBlendModeWhenItIsAMode)
{
    const struct {
        const char* chosen;  // null: not stored
        const char* starts;
    } cases[] = {{"Add", "Add"}, {"add", "Multiply"}, {"", "Multiply"}, {nullptr, "Multiply"}};
    const std::vector<std::string>& modes = g_trackmanager->layer_mode_names();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen ? c.chosen : "(none)");
        // Removing the whole element clears the "layer_blitmode" stored by the case before;
        // without this the null case would still find a value. It also drops the layer positions,
        // which is why they are written again next.
        settings().remove_element("/windows/misc/");
        settings().set_string("/windows/misc/", "layer_default_layerpos", presets);
        settings().set_string("/windows/misc/", "text_ctrl_layer_blitmode", "Multiply");
        if (c.chosen)
            settings().set_string("/windows/misc/", "layer_blitmode", c.chosen);
        qel_layer* layer = place(new_track(), 0, new_clip(new_media(64, 64)));
        const int at = layer->get_blend_mode();
        // Checked before the cast below, since a negative index turned into size_t would become a
        // huge number.
        ASSERT_GE(at, 0);
        ASSERT_LT(size_t(at), modes.size());
        EXPECT_EQ(modes[size_t(at)], c.starts);
        // Building a layer only reads the setting: where nothing was stored, no default may have
        // been written back.
        EXPECT_EQ(settings().get_element("/windows/misc/").Attribute("layer_blitmode") != nullptr, c.chosen != nullptr);
    }
}
