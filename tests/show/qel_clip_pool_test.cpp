// The editor's clip pool without GL: handing out clips, filling the pool,
// live clips, retiring, home positions and the editor's own end.
#include "core/qel_configstore.h"
#include "show/qel_editor_fixture.h"
#include "support/qel_test_media.h"

#include <gtest/gtest.h>

#include <string>

namespace {
class ClipPool : public ::testing::Test {
protected:
    // One upkeep at the given frame, as the editor's draw runs it.
    void upkeep_at(int frame)
    {
        qel_frame_count = frame;
        editor->clip_pool_upkeep();
    }
    void set_pool_size(int n) { editor.config->set_int("/performance/clips/", "clip_pool_size", n); }
    // Declared first: the editor's clips leave it when the editor goes.
    test_media media{qel_media_kind::still_picture};
    editor_fixture editor;
};
}

TEST_F(ClipPool, AnEmptyPoolStillHandsOutAClipAtOnce)
{
    ASSERT_EQ(editor->pooled_clip_count(), 0u);
    qel_ptr<qel_clip> clip = editor->new_clip_for_media(nullptr);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->get_media(), nullptr);
    EXPECT_EQ(editor->live_clips(), std::vector<qel_ptr<qel_clip>>{clip});
    EXPECT_EQ(editor->pooled_clip_count(), 0u);
}

TEST_F(ClipPool, GrowsByOneClipEveryTwentyFifthFrameUpToItsSize)
{
    // Frame by frame from the start: the pool changes only on multiples of
    // 25, by one clip, and stops at the default size of 10.
    for (int frame = 0; frame <= 400; ++frame) {
        const size_t before = editor->pooled_clip_count();
        upkeep_at(frame);
        const size_t expected = frame % 25 == 0 && before < 10 ? before + 1 : before;
        ASSERT_EQ(editor->pooled_clip_count(), expected) << "frame " << frame;
    }
    EXPECT_EQ(editor->pooled_clip_count(), 10u);

    // The size is read at every upkeep.
    set_pool_size(12);
    upkeep_at(425);
    EXPECT_EQ(editor->pooled_clip_count(), 11u);
    set_pool_size(3);
    upkeep_at(450);
    EXPECT_EQ(editor->pooled_clip_count(), 11u);  // a smaller size destroys nothing
}

TEST_F(ClipPool, DoesNotGrowWhileAWidgetIsDragged)
{
    test_widget dragged;
    g_widgetreg->grabbed = qel_ptr<qel_widget>(&dragged);
    upkeep_at(25);
    EXPECT_EQ(editor->pooled_clip_count(), 0u);
    g_widgetreg->grabbed = nullptr;
    g_widgetreg->drop_target = qel_ptr<qel_widget>(&dragged);
    upkeep_at(50);
    EXPECT_EQ(editor->pooled_clip_count(), 0u);
    g_widgetreg->drop_target = nullptr;
    upkeep_at(75);
    EXPECT_EQ(editor->pooled_clip_count(), 1u);
}

TEST_F(ClipPool, HandsOutPooledClipsLastFirstAndKeepsThemLive)
{
    upkeep_at(0);
    upkeep_at(25);
    ASSERT_EQ(editor->made.size(), 2u);
    qel_ptr<qel_clip> first = editor->new_clip_for_media(&media);
    qel_ptr<qel_clip> second = editor->new_clip_for_media(nullptr);
    EXPECT_EQ(first, editor->made[1]);
    EXPECT_EQ(second, editor->made[0]);
    EXPECT_EQ(first->get_media(), &media);
    EXPECT_EQ(editor->pooled_clip_count(), 0u);
    EXPECT_EQ(editor->live_clips(), (std::vector<qel_ptr<qel_clip>>{first, second}));
    // Live clips are the editor's: no upkeep destroys them.
    upkeep_at(50);
    EXPECT_TRUE(first && second);
}

TEST_F(ClipPool, ACloneIsANewLiveClipWithTheSourcesMedia)
{
    qel_ptr<qel_clip> source = editor->new_clip_for_media(&media);
    qel_ptr<qel_clip> copy = editor->clone_clip(source);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->get_media(), &media);
    EXPECT_EQ(editor->live_clips(), (std::vector<qel_ptr<qel_clip>>{source, copy}));

    // A null source fails before a clip is taken from the pool.
    upkeep_at(0);
    try {
        editor->clone_clip(qel_ptr<qel_clip>());
        FAIL() << "no throw";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Null pointer");
    }
    EXPECT_EQ(editor->pooled_clip_count(), 1u);
    EXPECT_EQ(editor->live_clips().size(), 2u);
}

TEST_F(ClipPool, RaisingMovesALiveClipOnTopAndLeavesOthersAlone)
{
    qel_ptr<qel_clip> a = editor->new_clip_for_media(nullptr);
    qel_ptr<qel_clip> b = editor->new_clip_for_media(nullptr);
    qel_ptr<qel_clip> c = editor->new_clip_for_media(nullptr);
    editor->raise_clip(a);
    EXPECT_EQ(editor->live_clips(), (std::vector<qel_ptr<qel_clip>>{b, c, a}));

    // Not live: a pooled clip, a preload clip, nothing at all.
    upkeep_at(0);
    qel_ptr<qel_clip> pooled = editor->made.back();
    counting_clip preload(qel_type_preloadclip);
    editor->raise_clip(pooled);
    editor->raise_clip(qel_ptr<qel_clip>(&preload));
    editor->raise_clip(qel_ptr<qel_clip>());
    EXPECT_EQ(editor->live_clips(), (std::vector<qel_ptr<qel_clip>>{b, c, a}));
}

