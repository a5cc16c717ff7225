// Tracks into patches and back: which tracks a patch stores and in which
// order, its thumbnail strips read back, where a loaded patch's tracks land,
// the fade that follows, the keep-running merge and the clips and layers a
// load makes.
#include "qel_patch_fixture.h"

#include "support/qel_test_log.h"
#include "widgets/qel_tween.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

namespace {
// The stored layer's clip id in a "Track" element, -33 when none.
int first_stored_clip(const TiXmlElement* track)
{
    const TiXmlElement* layer = track ? track->FirstChildElement("Layer") : nullptr;
    // QueryIntAttribute writes only when it finds and parses the attribute, so -33 survives a null
    // track, a track with no "Layer" child, and a layer whose "clipid" is missing or not a number.
    int id = -33;
    if (layer)
        layer->QueryIntAttribute("clipid", &id);
    return id;
}

void run_updates(qel_widget& w)
{
    w.update();
}
}

class TrackPatch : public patch_gl_test {
protected:
    // The clock is set before the update because a running fade takes its value from the time it
    // sees then. The argument is a point in time, not a step: after a start at 5000, passing 6000
    // means 1000 ms have gone by.
    void set_clock_and_update(int ms, qel_track& t)
    {
        set_clock(ms);
        run_updates(t);
    }
};

TEST_F(TrackPatch, StoringWritesTheActiveTrackFirstAndPaintsItsStripAtTheLeft)
{
    make_tracks(3);
    // Red and blue are pure colours on different tracks, so one pair of clips serves both checks:
    // the ids tell the order of the stored elements and the colours tell the order of the strips.
    test_clip* red = colour_clip({255, 0, 0});
    test_clip* blue = colour_clip({0, 0, 255});
    track(2).add_layer(red, 1);
    track(1).add_layer(blue, 4);
    // Indexes count from 0 while the messages count from 1, so index 2 is "track 3". Its neighbour
    // at index 1 comes next, and index 0, which holds no layer, lies outside the two tracks stored
    // below.
    g_trackmanager->set_active_track(2);

    qel_patch& p = new_patch();
    // Taken before any store, so the comparison after storing 0 tracks shows that the picture was
    // left alone, whatever a new patch's thumbnail looks like.
    const qel_rgb_picture before = p.read_thumbnail();
    g_trackmanager->store_tracks_in_patch(&p, 0);
    EXPECT_TRUE(stored_tracks(p).empty()) << "storing 0 tracks writes nothing";
    EXPECT_EQ(p.read_thumbnail().rgb, before.rgb) << "and paints nothing";

    g_trackmanager->store_tracks_in_patch(&p, 2);
    const std::vector<const TiXmlElement*> stored = stored_tracks(p);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(first_stored_clip(stored[0]), red->get_id()) << "track 3 first";
    EXPECT_EQ(first_stored_clip(stored[1]), blue->get_id()) << "then track 2";

    const qel_rgb_picture picture = p.read_thumbnail();
    // The picture is read as rows of three bytes per pixel with no padding between rows. At a
    // width of 256, pixel (127, 64) starts at byte (64 * 256 + 127) * 3 = 49533.
    const auto pixel = [&](int x, int y) {
        const uint8_t* px = &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
        return std::array<int, 3>{px[0], px[1], px[2]};
    };
    // Rows near both edges and in the middle show that each strip fills the height. They lie
    // evenly around row 64, so the check holds whichever way up the rows are stored.
    for (int y : {10, 64, 118}) {
        EXPECT_EQ(pixel(64, y), (std::array<int, 3>{255, 0, 0})) << "left half: track 3, row " << y;
        EXPECT_EQ(pixel(192, y), (std::array<int, 3>{0, 0, 255})) << "right half: track 2, row " << y;
    }
    // These two pixels touch at the seam. Exact equality on both sides means the strips neither
    // overlap nor blend into each other, which the samples at 64 and 192 could not show.
    EXPECT_EQ(pixel(127, 64), (std::array<int, 3>{255, 0, 0})) << "the strip is exactly half wide";
    EXPECT_EQ(pixel(128, 64), (std::array<int, 3>{0, 0, 255}));
}

