// The cue cell and its property panel as drawn: the blinking of a waiting
// cell, the one-frame flash of a fired one and the auto step's progress bar
// read back from the canvas under a fake clock; the panels of the cue types
// as the pick pass records their controls; and a trigger cell's text
// following its preload.
#include "core/qel_globals.h"
#include "show/qel_playlistitem.h"
#include "show/qel_playlistitem_panel.h"
#include "show/qel_preload_fixture.h"
#include "support/qel_test_interface_gl.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_widget_globals.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>

namespace {
// Draws one cell at (1, 1)..(9, 2) in the colour the container would give
// it: 160 x 20 pixels from (20, 20).
class cell_view : public qel_widget {
public:
    explicit cell_view(qel_playlistitem* item) : item_(item) {}
    int get_type() override { return 1; }
    void draw() override
    {
        qel_set_color(colour);
        item_->set_bbox(1.0f, 1.0f, 9.0f, 2.0f);
        item_->draw_cell();
    }
    qel_color colour{0.3f, 0.3f, 0.3f, 1.0f};

private:
    qel_playlistitem* item_;  // non-owning
};

bool yellow(const std::array<uint8_t, 4>& p)
{
    return p[0] > 200 && p[1] > 200 && p[2] < 60;
}
}  // namespace

class PlaylistCellView : public qel_interface_gl_test {
protected:
    void SetUp() override
    {
        static const bool toolkit = [] {
            qel_keep_toolkit_started();
            return true;
        }();
        (void)toolkit;
        qel_interface_gl_test::SetUp();
        if (!gl)
            return;
        g_widgetreg = new qel_widgetreg();
        item = std::make_unique<qel_playlistitem>(nullptr, 0, 0);
        view = std::make_unique<cell_view>(item.get());
        view->make_top_level();
    }
    void TearDown() override
    {
        view.reset();
        item.reset();
        delete g_widgetreg;
        g_widgetreg = nullptr;
        qel_clock_ms = 0;
        qel_interface_gl_test::TearDown();
    }
    // The grey of the face halfway up, away from any text.
    int face_grey()
    {
        frame();
        return gl->pixel(170, 30)[0];
    }

    std::unique_ptr<qel_playlistitem> item;
    std::unique_ptr<cell_view> view;
};

TEST_F(PlaylistCellView, AWaitingCellBlinksAroundItsGreyOnceASecond)
{
    qel_clock_ms = 1500;
    const int steady = face_grey();
    item->waiting = true;
    for (int t : {1000, 1250, 1500, 1750, 1999, 2500}) {
        qel_clock_ms = t;
        const double offset = qel_blink_offset(t);
        ASSERT_LE(std::abs(offset), 0.15 + 1e-6);
        EXPECT_NEAR(face_grey() - steady, 255.0 * offset, 2.0) << t;
    }
}

TEST_F(PlaylistCellView, AFiredCellFlashesLightGreyForExactlyOneFrame)
{
    view->colour = {0.35f, 0.35f, 0.35f, 1.0f};
    const int normal = face_grey();
    item->fired = true;
    const int flash = face_grey();
    EXPECT_NEAR(flash, normal + 255.0 * (0.8 - 0.35), 2.0);
    EXPECT_FALSE(item->fired);
    EXPECT_EQ(face_grey(), normal);
}

TEST_F(PlaylistCellView, AnArmedAutoStepShowsItsProgressAsAYellowBar)
{
    item->Type = qel_playlistitem::type_auto_advance;
    item->FadeTargetTime = 2000;
    item->auto_start_ms = 1000;
    qel_clock_ms = 2000;
    frame();
    // Half of 160 pixels, a tenth of 20 high, from the cell's corner.
    EXPECT_TRUE(yellow(gl->pixel(22, 20)));
    EXPECT_TRUE(yellow(gl->pixel(97, 20)));
    EXPECT_FALSE(yellow(gl->pixel(103, 20)));
    EXPECT_FALSE(yellow(gl->pixel(50, 24)));

    // Without a delay there is no fraction to show: no bar.
    item->FadeTargetTime = 0;
    frame();
    EXPECT_FALSE(yellow(gl->pixel(22, 20)));
    // Not armed: no bar either.
    item->FadeTargetTime = 2000;
    item->auto_start_ms = 0;
    frame();
    EXPECT_FALSE(yellow(gl->pixel(22, 20)));
}

// --- The panels, with the preload bank of the editor ----------------------------------------

