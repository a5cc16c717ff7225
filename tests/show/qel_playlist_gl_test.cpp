// The playlist as drawn: the white bracket around the row that fired last
// follows the cue pointer, and while a time warp runs the cue texts show the
// warped date and time, until it ends; below the grid, the selected cell's
// panel texts.
#include "control/qel_control_globals.h"
#include "control/qel_iotimer.h"
#include "core/qel_configstore.h"
#include "show/qel_playlist.h"
#include "show/qel_playlistcontainer.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_interface_gl.h"
#include "show/qel_playlistitem.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widget_globals.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <vector>

namespace {
// Draws one widget at half size: the 28.5 x 16.5 container then fills
// 285 x 165 pixels of the 340 x 200 canvas (20 pixels a unit).
class half_size_view : public qel_widget {
public:
    explicit half_size_view(qel_widget* shown) : shown_(shown) {}
    int get_type() override { return 1; }
    void draw() override
    {
        glPushMatrix();
        glScalef(0.5f, 0.5f, 1.0f);
        qel_set_color({0.25f, 0.25f, 0.25f, 1.0f});
        shown_->draw();
        glPopMatrix();
    }

private:
    qel_widget* shown_;  // non-owning
};

bool white(const std::array<uint8_t, 4>& p)
{
    return p[0] > 240 && p[1] > 240 && p[2] > 240;
}
}  // namespace

class PlaylistView : public qel_interface_gl_test {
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
        playlist = std::make_unique<qel_playlist>();
        view = std::make_unique<half_size_view>(playlist->current_container());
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
    // The rows of pixel column x (from the bottom) that are white.
    std::vector<int> white_rows(int x)
    {
        std::vector<int> rows;
        for (int y = 0; y < 200; ++y)
            if (white(gl->pixel(x, y)))
                rows.push_back(y);
        return rows;
    }
    // Whether the column has a white pixel within one of y.
    bool white_near(const std::vector<int>& rows, double y)
    {
        for (int r : rows)
            if (r >= y - 1.0 && r <= y + 1.0)
                return true;
        return false;
    }

    qel_temp_dir dir;
    qel_chdir_scope cwd{dir.path()};
    qel_configref config;
    std::unique_ptr<qel_playlist> playlist;
    std::unique_ptr<half_size_view> view;
};

TEST_F(PlaylistView, TheBracketEnclosesTheRowThatFiredLast)
{
    // Row r spans 1.05 (r + 1) to 1.05 (r + 1) - 1 below the container's top
    // (16.5 units), drawn at 10 pixels a unit.
    // The grid of 21 units scrolls up by its 4.5 units of overflow times
    // (1 - the vertical scrollbar's value).
    auto row_edges = [this](int r) {
        const double shift = 4.5 * (1.0 - playlist->vertical_scrollbar.get_value());
        const double bottom = (16.5 - 1.05 * (r + 1) + shift) * 10.0;
        return std::pair<double, double>{bottom, bottom + 10.0};
    };
    frame();
    const int x = 150;  // inside the second column of cells
    // Nothing fired yet: the bracket stands above the first row, out of the
    // container.
    for (int r = 0; r < 6; ++r)
        EXPECT_FALSE(white_near(white_rows(x), row_edges(r).first)) << r;

    playlist->find_child("Play")->set_value(0.0f);
    frame();
    std::vector<int> rows = white_rows(x);
    EXPECT_TRUE(white_near(rows, row_edges(0).first)) << ::testing::PrintToString(rows);
    EXPECT_TRUE(white_near(rows, row_edges(0).second)) << ::testing::PrintToString(rows);

    qel_osc_argument five;
    five.type = 'f';
    five.f = 5.0f;
    playlist->find_child("GoToCue")->handle_osc_message({five}, "");
    // The pointer on row 6 scrolls the grid so that the fifth row above it
    // stays at the top.
    EXPECT_NEAR(playlist->vertical_scrollbar.get_value(), 1.0 - 2 * 1.05 / 4.5, 1e-5);
    frame();
    rows = white_rows(x);
    EXPECT_TRUE(white_near(rows, row_edges(5).first)) << ::testing::PrintToString(rows);
    EXPECT_TRUE(white_near(rows, row_edges(5).second)) << ::testing::PrintToString(rows);
    EXPECT_FALSE(white_near(rows, row_edges(0).first)) << ::testing::PrintToString(rows);
}