TEST_F(TrackPatch, LoadingPutsTheFirstStoredTrackOnTheTargetAndTheNextOnTheTrackBeforeIt)
{
    // Three tracks and two stored elements make the direction visible: from index 0 one step back
    // wraps to index 2, while a step forward would fill index 1, which must stay empty.
    make_tracks(3);
    qel_patch& p = new_patch();
    // The arguments are the slot, the clip id and the movie file. Slots 2 and 5 differ so that the
    // occupied slots alone tell which stored element landed on which track.
    p.add_element(stored_track(2, 11, ""));
    p.add_element(stored_track(5, 12, ""));
    g_trackmanager->load_patch(&p, &track(0));
    EXPECT_EQ(occupied(track(0)), std::vector<int>{2}) << "first element on track 1";
    EXPECT_TRUE(occupied(track(1)).empty());
    EXPECT_EQ(occupied(track(2)), std::vector<int>{5}) << "second element wraps to track 3";
    EXPECT_EQ(current, std::vector<qel_patch*>{&p}) << "the set's current patch";
    // The layer found the clip made for it in the same load.
    ASSERT_EQ(made_clips.size(), 2u);
    // Clips are made in the order of the stored elements, so the first belongs to the target track
    // and the second to the track the load wrapped to.
    EXPECT_EQ(track(0).get_layer(2)->get_clip().raw(), made_clips[0]);
    EXPECT_EQ(track(2).get_layer(5)->get_clip().raw(), made_clips[1]);
    EXPECT_EQ(track(0).get_layer(2)->get_position_in_stack(), 2);
    // The set hears the track the patch went onto, not the active one (a
    // patch dropped on another track's picture).
    g_trackmanager->set_active_track(0);
    // With index 2 as the target no wrap is needed: the second element goes to index 1. Index 2
    // held slot 5 from the first load and must now hold slot 2 alone, so the load replaces layers
    // instead of adding to them.
    g_trackmanager->load_patch(&p, &track(2));
    EXPECT_EQ(occupied(track(2)), std::vector<int>{2});
    EXPECT_EQ(occupied(track(1)), std::vector<int>{5});
    // The list keeps both loads: 0 from the first and 2 from this one. Had the active track been
    // reported, the second entry would be 0 as well.
    EXPECT_EQ(loaded_onto, (std::vector<int>{0, 2}));

    // Null patch or track, or another element: nothing at all.
    current.clear();
    // The list of current patches was emptied just before, so if it is still empty after these
    // three calls, none of them announced a patch.
    g_trackmanager->load_patch(nullptr, &track(0));
    g_trackmanager->load_patch(&p, nullptr);
    qel_patch& other = new_patch();
    // The foreign element wraps a well-formed track with slot 7. If the load took tracks from
    // under any parent, slot 7 would turn up on the target in place of the slot 2 left by the
    // first load.
    TiXmlElement foreign("SomethingElse");
    foreign.InsertEndChild(stored_track(7, 13, ""));
    other.load(foreign);
    g_trackmanager->load_patch(&other, &track(0));
    EXPECT_TRUE(current.empty());
    EXPECT_EQ(occupied(track(0)), std::vector<int>{2});
}

TEST_F(TrackPatch, APatchWithMoreTracksThanThereAreLoadsTheFirstOnesAndReportsTheRestOnce)
{
    make_tracks(2);
    qel_patch& p = new_patch();
    // Each element has its own slot, so a wrong landing shows. With two tracks, the first element
    // goes to index 0 and the second wraps to index 1; a third would come round to index 0 again
    // and overwrite it, which is why the load has to stop there.
    for (int slot : {0, 1, 2, 3})
        p.add_element(stored_track(slot, 20 + slot, ""));
    qel_report_capture reports;
    g_trackmanager->load_patch(&p, &track(0));
    EXPECT_EQ(occupied(track(0)), std::vector<int>{0});
    EXPECT_EQ(occupied(track(1)), std::vector<int>{1});
    int skipped = 0, failed = 0;
    for (const std::string& line : reports.lines()) {
        // Each comparison adds 0 or 1, so the sums count matching lines. The report must name both
        // the 4 stored tracks and the last 2 skipped in the same line to count.
        skipped += line.find("4 tracks") != std::string::npos && line.find("last 2") != std::string::npos;
        failed += line.find("track cannot load patch") != std::string::npos;
    }
    EXPECT_EQ(skipped, 1) << "one report for the skipped tracks";
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(current, std::vector<qel_patch*>{&p}) << "the load completed";
}