TEST_F(ClipPool, RetiringAPreloadClipChangesNothing)
{
    qel_ptr<qel_clip> live = editor->new_clip_for_media(nullptr);
    auto preload = std::make_unique<counting_clip>(qel_type_preloadclip);
    qel_ptr<qel_clip> held(preload.get());
    EXPECT_TRUE(editor->retire_clip(held));
    EXPECT_TRUE(editor->retire_clip(held));  // every time
    upkeep_at(1);
    EXPECT_TRUE(held);  // its place still owns it
    EXPECT_EQ(editor->live_clips(), std::vector<qel_ptr<qel_clip>>{live});
}

TEST_F(ClipPool, RetiringTwiceAnswersFalseTheSecondTime)
{
    qel_ptr<qel_clip> clip = editor->new_clip_for_media(nullptr);
    EXPECT_TRUE(editor->retire_clip(clip));
    EXPECT_TRUE(editor->live_clips().empty());
    EXPECT_FALSE(editor->retire_clip(clip));
    // Not destroyed inside the handler that gave it up.
    EXPECT_TRUE(clip);
    upkeep_at(1);
    EXPECT_FALSE(clip);

    // A clip that never was live is not the editor's to retire.
    qel_ptr<qel_clip> taken = editor->take_pool_clip();
    EXPECT_FALSE(editor->retire_clip(taken));
    upkeep_at(2);
    EXPECT_TRUE(taken);
    delete taken.raw();

    try {
        editor->retire_clip(qel_ptr<qel_clip>());
        FAIL() << "no throw";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Null pointer");
    }
}

TEST_F(ClipPool, ClipsDestroyedElsewhereLeaveNoHoleInThePool)
{
    upkeep_at(0);
    upkeep_at(25);
    delete editor->made[1].raw();  // the last pooled clip
    qel_ptr<qel_clip> clip = editor->new_clip_for_media(nullptr);
    EXPECT_EQ(clip, editor->made[0]);
    delete clip.raw();
    upkeep_at(26);
    EXPECT_TRUE(editor->live_clips().empty());
    EXPECT_EQ(editor->pooled_clip_count(), 0u);
}

TEST_F(ClipPool, UnplacedClipsParkOnAGridOfFifteenPlaces)
{
    // Box (0, 0, 8.5, 6): x1 = 0, y2 = 6.
    struct row {
        int nth;  // 1-based count of unplaced clips
        double x, y;
    };
    const row rows[] = {
        {1, 1.0, 3.0},  {2, 2.3, 3.0},  {5, 6.2, 3.0},   // first row, left to right
        {6, 1.75, 2.4}, {10, 6.95, 2.4},                  // second row shifted right
        {11, 1.0, 1.8}, {15, 6.2, 1.8},                   // third row
        {16, 1.0, 3.0}, {31, 1.0, 3.0},                   // then again from the first place
    };
    int handed = 0;
    for (const row& r : rows) {
        qel_gui_position at;
        while (handed < r.nth) {
            at = editor->get_clip_home_position(nullptr);
            ++handed;
        }
        EXPECT_NEAR(at.x, r.x, 1e-9) << "clip " << r.nth;
        EXPECT_NEAR(at.y, r.y, 1e-9) << "clip " << r.nth;
    }
}

TEST_F(ClipPool, APlacedClipSitsAtItsTracksRowBySlot)
{
    // Two tracks in a track manager from y 6 to 10, each track box 1.5 high;
    // the editor box is 8.5 wide.
    struct row {
        int slot, track;
        double x, y;
    };
    const double w = 8.5;
    const row rows[] = {
        {3, 1, 0.1 * w + 0.3 * w, 6.0 + 4.0 / 2 + 0.4 * 1.5},  // odd slot, second track
        {0, 0, 0.1 * w, 6.0 + 0.2 * 1.5},                       // even slot, first track
        {6, 1, 0.1 * w + 0.6 * w, 6.0 + 2.0 + 0.2 * 1.5},
    };
    for (const row& r : rows) {
        qel_clip_slot_place place;
        place.slot = r.slot;
        place.slots_per_track = 8;
        place.track_index = r.track;
        place.track_count = 2;
        place.tracks_y1 = 6.0f;
        place.tracks_y2 = 10.0f;
        place.track_height = 1.5f;
        const qel_gui_position at = editor->get_clip_home_position(&place);
        EXPECT_NEAR(at.x, r.x, 1e-6) << "slot " << r.slot << " track " << r.track;
        EXPECT_NEAR(at.y, r.y, 1e-6) << "slot " << r.slot << " track " << r.track;
    }
    // Placed clips take no parking place.
    EXPECT_NEAR(editor->get_clip_home_position(nullptr).x, 1.0, 1e-9);
}

TEST_F(ClipPool, TheEditorTakesItsClipsWithItButNoPreloadClip)
{
    upkeep_at(0);
    qel_ptr<qel_clip> live = editor->new_clip_for_media(nullptr);
    qel_ptr<qel_clip> retired = editor->new_clip_for_media(nullptr);
    upkeep_at(25);
    ASSERT_EQ(editor->made.size(), 3u);
    qel_ptr<qel_clip> pooled = editor->made[2];
    editor->retire_clip(retired);
    auto preload = std::make_unique<counting_clip>(qel_type_preloadclip);
    qel_ptr<qel_clip> preload_held(preload.get());
    editor->retire_clip(preload_held);

    editor.editor.reset();
    EXPECT_EQ(g_editor, nullptr);
    EXPECT_FALSE(pooled);
    EXPECT_FALSE(live);
    EXPECT_FALSE(retired);
    EXPECT_TRUE(preload_held);
}
