// Preload clips started and stopped on the real track manager: Add, Once,
// Trigger and Flipflop, where the copies land, what the layers copy back,
// drags between places, media drops with their question, and closing an
// open place.
#include "show/qel_preload_fixture.h"

#include "mixer/qel_layer_settings.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_test_mouse.h"
#include "widgets/qel_widget_hooks.h"
#include "widgets/qel_widgetreg.h"

namespace {
// The tests count places from 1 but tracks, slots and the bank's places from 0: clip(4) belongs to
// bank().place(3), and "Track 2" is track(1). Mixing the two up reaches a neighbouring place or
// track without any error.
class PreloadClip : public preload_test {
protected:
    void press(qel_button& b) { b.set_value(1.0f); }    // kind 0, as OSC or a mapping presses
    // Many tests release a button they never pressed. That works because the buttons report a set
    // to 0.0 even when they already stand at 0.0, which two Flipflop releases in a row depend on.
    void release(qel_button& b) { b.set_value(0.0f); }  // kind 1
    void click(qel_button& b)
    {
        clip_report(b, qel_mouse_press);
        clip_report(b, qel_mouse_release);
    }
    static void clip_report(qel_button& b, int kind)
    {
        b.get_receiver()->on_child_changed(
            {static_cast<float>(b.get_report_id()), b.qel_widget::get_value(), 0.0f, static_cast<float>(kind)});
    }
    // A layer leaves this count as soon as it is released, although the layer object lives on
    // until destroy_released_layers() runs. Tests that need the object gone must call that too.
    int used(int t) { return track(t).used_slot_count(); }
    // Frames of the program clock in which every live clip renders and the
    // widget pass evaluates their conditions.
    void play(int frames)
    {
        // Each pass moves the clock 40 ms, so play(40) covers 1600 ms. Both clock variables and
        // the frame counter move together before any clip renders, so that rendering and
        // conditions see the same moment. Render comes before update, and empty entries in the
        // live list are skipped.
        for (int i = 0; i < frames; ++i) {
            qel_clock_ms += 40;
            qel_clock_ms_f = qel_clock_ms;
            ++qel_frame_count;
            for (const qel_ptr<qel_clip>& c : editor->live_clips())
                if (c) {
                    c->render();
                    c->update();
                }
            next_frame();
        }
    }
    // A failed ASSERT in a helper returns from the helper and not from the calling test, so after
    // a failed load the test goes on and reports further failures; the first one is the one to
    // read.
    void open(int n, const std::string& name, int frames = 10)
    {
        clip(n).open_media(movie(name, frames), false);
        ASSERT_NE(clip(n).get_media(), nullptr);
    }
};
}  // namespace

TEST_F(PreloadClip, ButtonsAreNamedByPlaceAndTheEntriesAreShared)
{
    EXPECT_EQ(clip(3).trigger_button().get_name(), "/qel/preload/3/Trigger");
    EXPECT_EQ(clip(15).flipflop_button().get_name(), "/qel/preload/15/Flipflop");
    EXPECT_EQ(clip(1).add_button().get_name(), "/qel/preload/1/Add");
    EXPECT_EQ(clip(1).once_button().get_name(), "/qel/preload/1/Once");
    EXPECT_EQ(clip(2).find_child("trigger").raw(), &clip(2).trigger_button());
    // Entry 0 is the automatic choice and the named ones follow, so entry n stands for index n -
    // 1. With eight layers this gives nine entries, and "Layer 8" at entry 8 is slot 7.
    EXPECT_EQ(qel_preloadclip::track_entries(),
              (std::vector<std::string>{"Active Track", "Track 1", "Track 2"}));
    // Fatal on purpose: entry 8 is read below and would lie outside a shorter list.
    ASSERT_EQ(qel_preloadclip::layer_entries().size(), 9u);
    EXPECT_EQ(qel_preloadclip::layer_entries()[0], "First Free");
    EXPECT_EQ(qel_preloadclip::layer_entries()[8], "Layer 8");
    EXPECT_EQ(clip(7).heading().get_text(), "Preload 7");
    // The template layer holds its clip.
    EXPECT_EQ(clip(1).template_layer().get_clip().raw(), &clip(1));
}