TEST_F(TrackPatch, WithoutKeepRunningTheTrackFadesUpOverTheFadeInTime)
{
    make_tracks(2);
    const std::string mode = g_trackmanager->wipe_mode_names().back();
    // One time well above the limit for a track fade and one exactly on it: 2000 ms must fade, 10
    // ms must not. The wipe mode has to be taken from the patch in both cases.
    for (const int fade_ms : {2000, 10}) {
        qel_patch& p = new_patch();
        p.add_element(stored_track(0, 30, ""));
        p.fade_in_time.set_int(fade_ms);
        p.fade_in_mode_choice.set_selection_by_text(mode);
        qel_track& t = track(0);
        // The track starts in the first wipe mode and the patch carries the last, so the load has
        // to change it. The start value of 0.7 is neither end of a fade, which lets a restart from
        // 0 be told from a value left alone.
        t.set_wipe_mode_by_text(g_trackmanager->wipe_mode_names().front());
        t.set_value(0.7f);
        set_clock(5000);
        g_trackmanager->load_patch(&p, &t);
        EXPECT_EQ(g_trackmanager->wipe_mode_names()[static_cast<size_t>(t.get_wipe_mode())], mode) << fade_ms;
        if (fade_ms <= 10) {
            EXPECT_FLOAT_EQ(t.get_value(), 0.7f) << "10 ms or less leaves the value";
            continue;
        }
        // Checked before any update: the load itself drops the track to 0, so the old value is not
        // shown for one more frame.
        EXPECT_EQ(t.get_value(), 0.0f);
        // The fade began at 5000, so 1000 of 2000 ms give 0.5 here, and 7000 gives 1. Only this
        // track is updated; its crossfade partner has to follow from that, at 1 - 0.5 = 0.5.
        set_clock_and_update(6000, t);
        EXPECT_NEAR(t.get_value(), 0.5f, 0.01f);
        EXPECT_NEAR(track(1).get_value(), 0.5f, 0.01f) << "the crossfade partner falls as it rises";
        set_clock_and_update(7000, t);
        EXPECT_FLOAT_EQ(t.get_value(), 1.0f);
    }
}

TEST_F(TrackPatch, AReplacingLoadFadesInEveryLayerAboveTheBottomOneAndMakesOneClipPerStoredId)
{
    make_tracks(2);
    qel_track& t = track(0);
    // Slot 6 is not among the stored slots 0 and 3, so nothing would overwrite this layer by
    // chance. It disappears only if the load clears the track first.
    qel_layer* old = t.add_layer(colour_clip({1, 2, 3}), 6).raw();
    TiXmlElement stored("Track");
    for (const int slot : {0, 3}) {
        const TiXmlElement one = stored_track(slot, 40, "");
        // stored_track gives a whole element, and its children are copied into one "Track" so that
        // it holds two layers. InsertEndChild clones the node, so the copies outlive the local
        // element. Clip id 40 ends up in there twice.
        for (const TiXmlNode* n = one.FirstChild(); n; n = n->NextSibling())
            stored.InsertEndChild(*n);
    }
    qel_patch& p = new_patch();
    p.add_element(stored);
    set_clock(1000);
    g_trackmanager->load_patch(&p, &t);

    EXPECT_EQ(made_clips.size(), 1u) << "two clips with one id make one clip";
    EXPECT_EQ(occupied(t), (std::vector<int>{0, 3})) << "the old layer was released";
    EXPECT_EQ(t.released_layer_count(), 1u);
    EXPECT_NE(t.get_layer(6).raw(), old);
    qel_layer* bottom = t.get_layer(0).raw();
    qel_layer* above = t.get_layer(3).raw();
    EXPECT_EQ(bottom->get_clip().raw(), made_clips[0]);
    EXPECT_EQ(above->get_clip().raw(), made_clips[0]);
    EXPECT_FALSE(bottom->opacity.has_tween() && bottom->opacity.get_tween().is_running()) << "slot 0 shows at once";
    ASSERT_TRUE(above->opacity.has_tween());
    EXPECT_TRUE(above->opacity.get_tween().is_running());
    const float full = 1.0f;
    set_clock(1250);
    // The fade started at clock 1000, so at 1250 it has run 250 of its 500 ms and stands at half.
    // The value is then read through the base class's get_value by a qualified call, which
    // bypasses any override.
    above->opacity.update();
    EXPECT_NEAR(above->opacity.qel_widget::get_value(), 0.5f * full, 0.02f) << "half way through 500 ms";
}

