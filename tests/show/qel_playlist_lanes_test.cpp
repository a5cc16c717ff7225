// Columns are lanes: the clips a column's cells put on the tracks are
// cleared by that column only, also after a column was removed before it,
// and a removed column's clips leave the tracks with it. Real tracks and
// layers on a GL context.
#include "mixer/qel_patch_fixture.h"

#include "mixer/qel_trackmanager.h"
#include "show/qel_playlist.h"
#include "show/qel_playlistcontainer.h"
#include "show/qel_playlistitem.h"

#include <gtest/gtest.h>
#include <memory>

class PlaylistLanes : public patch_gl_test {
protected:
    void SetUp() override
    {
        patch_gl_test::SetUp();
        if (IsSkipped() || !gl)
            return;
        make_tracks(1);
        playlist = std::make_unique<qel_playlist>();
    }
    void TearDown() override
    {
        playlist.reset();
        patch_gl_test::TearDown();
    }
    // The cell's clip on a new layer in the slot of track 0, running.
    qel_layer* run(int column, int row, int slot)
    {
        qel_playlistcontainer& c = *playlist->current_container();
        const qel_ptr<qel_playlistitem> item = c.cell(column, row);
        item->Type = qel_playlistitem::type_trigger_clip;
        item->layer = g_trackmanager->add_layer(colour_clip({200, 0, 0}), 0, slot);
        c.set_running(item.raw(), true);
        return item->layer.raw();
    }
    bool on_track(int slot) { return static_cast<bool>(track(0).get_layer(slot)); }

    std::unique_ptr<qel_playlist> playlist;
};

TEST_F(PlaylistLanes, AfterRemoveColonEachLaneClearsOnlyItsOwnClips)
{
    qel_playlistcontainer& c = *playlist->current_container();
    ASSERT_TRUE(run(0, 1, 0));
    ASSERT_TRUE(run(2, 1, 1));
    ASSERT_TRUE(on_track(0) && on_track(1));

    c.edit_grid(0, 0, false, false, true);  // "Remove Colon" of column 0
    EXPECT_FALSE(on_track(0)) << "the removed cell's clip stays with no cell to stop it";
    EXPECT_TRUE(on_track(1));

    // The old column 1 is column 0 now: its Clear Clip touches nothing of
    // the other lane.
    EXPECT_FALSE(c.clear_column(0));
    EXPECT_TRUE(on_track(1));
    // The old column 2 clears its own clip.
    EXPECT_TRUE(c.clear_column(1));
    EXPECT_FALSE(on_track(1));
    EXPECT_TRUE(c.running_columns().empty());
}
