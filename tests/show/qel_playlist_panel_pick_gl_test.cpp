// The Playlist tab as the editor draws it, with a cell selected: every
// control of the cell's panel below the grid takes the pick at its middle,
// before the panel it lies on, for each kind of cell that has controls.
#include "core/qel_configstore.h"
#include "show/qel_playlist.h"
#include "show/qel_playlistcontainer.h"
#include "show/qel_playlistitem.h"
#include "show/qel_playlistitem_panel.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_interface_gl.h"
#include "support/qel_test_pick.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {
// The whole tab at half size, as its panel test draws it: the playlist's
// 30 x 30 box from the canvas's bottom left corner, its item panel from 2
// to 82 pixels up.
class half_size_playlist : public qel_widget {
public:
    explicit half_size_playlist(qel_playlist& p) : playlist_(p) {}
    int get_type() override { return 1; }
    void draw() override
    {
        glPushMatrix();
        glScalef(0.5f, 0.5f, 1.0f);
        qel_set_color({0.25f, 0.25f, 0.25f, 1.0f});
        playlist_.draw();
        glPopMatrix();
    }

private:
    qel_playlist& playlist_;
};

class PlaylistPanelPick : public qel_interface_gl_test {
protected:
    void SetUp() override
    {
        static const bool toolkit = [] {
            qel_keep_toolkit_started();
            return true;
        }();
        (void)toolkit;
        qel_interface_gl_test::SetUp();
        if (IsSkipped())
            return;
        g_widgetreg = new qel_widgetreg();
        playlist = std::make_unique<qel_playlist>();
        playlist->set_bbox(0.0f, 0.0f, 30.0f, 30.0f);
        view = std::make_unique<half_size_playlist>(*playlist);
        view->make_top_level();
    }
    void TearDown() override
    {
        view.reset();
        playlist.reset();
        delete g_widgetreg;
        g_widgetreg = nullptr;
        qel_interface_gl_test::TearDown();
    }

    qel_temp_dir dir;
    qel_chdir_scope cwd{dir.path()};
    qel_configref config;
    std::unique_ptr<qel_playlist> playlist;
    std::unique_ptr<half_size_playlist> view;
};
}  // namespace

TEST_F(PlaylistPanelPick, EveryControlOfTheSelectedCellsPanelTakesThePickAtItsMiddle)
{
    qel_playlistcontainer* container = playlist->current_container();
    ASSERT_NE(container, nullptr);
    const qel_ptr<qel_playlistitem> cell = container->cell(0, 0);
    ASSERT_TRUE(cell);
    container->set_active_item(cell);
    qel_playlistitem_controls* c = qel_playlistitem_shared_controls();
    ASSERT_NE(c, nullptr);
    const struct {
        int type;
        std::vector<qel_test_picked_control> controls;
    } rows[] = {
        {qel_playlistitem::type_time_condition,
         {{"switch", {&c->switch_choice, &c->switch_choice.display()}},
          {"time", {&c->time_text}},
          {"back and forth", {&c->backforth_choice, &c->backforth_choice.display()}},
          {"jump", {&c->jump}}}},
        {qel_playlistitem::type_date_condition, {{"date", {&c->date_text}}}},
        {qel_playlistitem::type_fade_clip,
         {{"fade time", {&c->fade_target_time}}, {"fade value", {&c->fade_target_value}}}},
        {qel_playlistitem::type_io_command, {{"IO command", {&c->io_command}}}},
        {qel_playlistitem::type_load_keystone,
         {{"keystone file", {&c->keystone_file}}, {"clear keystone", {&c->clear_keystone}}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.type);
        cell->Type = r.type;
        cell->bind_properties();
        frame();
        frame();  // the lists lay themselves out in their first frame
        qel_test_expect_each_picked(r.controls, playlist->item_panel);
    }
}

// A fresh trigger cell whose index names no place (here there is no bank at
// all): selecting it stores place 1, its panel still offers the index field,
// and a click on the field's up arrow names the next place.
TEST_F(PlaylistPanelPick, ATriggerCellWithoutItsPlaceStillTakesANewIndex)
{
    qel_playlistcontainer* container = playlist->current_container();
    ASSERT_NE(container, nullptr);
    const qel_ptr<qel_playlistitem> cell = container->cell(0, 0);
    ASSERT_TRUE(cell);
    cell->Type = qel_playlistitem::type_trigger_clip;
    ASSERT_EQ(cell->PreloadIndex, qel_playlistitem::none);
    container->set_active_item(cell);
    EXPECT_EQ(cell->PreloadIndex, 1);
    qel_playlistitem_controls* c = qel_playlistitem_shared_controls();
    ASSERT_NE(c, nullptr);
    frame();
    frame();
    qel_test_expect_each_picked({{"preload index", {&c->preload, &c->preload.up_area, &c->preload.down_area}}},
                                playlist->item_panel);
    // The rest of the panel needs a place to describe.
    EXPECT_EQ(qel_test_pick_box_of(c->fade_in), nullptr);

    const qel_pick_box* up = qel_test_pick_box_of(c->preload.up_area);
    ASSERT_NE(up, nullptr);
    const auto [x, y] = qel_test_box_middle(*up);
    qel_route_mouse_event(0, qel_mouse_press, x, qel_view_height - y);
    qel_route_mouse_event(0, qel_mouse_release, x, qel_view_height - y);
    EXPECT_EQ(cell->PreloadIndex, 2);
}