// A restart puts the patch the quit left back with its layers only: the
// tracks keep the fader and wipe mode they have, no track fade runs, and
// every layer shows at its stored opacity at once, whether the patch
// replaces or keeps running.
TEST_F(TrackPatch, ALayersOnlyLoadLeavesTheTracksAndShowsEveryLayerAtItsStoredOpacity)
{
    for (const bool keep_running : {false, true}) {
        SCOPED_TRACE(keep_running ? "keep running" : "replacing");
        make_tracks(2);
        // The fixture's records carry over from one pass of the loop to the next, so they are
        // emptied before the exact comparisons at the end.
        current.clear();
        loaded_onto.clear();
        const std::vector<std::string>& wipes = g_trackmanager->wipe_mode_names();
        ASSERT_GE(wipes.size(), 2u);
        qel_track& from = track(0);
        // Both opacities differ from 1 and from each other, so a swapped layer, a default, or a
        // fade starting at 0 would each fail the check.
        from.add_layer(colour_clip({255, 0, 0}), 0)->opacity.set_value(0.6f);
        from.add_layer(colour_clip({0, 0, 255}), 3)->opacity.set_value(0.4f);
        qel_patch& p = new_patch();
        g_trackmanager->set_active_track(0);
        g_trackmanager->store_tracks_in_patch(&p, 1);
        from.release_all_layers();
        p.keep_running_toggle.set_value(keep_running ? 1.0f : 0.0f);
        // A fade time and a wipe mode that an ordinary load would apply. They differ from what the
        // target track is given below, so any use of them shows in its fader, wipe mode or tween.
        p.fade_in_time.set_int(2000);
        p.fade_in_mode_choice.set_selection_by_text(wipes.back());
        qel_track& onto = track(1);
        onto.set_wipe_mode_by_text(wipes.front());
        onto.set_fader_and_value(0.8f);
        set_clock(3000);
        g_trackmanager->load_patch(&p, &onto, qel_trackmanager::patch_load::layers_only);

        EXPECT_EQ(occupied(onto), (std::vector<int>{0, 3}));
        EXPECT_EQ(onto.get_wipe_mode(), 0) << "the track's wipe mode stays";
        EXPECT_FLOAT_EQ(onto.get_value(), 0.8f) << "the track's fader stays";
        EXPECT_FALSE(onto.has_tween() && onto.get_tween().is_running()) << "no track fade";
        const std::pair<int, float> stored[] = {{0, 0.6f}, {3, 0.4f}};
        for (const auto& [slot, opacity] : stored) {
            qel_layer* layer = onto.get_layer(slot).raw();
            ASSERT_NE(layer, nullptr) << "slot " << slot;
            // Neither the clock nor an update runs between the load and this check, so the stored
            // opacity must already be in place when load_patch returns.
            EXPECT_FALSE(layer->opacity.has_tween() && layer->opacity.get_tween().is_running()) << "slot " << slot;
            EXPECT_FLOAT_EQ(layer->opacity.qel_widget::get_value(), opacity) << "slot " << slot;
        }
        EXPECT_EQ(current, std::vector<qel_patch*>{&p});
        EXPECT_EQ(loaded_onto, std::vector<int>{1});
    }
}