// Each of a place's buttons is named on the status line while the pointer
// is over it, the cross that clears the place too.
TEST_F(PreloadClip, ItsButtonsAreNamedOnTheStatusLine)
{
    const struct {
        qel_widget* button;
        const char* line;
    } rows[] = {
        {&clip(4).add_button(), "[ Add ]"},
        {&clip(4).once_button(), "[ Once ]"},
        {&clip(4).trigger_button(), "[ Trigger ]"},
        {&clip(4).flipflop_button(), "[ Flipflop ]"},
        {&clip(4).delete_media_button(), "[ Clear this preload place ]"},
        {&clip(4).panel_toggle(), "[ Clip settings ]"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        // The whole list is compared, so a button that writes its line twice, or writes another
        // one as well, fails too.
        EXPECT_EQ(status_lines_on_hover(*r.button), std::vector<std::string>{r.line});
    }
}

// The layer passes through three states: playing while held, released with its slot free but the
// object still there, and destroyed. A new press starts a copy in the last state but not in the
// middle one.
TEST_F(PreloadClip, TriggerPlaysWhileHeldAndWaitsForTheReleasedLayerToGo)
{
    open(1, "red");
    press(clip(1).trigger_button());
    ASSERT_TRUE(clip(1).trigger_layer());
    EXPECT_EQ(used(0), 1);
    EXPECT_EQ(clip(1).trigger_layer()->get_preload().raw(), &clip(1));
    EXPECT_NE(clip(1).trigger_layer()->get_clip().raw(), &clip(1));  // a live copy
    release(clip(1).trigger_button());
    EXPECT_EQ(used(0), 0);
    // Pressed again before the mixer destroyed the released layer: nothing.
    press(clip(1).trigger_button());
    EXPECT_EQ(used(0), 0);
    release(clip(1).trigger_button());
    // Destroying the layer is what empties trigger_layer(), and with that the next press may start
    // a copy again.
    destroy_released_layers();
    EXPECT_FALSE(clip(1).trigger_layer());
    press(clip(1).trigger_button());
    EXPECT_EQ(used(0), 1);
}

TEST_F(PreloadClip, FlipflopStartsThenStopsAndNothingStartsWithoutMedia)
{
    release(clip(2).flipflop_button());
    EXPECT_EQ(used(0), 0);  // no media
    open(2, "green");
    press(clip(2).flipflop_button());
    EXPECT_EQ(used(0), 0);  // acts on releases only
    release(clip(2).flipflop_button());
    EXPECT_EQ(used(0), 1);
    // The second release stops what the first one started, with no press between them: the toggle
    // goes by whether a layer is playing and not by the button's value.
    release(clip(2).flipflop_button());
    EXPECT_EQ(used(0), 0);
}

// Once and Flipflop keep their layer in the same place, flipflop_layer(), and a later start
// overwrites it. A Once run must therefore remember its own layer for the end; taking whatever
// flipflop_layer() holds by then would remove the wrong one.
TEST_F(PreloadClip, OnceRemovesOnlyItsOwnLayerWhenAFlipflopStartedAfterIt)
{
    open(1, "red", 5);
    clip(1).set_mode_by_name("oneshot");
    release(clip(1).once_button());
    ASSERT_EQ(used(0), 1);
    // Kept here because the second Once replaces what flipflop_layer() returns, and the first
    // layer could not be found through the clip afterwards.
    qel_ptr<qel_layer> once_layer = clip(1).flipflop_layer();
    ASSERT_TRUE(once_layer);
    // A second Once takes over the pair; Flipflop stops that one and, once
    // it is gone, starts a playback of its own.
    release(clip(1).once_button());
    ASSERT_EQ(used(0), 2);
    release(clip(1).flipflop_button());
    destroy_released_layers();
    // Two layers were playing and Flipflop stopped the newer one, so the first Once copy is the
    // one still counted.
    ASSERT_EQ(used(0), 1);
    release(clip(1).flipflop_button());
    ASSERT_EQ(used(0), 2);
    qel_ptr<qel_layer> flipflop_layer = clip(1).flipflop_layer();
    ASSERT_TRUE(flipflop_layer);
    ASSERT_NE(flipflop_layer.raw(), once_layer.raw());
    // The Flipflop copy comes from the same five-frame oneshot clip, yet it has to stay after its
    // end: removal at the end belongs to Once.
    play(40);  // the first Once copy runs past its end
    EXPECT_EQ(track(0).index_of_layer(once_layer.raw()), -33) << "the Once layer stays";
    EXPECT_GE(track(0).index_of_layer(flipflop_layer.raw()), 0) << "the end of the Once run took the Flipflop layer";
}

// A Once run that ends beside other layers leaves the layer panel a layer
// to show: the one the performer had selected, or, when the Once layer was
// the active one, its nearest neighbour.
TEST_F(PreloadClip, AnEndedOnceLayerLeavesThePanelShowingARemainingLayer)
{
    const struct {
        const char* what;
        bool select_other;
    } rows[] = {
        {"the Once layer active", false},
        {"another layer selected", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        track(0).release_all_layers();
        destroy_released_layers();
        // The two Add copies take slots 0 and 1 and the Once copy slot 2. At 200 frames they are
        // far longer than the 40 frames played below, so the short Once clip is the one that runs
        // out.
        open(2, "green", 200);
        release(clip(2).add_button());
        release(clip(2).add_button());
        open(1, "red", 5);
        clip(1).set_mode_by_name("oneshot");
        release(clip(1).once_button());
        ASSERT_EQ(used(0), 3);
        const qel_ptr<qel_layer> once_layer = clip(1).flipflop_layer();
        ASSERT_TRUE(once_layer);
        // Placing a layer makes it the active one, so the first row needs no further setup; the
        // second row moves the selection away to slot 0.
        ASSERT_EQ(track(0).get_active_layer(), once_layer);
        if (r.select_other)
            track(0).set_active_slot(0);
        // Fetched before the run ends. With slot 2 active the nearest remaining neighbour is slot
        // 1; with slot 0 selected the selection has to stay where it is.
        const qel_ptr<qel_layer> expected = track(0).get_layer(r.select_other ? 0 : 1);
        play(40);  // the Once copy runs past its end
        ASSERT_EQ(track(0).index_of_layer(once_layer.raw()), -33) << "the Once run ended";
        EXPECT_EQ(used(0), 2);
        EXPECT_TRUE(track(0).get_active_layer()) << "the panel shows a layer";
        EXPECT_EQ(track(0).get_active_layer(), expected);
    }
}

TEST_F(PreloadClip, PlacementsNameTrackAndSlot)
{
    // A long fade leaves the opacity close to its start when it is read right after Add. With a
    // very short fade the check below 0.5 could fail although the fade works.
    settings().set_int(qel_layer_settings::path, qel_layer_settings::fade_ms_key, 500);
    open(4, "blue");
    clip(4).track_placement().set_selection(2);  // "Track 2"
    clip(4).layer_placement().set_selection(3);  // "Layer 3"
    release(clip(4).add_button());
    // Entry 2 of the track list is track index 1 and entry 3 of the layer list is slot index 2,
    // since entry 0 of each is the automatic choice.
    qel_ptr<qel_layer> placed = track(1).get_layer(2);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->get_preload().raw(), &clip(4));
    EXPECT_LT(placed->opacity.get_value(), 0.5f) << "a layer above slot 0 fades in";
    // Add again: another copy, nothing kept.
    EXPECT_FALSE(clip(4).trigger_layer());
    EXPECT_FALSE(clip(4).flipflop_layer());

    // "First Free" on an empty track: slot 0, no fade.
    open(5, "white");
    clip(5).track_placement().set_selection(1);
    release(clip(5).add_button());
    ASSERT_TRUE(track(0).get_layer(0));
    EXPECT_FLOAT_EQ(track(0).get_layer(0)->opacity.get_value(), 1.0f);
}

// Whether there is room must be judged on the track the placement names. Each half makes the
// active track give the opposite answer, so a check of the wrong track fails in one of them.
TEST_F(PreloadClip, TheTrackThePlacementNamesMustHaveRoom)
{
    open(1, "red");
    open(2, "green");
    clip(1).track_placement().set_selection(2);  // track index 1
    // The placement's track full, the active track empty: refused.
    for (int slot = 0; slot < qel_track::slot_count; ++slot)
        track(1).add_layer(nullptr, slot);
    g_trackmanager->set_active_track(0);
    ASSERT_EQ(used(0), 0);
    release(clip(1).add_button());
    EXPECT_EQ(used(0), 0);
    EXPECT_EQ(used(1), qel_track::slot_count);
    // The reverse: the active track full, the placement's track with room.
    track(1).delete_layer_in_slot(3);
    for (int slot = 0; slot < qel_track::slot_count; ++slot)
        track(0).add_layer(nullptr, slot);
    g_trackmanager->set_active_track(0);
    clip(2).track_placement().set_selection(2);
    release(clip(2).add_button());
    ASSERT_TRUE(track(1).get_layer(3));
    EXPECT_EQ(track(1).get_layer(3)->get_preload().raw(), &clip(2));
}

// Three switches decide what flows back from a live layer: the layer's settings, whether opacity
// is left out of them, and the clip's settings. The third row shows that the clip follows even
// when the layer does not, and that the opacity switch then changes nothing.
TEST_F(PreloadClip, LaterLayerChangesReachTheTemplateLayerAndClipAsSwitched)
{
    struct row {
        bool layer_follows, keep_opacity, clip_follows;
    };
    const row rows[] = {{true, true, true}, {true, false, false}, {false, true, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.layer_follows << r.keep_opacity << r.clip_follows);
        settings().set_bool(qel_layer_settings::path, qel_layer_settings::affect_preload_key, r.layer_follows);
        settings().set_bool(qel_layer_settings::path, qel_layer_settings::affect_preload_no_opacity_key,
                            r.keep_opacity);
        settings().set_bool(qel_layer_settings::path, qel_layer_settings::clip_affect_preload_key, r.clip_follows);
        // Loading "null" empties the place, and the reload starts from defaults. The second row
        // depends on it: it expects a key-in of 0.0 although the first row copied 0.25 into the
        // clip.
        clip(1).open_media("null", false);
        open(1, "red");
        clip(1).template_layer().opacity.set_value(1.0f);
        clip(1).template_layer().scale.set_value(0.5f);
        release(clip(1).add_button());
        qel_ptr<qel_layer> live = track(0).get_layer(track(0).get_active_slot());
        ASSERT_TRUE(live);
        live->scale.set_value(0.8f);
        live->opacity.set_value(0.3f);
        live->get_clip()->keyin().set_value(0.25f);
        live->affect_preload();
        EXPECT_FLOAT_EQ(clip(1).template_layer().scale.get_value(), r.layer_follows ? 0.8f : 0.5f);
        // The live opacity of 0.3 arrives when the layer follows and opacity is not held back,
        // which is the second row; the other two keep 1.0.
        EXPECT_FLOAT_EQ(clip(1).template_layer().opacity.get_value(),
                        r.layer_follows && !r.keep_opacity ? 0.3f : 1.0f);
        EXPECT_FLOAT_EQ(clip(1).keyin().get_value(), r.clip_follows ? 0.25f : 0.0f);
        track(0).release_all_layers();
        destroy_released_layers();
    }
}

TEST_F(PreloadClip, DragsCopyOntoAnotherPlaceAndTheDeletionAreaEmpties)
{
    open(1, "red");
    clip(1).keyin().set_value(0.2f);
    clip(1).template_layer().scale.set_value(0.7f);
    clip(1).track_placement().set_selection(2);
    clip(1).layer_placement().set_selection(4);
    // The drag ends on the release, and its outcome depends on the registry's drop target at that
    // moment, so each case sets the target first and then sends this one event.
    qel_mouse_event up;
    up.kind = qel_mouse_release;

    struct row {
        bool shift;
        int target_place;
        bool through_button;
    };
    // A plain drop copies media, clip settings, template layer and placements. With shift the
    // media and clip settings still go over, but the target keeps a new layer's scale of 0.2 and
    // entry 0 in both placements. A drop on a place's button counts as a drop on its clip.
    for (const row r : {row{true, 2, false}, row{false, 3, false}, row{false, 4, true}}) {
        SCOPED_TRACE(r.target_place);
        shift = r.shift;
        qel_widget* target = r.through_button ? static_cast<qel_widget*>(&bank().place(r.target_place - 1)->place_button())
                                              : static_cast<qel_widget*>(&clip(r.target_place));
        g_widgetreg->drop_target = qel_ptr<qel_widget>(target);
        clip(1).handle_mouse_event(up);
        qel_preloadclip& t = clip(r.target_place);
        EXPECT_EQ(t.get_media(), clip(1).get_media());
        EXPECT_FLOAT_EQ(t.keyin().get_value(), 0.2f);
        EXPECT_FLOAT_EQ(t.template_layer().scale.get_value(), r.shift ? 0.2f : 0.7f);  // 0.2: a new layer's scale
        EXPECT_EQ(t.track_placement().get_selection(), r.shift ? 0 : 2);
        EXPECT_EQ(t.layer_placement().get_selection(), r.shift ? 0 : 4);
    }
    // Onto something else: nothing; onto the deletion area: place 1 empties.
    qel_track other;
    g_widgetreg->drop_target = qel_ptr<qel_widget>(&other);
    clip(1).handle_mouse_event(up);
    EXPECT_NE(clip(1).get_media(), nullptr);
    // The deletion area is recognised by its type number, so a bare widget that returns this type
    // is enough to stand for it.
    struct deletion_area : qel_widget {
        int get_type() override { return qel_type_linksunten; }
    } area;
    g_widgetreg->drop_target = qel_ptr<qel_widget>(&area);
    clip(1).handle_mouse_event(up);
    EXPECT_EQ(clip(1).get_media(), nullptr);
    // The target points at a local object, so it is cleared before that object goes out of scope.
    g_widgetreg->drop_target = nullptr;
}

TEST_F(PreloadClip, ADropOnAFilledClipAsksBeforeItResets)
{
    open(1, "red");
    clip(1).keyin().set_value(0.3f);
    clip(1).template_layer().scale.set_value(0.6f);
    clip(1).track_placement().set_selection(1);
    // Two entries, because a reset leaves a list of one: the size alone then tells kept from
    // reset.
    clip(1).set_effect_list({"0-No-Effect", "0-No-Effect"});

    // The question is about the settings, not about the file: answering No still loads the new
    // media and changes the title, while key-in, scale, placement and effects stay.
    answer = wxID_NO;
    clip(1).drop_file(movie("green"));
    EXPECT_EQ(questions, std::vector<std::string>{"Reset clip?"});
    EXPECT_NE(clip(1).get_media()->media_file.find("green"), std::string::npos);
    EXPECT_FLOAT_EQ(clip(1).keyin().get_value(), 0.3f);
    EXPECT_FLOAT_EQ(clip(1).template_layer().scale.get_value(), 0.6f);
    EXPECT_EQ(clip(1).track_placement().get_selection(), 1);
    EXPECT_EQ(clip(1).get_effect_list().size(), 2u);
    EXPECT_EQ(clip(1).title_text().get_text(), "green_10x4x4.flat");

    // Yes loads the file and puts all four back to a fresh clip's values.
    answer = wxID_YES;
    clip(1).drop_file(movie("blue"));
    EXPECT_FLOAT_EQ(clip(1).keyin().get_value(), 0.0f);
    EXPECT_FLOAT_EQ(clip(1).template_layer().scale.get_value(), 0.2f);  // a new layer's scale
    EXPECT_EQ(clip(1).track_placement().get_selection(), 0);
    EXPECT_EQ(clip(1).get_effect_list().size(), 1u);
    // An empty place takes a dropped file without asking.
    questions.clear();
    clip(2).drop_file(movie("white"));
    EXPECT_TRUE(questions.empty());
    EXPECT_NE(clip(2).get_media(), nullptr);
}

TEST_F(PreloadClip, ClosingAStoppedShortOneshotOffersToResetTheSpeed)
{
    // The two lengths sit on either side of the limit: 124 frames still counts as short and brings
    // up the question, 125 does not.
    for (const int frames : {124, 125}) {
        SCOPED_TRACE(frames);
        questions.clear();
        clip(1).open_media("null", false);
        open(1, "short" + std::to_string(frames), frames);
        clip(1).set_mode_by_name("oneshot");
        clip(1).set_speed(0.0f);
        clip(1).open_preview();
        EXPECT_TRUE(clip(1).is_preview_open());
        // The answer has to be in place before the preview closes, because closing is what asks.
        answer = wxID_YES;
        clip(1).close_preview();
        EXPECT_FALSE(clip(1).is_preview_open());
        if (frames <= 124) {
            EXPECT_EQ(questions, std::vector<std::string>{"Reset Speed"});
            EXPECT_NE(clip(1).get_speed(), 0.0f);
        } else {
            EXPECT_TRUE(questions.empty());
            EXPECT_EQ(clip(1).get_speed(), 0.0f);
        }
    }
}

TEST_F(PreloadClip, PlacesOpenOnReleasesAndCloseOnCloseProgram)
{
    qel_preloadspacebase& p = *bank().place(0);
    // The steps run on one place and its state carries over. Ids 0 and 1 open it and id 2 closes
    // it, each on kind 1, while kind 0 changes nothing. Ids 7 and -1 meet an open place, so they
    // show that an unknown id does not close it.
    const struct {
        int id, kind;
        bool open_after;
    } steps[] = {{0, 0, false}, {0, 1, true}, {2, 0, true}, {2, 1, false}, {1, 1, true}, {7, 1, true}, {-1, 1, true}};
    for (const auto& s : steps) {
        // A report carries the child's id first and the kind last; the two values between them are
        // left at zero here.
        p.on_child_changed({static_cast<float>(s.id), 0.0f, 0.0f, static_cast<float>(s.kind)});
        EXPECT_EQ(p.is_open(), s.open_after) << "id " << s.id << " kind " << s.kind;
    }
    EXPECT_EQ(p.clip().close_button().get_text(), "Close Preview");
    EXPECT_EQ(p.place_button().get_type(), qel_type_preloadbutton);
    EXPECT_EQ(p.get_type(), 43);
}