namespace {
class PlaylistItemPanelView : public preload_test {
protected:
    void SetUp() override
    {
        preload_test::SetUp();
        if (IsSkipped())
            return;
        item = std::make_unique<qel_playlistitem>(nullptr, 0, 0);
        controls = qel_playlistitem_shared_controls();
        ASSERT_NE(controls, nullptr);
        // 100 pixels a unit, as the pick pass records it.
        const int viewport[4] = {0, 0, 3000, 1000};
        const double projection[16] = {2.0 / 30, 0, 0, 0, 0, 2.0 / 10, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
        std::copy(viewport, viewport + 4, qel_saved_viewport);
        std::copy(projection, projection + 16, qel_saved_projection);
    }
    void TearDown() override
    {
        item.reset();
        qel_pick_recording = false;
        qel_pick_boxes.clear();
        preload_test::TearDown();
    }
    // Draws the panel in the playlist's panel box (W = 29.4, H = 7.8) and
    // answers the ids of the widgets it drew.
    std::set<int> draw_panel()
    {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // The whole pretended canvas is open to the pick pass.
        glDisable(GL_SCISSOR_TEST);
        item->set_bbox(0.1f, 0.1f, 29.5f, 7.9f);
        qel_pick_boxes.clear();
        controls->label.clear_text();
        qel_pick_recording = true;
        item->draw_properties();
        qel_pick_recording = false;
        std::set<int> ids;
        for (const qel_pick_box& b : qel_pick_boxes)
            ids.insert(b.widget_id);
        return ids;
    }
    static bool drawn(const std::set<int>& ids, const qel_widget& w) { return ids.count(w.get_id()) != 0; }

    std::unique_ptr<qel_playlistitem> item;
    qel_playlistitem_controls* controls = nullptr;
};
}  // namespace

TEST_F(PlaylistItemPanelView, TheConditionPanelStandsInOneRowAndAnOpenListHidesItsText)
{
    item->Type = qel_playlistitem::type_time_condition;
    item->bind_properties();
    // The first frame lays the lists out anew (their rows are rebuilt, and
    // with them the frame's pick boxes go); the second is a steady one.
    draw_panel();
    const std::set<int> ids = draw_panel();
    const float w = (29.4f - 4.0f) * 0.25f;
    qel_widget* row[] = {&controls->switch_choice, &controls->time_text, &controls->backforth_choice,
                         &controls->jump};
    const float y = row[0]->get_screen_rect().y1;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(drawn(ids, *row[k]));
        const qel_rect r = row[k]->get_screen_rect();
        EXPECT_NEAR(r.x1, 100.0 * (1.0 + k * w), 1.0);
        EXPECT_NEAR(r.x2 - r.x1, 100.0 * w, 1.0);
        EXPECT_NEAR(r.y1, y, 0.5);
    }
    // The panel's top row, one unit below the top of the box.
    EXPECT_NEAR(y, 100.0 * (7.8 - 2.0), 1.0);
    EXPECT_FALSE(drawn(ids, controls->date_text));
    EXPECT_EQ(controls->label.get_text(), "This cel is a time-based condition");

    // Open, the list covers the text below the row.
    qel_mouse_event release;
    release.kind = qel_mouse_release;
    controls->switch_choice.handle_mouse_event(release);
    ASSERT_TRUE(controls->switch_choice.get_is_open());
    draw_panel();
    EXPECT_EQ(controls->label.get_text(), "");

    item->Type = qel_playlistitem::type_date_condition;
    controls->switch_choice.handle_mouse_event(release);
    ASSERT_FALSE(controls->switch_choice.get_is_open());
    const std::set<int> date_ids = draw_panel();
    EXPECT_TRUE(drawn(date_ids, controls->date_text));
    EXPECT_FALSE(drawn(date_ids, controls->time_text));
    EXPECT_EQ(controls->label.get_text(), "This cel is a date-based condition");
}

TEST_F(PlaylistItemPanelView, TheTriggerPanelShowsItsIndexAlwaysTheRestForAPlaceAndRepeatForAutoModes)
{
    item->Type = qel_playlistitem::type_trigger_clip;
    item->PreloadIndex = 99;  // no such place
    {
        // Only the index, so that another place can be named.
        const std::set<int> ids = draw_panel();
        EXPECT_TRUE(drawn(ids, controls->preload));
        for (qel_widget* w : std::initializer_list<qel_widget*>{&controls->fade_in, &controls->fade_out,
                                                               &controls->clear_on_end, &controls->trigger_mode,
                                                               &controls->play_mode, &controls->repeat})
            EXPECT_FALSE(drawn(ids, *w)) << w->get_id();
    }

    clip(2).open_media(movie("blue"), false);
    item->PreloadIndex = 2;
    const struct {
        const char* mode;
        bool repeat_shown;
    } cases[] = {{"auto", true}, {"default", true}, {"manual", false}, {"manual, end clip", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        item->ClipTriggerMode = c.mode;
        item->bind_properties();
        const std::set<int> ids = draw_panel();
        EXPECT_TRUE(drawn(ids, controls->preload));
        EXPECT_TRUE(drawn(ids, controls->fade_in));
        EXPECT_TRUE(drawn(ids, controls->clear_on_end));
        EXPECT_TRUE(drawn(ids, controls->trigger_mode));
        EXPECT_EQ(drawn(ids, controls->repeat), c.repeat_shown);
    }
    // The preview: four rows of the play-mode list high, 16:9.
    const float h = 4.0f * controls->play_mode.get_height();
    EXPECT_NEAR(controls->preview.get_height(), h, 1e-4);
    EXPECT_NEAR(controls->preview.get_width(), h / 9.0f * 16.0f, 1e-4);
}

TEST_F(PlaylistItemPanelView, ATriggerCellShowsItsPreloadsFileNameUntilThePreloadIsEmptied)
{
    item->Type = qel_playlistitem::type_trigger_clip;
    const std::string path = movie("sunrise");
    clip(1).open_media(path, false);
    item->PreloadIndex = 1;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    item->draw_cell();
    EXPECT_EQ(item->get_text(), std::filesystem::path(path).filename().string());
    clip(1).open_media("null", false);
    item->draw_cell();
    EXPECT_EQ(item->get_text(), "Trigger Clip");
    // Other types show their name; the empty cell keeps its own text.
    item->Type = qel_playlistitem::type_io_command;
    item->draw_cell();
    EXPECT_EQ(item->get_text(), "IO Command");
    item->Type = qel_playlistitem::type_empty;
    item->set_text("note");
    item->draw_cell();
    EXPECT_EQ(item->get_text(), "note");
}