TEST_F(TrackPatch, KeepRunningLeavesALayerPlayingTheSameMovieFromAnotherFolderAndReplacesAnother)
{
    make_tracks(2);
    qel_track& t = track(0);
    test_clip* same = colour_clip({10, 10, 10});
    // The stored clip below names /elsewhere/intro.avi: folder and extension both differ and only
    // "intro" agrees, which is enough to count as the same movie. "old" against "new" in the other
    // slot is not.
    same->get_media()->media_file = "/shows/one/intro.mov";
    test_clip* different = colour_clip({20, 20, 20});
    different->get_media()->media_file = "/shows/one/old.mov";
    qel_layer* kept = t.add_layer(same, 0).raw();
    qel_layer* replaced = t.add_layer(different, 1).raw();
    // An opacity of the running layer's own, which the stored layer must not overwrite when the
    // layer is kept.
    kept->opacity.set_value(0.3f);

    TiXmlElement stored("Track");
    for (const TiXmlElement& one : {stored_track(0, 50, "/elsewhere/intro.avi"), stored_track(1, 51, "/b/new.mov")})
        for (const TiXmlNode* n = one.FirstChild(); n; n = n->NextSibling())
            stored.InsertEndChild(*n);
    qel_patch& p = new_patch();
    p.add_element(stored);
    p.keep_running_toggle.set_value(1.0f);
    p.fade_in_time.set_int(1000);
    t.set_value(0.6f);
    qel_report_capture reports;  // the stored movie cannot be opened here
    g_trackmanager->load_patch(&p, &t);

    EXPECT_EQ(t.get_layer(0).raw(), kept) << "the same movie goes on";
    EXPECT_EQ(kept->get_clip().raw(), same);
    EXPECT_FLOAT_EQ(kept->opacity.qel_widget::get_value(), 0.3f) << "with its settings";
    EXPECT_NE(t.get_layer(1).raw(), replaced) << "another movie is replaced";
    // Of the stored ids 50 and 51 only 51 gets a clip. It is made although its movie cannot be
    // opened, unlike in a received track loaded with media opening on, where such a layer is left
    // without a clip.
    ASSERT_EQ(made_clips.size(), 1u) << "no clip is made for the kept layer";
    EXPECT_EQ(t.get_layer(1)->get_clip().raw(), made_clips[0]);
    EXPECT_TRUE(t.get_layer(1)->opacity.get_tween().is_running()) << "fades in over the patch's time";
    EXPECT_FLOAT_EQ(t.get_value(), 0.6f) << "keep running skips the track fade";
}

// A stored layer on a slot the track does not have is left out with one log
// line before anything changes: the other stored layers replace the old
// ones, the load completes and no clip is made that no layer shows.
TEST_F(TrackPatch, AStoredSlotTheTrackDoesNotHaveIsLeftOutAndTheRestLoads)
{
    for (const bool keep_running : {false, true}) {
        SCOPED_TRACE(keep_running ? "keep running" : "replacing");
        make_tracks(2);
        made_clips.clear();
        current.clear();
        qel_track& t = track(0);
        // The old layer sits in slot 3, which no stored layer uses. It has to go in both passes:
        // keep running spares a layer whose movie the patch also has in that slot, not every layer
        // already there.
        qel_layer* old = t.add_layer(colour_clip({10, 10, 10}), 3).raw();
        TiXmlElement stored("Track");
        // Slots 1 and 2 are good. Slot 8 is not on the track, and 2147483647 is the largest 32-bit
        // int, where even adding 1 before a range check would overflow.
        for (const TiXmlElement& one :
             {stored_track(1, 60, ""), stored_track(8, 61, ""), stored_track(2147483647, 62, ""), stored_track(2, 63, "")})
            for (const TiXmlNode* n = one.FirstChild(); n; n = n->NextSibling())
                stored.InsertEndChild(*n);
        TiXmlElement huge("Layer");
        huge.SetAttribute("clipid", 63);
        // Read as an integer prefix, this text would give 1, a slot that exists; read as a
        // floating-point number, it is far outside int. The layer must be left out, making three
        // with slots 8 and 2147483647. Its clip id 63 is shared with the good layer in slot 2, so
        // that clip is still made.
        huge.SetAttribute("positioninstack", "1e93");
        stored.InsertEndChild(huge);
        qel_patch& p = new_patch();
        p.add_element(stored);
        p.keep_running_toggle.set_value(keep_running ? 1.0f : 0.0f);
        qel_report_capture reports;
        g_trackmanager->load_patch(&p, &t);

        EXPECT_EQ(occupied(t), (std::vector<int>{1, 2}));
        EXPECT_NE(t.get_layer(3).raw(), old) << "the old layer went";
        // The two clips are ids 60 and 63. Ids 61 and 62 belong only to layers left out, so making
        // them would leave clips that nothing shows.
        EXPECT_EQ(made_clips.size(), 2u) << "no clip for the layers left out";
        EXPECT_EQ(current, std::vector<qel_patch*>{&p}) << "the load completed";
        int left_out = 0, failed = 0;
        for (const std::string& line : reports.lines()) {
            left_out += line.find("3 stored layer(s) left out") != std::string::npos;
            failed += line.find("track cannot load patch") != std::string::npos;
        }
        EXPECT_EQ(left_out, 1) << "one log line";
        EXPECT_EQ(failed, 0);
    }
}