TEST_F(PlaylistView, ARunningTimeWarpShowsItsDateAndTimeInTheCueTexts)
{
    config->set_string("/io/dialog_timewarp/", "warpspeed", "3600.0");
    config->set_string("/io/dialog_timewarp/", "stepcount", "10");
    config->set_int("/io/dialog_timewarp/", "steptype", 1);
    config->set_int("/io/dialog_timewarp/", "starttimetype", 0);
    qel_iotimer timer;
    g_iotimer = &timer;
    playlist->set_bbox(0.0f, 0.0f, 30.0f, 28.0f);
    playlist->draw();
    const std::string before = playlist->current_time_text.get_text();
    timer.run_time_warp();
    ASSERT_TRUE(timer.is_warping());
    qel_clock_ms = qel_clock_ms + 2000;
    timer.process();
    playlist->draw();
    EXPECT_FALSE(timer.warp_date_text().empty());
    EXPECT_EQ(playlist->current_time_text.get_text(), timer.warp_date_text());
    EXPECT_EQ(playlist->next_time_text.get_text(), timer.warp_time_text());
    EXPECT_NE(playlist->current_time_text.get_text(), before);
    timer.stop_time_warp();
    g_iotimer = nullptr;
}

// A show that has fired its first cue: however a warp then ends (Stop Time
// Warp, Run Time Warp once more, or its own limit of ten real seconds), the
// next frame shows the cue texts that stood there before it, not its last
// simulated time frozen on screen.
TEST_F(PlaylistView, AWarpThatEndsGivesTheCueTextsBack)
{
    config->set_string("/io/dialog_timewarp/", "warpspeed", "3600.0");
    config->set_string("/io/dialog_timewarp/", "stepcount", "10");
    config->set_int("/io/dialog_timewarp/", "steptype", 1);
    config->set_int("/io/dialog_timewarp/", "starttimetype", 0);
    qel_iotimer timer;
    g_iotimer = &timer;
    playlist->set_bbox(0.0f, 0.0f, 30.0f, 28.0f);
    playlist->find_child("Play")->set_value(0.0f);
    playlist->draw();
    const std::string current_before = playlist->current_time_text.get_text();
    const std::string next_before = playlist->next_time_text.get_text();
    ASSERT_FALSE(current_before.empty()) << "the fired row's time stands there";
    ASSERT_FALSE(next_before.empty()) << "the next row's time stands there";

    const struct {
        const char* way;
        std::function<void()> end;
    } ways[] = {
        {"Stop Time Warp", [&] { timer.stop_time_warp(); }},
        {"Run Time Warp again", [&] { timer.run_time_warp(); }},
        {"its limit", [&] {
             qel_clock_ms = qel_clock_ms + 11000;
             timer.process();
         }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        timer.run_time_warp();
        ASSERT_TRUE(timer.is_warping());
        qel_clock_ms = qel_clock_ms + 2000;
        timer.process();
        playlist->draw();
        ASSERT_EQ(playlist->next_time_text.get_text(), timer.warp_time_text());
        w.end();
        ASSERT_FALSE(timer.is_warping());
        playlist->draw();
        EXPECT_EQ(playlist->current_time_text.get_text(), current_before);
        EXPECT_EQ(playlist->next_time_text.get_text(), next_before);
    }
    g_iotimer = nullptr;
}

// The whole tab as the editor draws it, with a cell selected: the panel
// below the grid shows that cell's texts. Nothing of the tab may cover them
// (the bar under the grid once buried the panel under a grey box).
TEST_F(PlaylistView, TheSelectedCellsPanelTextsShowBelowTheGrid)
{
    qel_gltext text;
    QEL_SKIP_UNLESS(text.has_glyphs(8), "no font 6x10 on the display");
    g_gltext = &text;
    // The playlist's 30 x 30 box at half size: its item panel spans
    // (0.2, 0.2) to (29.8, 8.2), 2 to 298 pixels across and 2 to 82 up.
    view.reset();
    playlist->set_bbox(0.0f, 0.0f, 30.0f, 30.0f);
    auto whole = std::make_unique<half_size_view>(playlist.get());
    whole->make_top_level();
    qel_playlistcontainer* c = playlist->current_container();
    c->set_active_item(c->cell(0, 0));
    // Text pixels well inside the panel, where the grey box lay.
    auto text_pixels = [&] {
        frame();
        const std::vector<uint8_t> px = gl->read_pixels(20, 2, 250, 80);
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            n += px[i] > 200 && px[i + 1] > 200 && px[i + 2] > 200 ? 1 : 0;
        return n;
    };
    const struct {
        int type;
        const char* shows;
    } cases[] = {
        {qel_playlistitem::type_empty, "Select cel action by right-clicking it"},
        {qel_playlistitem::type_clear_clip, "This cel will clear running clips in this colon"},
        {qel_playlistitem::type_date_condition, "the date and This cel is a date-based condition"},
    };
    for (const auto& k : cases) {
        c->cell(0, 0)->Type = k.type;
        c->cell(0, 0)->bind_properties();
        EXPECT_GT(text_pixels(), 100) << k.shows;
    }
    g_gltext = nullptr;
}