// A patch from another machine (the active track's element of a patch
// blob): its clips and layers replace the active track's as a patch load's
// do. The clips' media open only when asked to; otherwise each stays
// empty and the load says how many.
TEST_F(TrackPatch, AReceivedTrackElementReplacesTheActiveTracksLayers)
{
    make_tracks(2);
    g_trackmanager->set_active_track(1);
    qel_track& t = track(1);
    test_clip* old_clip = colour_clip({10, 10, 10});
    qel_layer* old = t.add_layer(old_clip, 0).raw();
    const std::string movie = (dir.path() / "remote.png").string();
    TiXmlElement stored("Track");
    for (const TiXmlElement& one : {stored_track(0, 70, movie), stored_track(4, 71, "")})
        for (const TiXmlNode* n = one.FirstChild(); n; n = n->NextSibling())
            stored.InsertEndChild(*n);
    // A setting of the track itself, stored beside the layers in the same element. It shows that
    // loading the active track's element applies more than the layers.
    TiXmlElement crossfade("Crossfade");
    TiXmlElement off("Choice");
    off.SetAttribute("value", "0");
    crossfade.InsertEndChild(off);
    stored.InsertEndChild(crossfade);

    const qel_track::layers_load loaded = g_trackmanager->load_active_track_xml(&stored, false);
    // Both clips are made, but only the one that named a file is counted, so the number says how
    // many pictures the receiver lacks and not how many clips are empty.
    EXPECT_EQ(loaded.clips_without_media, 1) << "the clip that named a movie";
    EXPECT_EQ(loaded.skipped_layers, 0);
    EXPECT_EQ(occupied(t), (std::vector<int>{0, 4}));
    EXPECT_NE(t.get_layer(0).raw(), old);
    ASSERT_EQ(made_clips.size(), 2u);
    EXPECT_EQ(t.get_layer(0)->get_clip().raw(), made_clips[0]);
    EXPECT_EQ(made_clips[0]->get_media(), nullptr) << "no media opened while remote loads are off";
    EXPECT_EQ(t.get_layer(4)->get_clip().raw(), made_clips[1]);
    EXPECT_FALSE(t.get_crossfade_switch()) << "the track's own settings still apply";
    EXPECT_TRUE(occupied(track(0)).empty()) << "only the active track";
}

// A received clip whose movie cannot be opened while remote loads are on is
// not made: its layer stands without a clip, so it draws nothing rather
// than black over the output, and the load counts it for the log.
TEST_F(TrackPatch, AReceivedClipWhoseMovieCannotBeOpenedLeavesItsLayerWithoutAClip)
{
    make_tracks(1);
    qel_track& t = track(0);
    const std::filesystem::path text = dir.path() / "notamovie.mp4";
    // The file exists and has a movie's extension, so opening it fails on its contents and not on
    // a missing path.
    qel_write_text_file(text, "this is not a movie\n");
    TiXmlElement stored("Track");
    for (const TiXmlElement& one : {stored_track(0, 70, text.string()), stored_track(4, 71, "")})
        for (const TiXmlNode* n = one.FirstChild(); n; n = n->NextSibling())
            stored.InsertEndChild(*n);

    const qel_track::layers_load loaded = g_trackmanager->load_active_track_xml(&stored, true);
    // The two counts are kept apart: a file that was tried and failed is counted here, while
    // clips_without_media counts files not tried because opening was off. The same clip does not
    // appear in both.
    EXPECT_EQ(loaded.clips_not_opened, 1);
    EXPECT_EQ(loaded.clips_without_media, 0);
    EXPECT_EQ(occupied(t), (std::vector<int>{0, 4}));
    // The layer keeps its slot, so the track's layout matches the sender's, and only its clip is
    // null. Code that walks the layers has to allow for that.
    EXPECT_TRUE(t.get_layer(0)->get_clip().is_null());
    ASSERT_EQ(made_clips.size(), 1u) << "only the clip that names no movie";
    EXPECT_EQ(t.get_layer(4)->get_clip().raw(), made_clips[0]);
}
