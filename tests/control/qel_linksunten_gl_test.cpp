// The generator panel drawn on a real GL canvas: where the analyser row, the
// beat slider, the tap button and the status line stand, the tap button's
// colour by tap count, and which of its controls the mouse reaches.
#include "control/qel_linksunten.h"

#include "core/qel_configstore.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "support/qel_test_gl.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_widget_fixture.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {
// An 850 x 250 canvas: 50 pixels per unit, 5 units high.
constexpr int canvas_w = 850, canvas_h = 250;
constexpr float ppu = canvas_w / 17.0f;
// The panel, away from the canvas's corner so that every place is measured
// from the panel's own origin.
constexpr float px1 = 1.0f, py1 = 0.5f, px2 = 13.0f, py2 = 2.5f;
// The sliders' boxes, top and bottom.
constexpr float sy1 = py1 + 0.025f, sy2 = py2 - 0.055f;

int to_px(float units) { return static_cast<int>(units * ppu); }

bool is_orange(const std::array<uint8_t, 4>& p) { return p[0] > 220 && p[1] > 120 && p[1] < 200 && p[2] < 40; }

class GeneratorPanelDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEL_REQUIRE_DISPLAY();
        gl = std::make_unique<qel_test_gl>(canvas_w, canvas_h);
        qel_view_width = canvas_w;
        qel_view_height = canvas_h;
        qel_reset_frame_times();
        qel_clock_ms = 0;
        configure(3, 0, true);
    }
    void TearDown() override
    {
        panel.reset();
        delete g_gltext;
        g_gltext = nullptr;
        qel_view_width = 0;
        qel_view_height = 0;
        qel_pick_boxes.clear();
        qel_clock_ms = 0;
        qel_reset_frame_times();
        // The defaults again, for whatever runs next in this process.
        configure(16, 0, true);
        qel_configref config;
        config->set_double("/generators/", "dampvalue", 0.5);
    }
    static void configure(int channels, int source, bool show_loop)
    {
        qel_configref config;
        config->set_bool("/generators/", "openaudioanalyzer", true);
        config->set_int("/generators/", "audiocontrols", channels);
        config->set_double("/generators/", "dampvalue", 1.0);
        config->set_int("/generators/", "beatdetectiontype", source);
        config->set_bool("/generators/", "showtimeloop", show_loop);
    }
    // The panel as start-up makes it, with the damp controller full, every
    // channel and the beat slider at half.
    void make_panel()
    {
        panel = std::make_unique<qel_linksunten>();
        panel->set_bbox(px1, py1, px2, py2);
        panel->make_top_level();
        for (size_t i = 1; i < panel->analyser_slider_count(); ++i)
            panel->analyser_slider(i)->set_value(0.5f);
        panel->beat_slider().set_value(0.5f);
    }
    // One frame as the render event draws it; the clock stays on whole
    // seconds, so a beat at 60 BPM (or none) leaves the beat slider at half.
    void frame()
    {
        qel_clock_ms = qel_clock_ms + 1000;
        glClearColor(0, 0, 0, 1);
        qel_begin_interface_frame();
        qel_draw_widgets();
        glFinish();
    }
    std::array<uint8_t, 4> at(float x, float y) { return gl->pixel(to_px(x), to_px(y)); }
    // The columns of text pixels (near white; the status line's face is a
    // lighter grey) left of the beat slider, within the status line's height.
    std::vector<int> text_columns()
    {
        const int x1 = to_px(px1), x2 = to_px(px2 - 0.8f);
        const std::vector<uint8_t> strip = gl->read_pixels(x1, to_px(py1), x2 - x1, to_px(0.5f));
        std::vector<int> columns;
        for (size_t i = 0; i < strip.size(); i += 4)
            if (strip[i] > 200 && strip[i + 1] > 200 && strip[i + 2] > 200)
                columns.push_back(x1 + static_cast<int>((i / 4) % static_cast<size_t>(x2 - x1)));
        return columns;
    }
    // The runs of orange pixels along a row between two x, in units.
    std::vector<std::pair<float, float>> orange_runs(float y, float from, float to)
    {
        std::vector<std::pair<float, float>> runs;
        const std::vector<uint8_t> row = gl->read_pixels(0, to_px(y), canvas_w, 1);
        bool in = false;
        for (int x = to_px(from); x <= to_px(to); ++x) {
            const size_t i = static_cast<size_t>(x) * 4;
            const bool o = is_orange({row[i], row[i + 1], row[i + 2], row[i + 3]});
            if (o && !in)
                runs.push_back({x / ppu, x / ppu});
            if (o)
                runs.back().second = (x + 1) / ppu;
            in = o;
        }
        return runs;
    }
    // The lowest and highest orange pixel of a column, in units; (-1, -1)
    // when there is none.
    std::pair<float, float> orange_span(float x)
    {
        const std::vector<uint8_t> column = gl->read_pixels(to_px(x), 0, 1, canvas_h);
        std::pair<float, float> span{-1.0f, -1.0f};
        for (int y = 0; y < canvas_h; ++y) {
            const size_t i = static_cast<size_t>(y) * 4;
            if (!is_orange({column[i], column[i + 1], column[i + 2], column[i + 3]}))
                continue;
            if (span.first < 0.0f)
                span.first = y / ppu;
            span.second = (y + 1) / ppu;
        }
        return span;
    }
    // A press and a release at a place in units (the router takes y from
    // the top).
    void click(float x, float y)
    {
        const int cx = to_px(x), cy = canvas_h - to_px(y);
        qel_route_mouse_event(0, qel_mouse_press, cx, cy);
        qel_route_mouse_event(0, qel_mouse_release, cx, cy);
    }

    std::unique_ptr<qel_test_gl> gl;
    registry_fixture registry;
    std::unique_ptr<qel_linksunten> panel;
};
}

TEST_F(GeneratorPanelDrawing, PlacesTheAnalyserRowTheBeatSliderAndTheTapButton)
{
    struct row_case {
        const char* what;
        int channels;
        int source;
        bool show_loop;
        int taps;
        // The tap button's face: 0 absent, 1 grey, 2 red.
        int tap_face;
    };
    const row_case cases[] = {
        {"16 channels, detector", 16, 0, true, 0, 0},
        {"3 channels, taps, five taps", 3, 1, true, 5, 1},
        {"3 channels, taps, six taps", 3, 1, true, 6, 2},
        {"1 channel, MIDI clock", 1, 2, true, 0, 0},
        {"damp controller alone, no time loop", 0, 1, false, 0, 0},
    };
    const float beat_x1 = px2 - 0.8f, beat_x2 = px2 - 0.5f;
    for (const row_case& c : cases) {
        SCOPED_TRACE(c.what);
        configure(c.channels, c.source, c.show_loop);
        make_panel();
        frame();
        for (int t = 0; t < c.taps; ++t) {
            click(beat_x1 + 0.4f + 0.15f, sy2 - 0.1f);
            frame();
        }
        EXPECT_EQ(panel->tap_count(), static_cast<size_t>(c.taps)) << "taps reach the button through the mouse";
        frame();

        // The analyser row: 1.6 units from 1.4 units right of the panel's
        // origin, one equal part per slider, the damp controller leftmost.
        const size_t sliders = static_cast<size_t>(c.channels) + 1;
        const float w = 1.6f / static_cast<float>(sliders);
        const float row_x = px1 + 1.4f;
        // Low down every slider shows its bar, high up only the full damp
        // controller.
        const auto low = orange_runs(sy1 + 0.25f * (sy2 - sy1), px1, px1 + 3.2f);
        const auto high = orange_runs(sy1 + 0.75f * (sy2 - sy1), px1, px1 + 3.2f);
        ASSERT_EQ(high.size(), 1u);
        EXPECT_GE(high[0].first, row_x - 0.03f);
        EXPECT_LE(high[0].second, row_x + w + 0.03f);
        if (w > 0.3f) {  // wide enough to tell where the bar lies
            ASSERT_EQ(low.size(), sliders);
            for (size_t i = 0; i < sliders; ++i) {
                SCOPED_TRACE("slider " + std::to_string(i));
                EXPECT_NEAR((low[i].first + low[i].second) / 2, row_x + (static_cast<float>(i) + 0.5f) * w, 0.04f);
                // The bar keeps a tenth of the slider's width free each side.
                EXPECT_NEAR(low[i].second - low[i].first, 0.8f * w, 0.05f);
            }
        } else {
            EXPECT_GE(low.size(), sliders / 2) << "narrow sliders may touch";
            EXPECT_GE(low.front().first, row_x - 0.03f);
            EXPECT_LE(low.back().second, row_x + 1.6f + 0.03f);
        }
        // The full damp controller spans its box, bottom to top.
        const auto damp = orange_span(row_x + w / 2);
        EXPECT_NEAR(damp.first, sy1, 0.03f);
        EXPECT_NEAR(damp.second, sy2, 0.03f);

        // The beat slider, half full.
        const auto beat = orange_runs(sy1 + 0.2f * (sy2 - sy1), px1 + 3.2f, px2);
        if (c.show_loop) {
            ASSERT_EQ(beat.size(), 1u);
            EXPECT_NEAR(beat[0].first, beat_x1 + 0.03f, 0.03f);
            EXPECT_NEAR(beat[0].second, beat_x2 - 0.03f, 0.03f);
            const auto span = orange_span((beat_x1 + beat_x2) / 2);
            EXPECT_NEAR(span.first, sy1, 0.03f);
            EXPECT_NEAR(span.second, sy1 + 0.5f * (sy2 - sy1), 0.03f);
        } else {
            EXPECT_TRUE(beat.empty());
        }

        // The tap button: the beat slider's box moved 0.4 right, its face
        // seen along a row near its top, away from its count.
        const float tap_y = sy2 - 0.05f;
        const std::vector<uint8_t> row = gl->read_pixels(0, to_px(tap_y), canvas_w, 1);
        float face_x1 = -1.0f, face_x2 = -1.0f;
        for (int x = to_px(beat_x2 + 0.03f); x < to_px(px2 - 0.03f); ++x)
            if (row[static_cast<size_t>(x) * 4] > 100) {
                if (face_x1 < 0.0f)
                    face_x1 = x / ppu;
                face_x2 = (x + 1) / ppu;
            }
        const auto tap = at(beat_x2 + 0.4f - 0.05f, tap_y);
        if (c.tap_face == 0) {
            EXPECT_LT(face_x1, 0.0f) << "no tap button";
        } else {
            EXPECT_NEAR(face_x1, beat_x1 + 0.4f, 0.03f);
            EXPECT_NEAR(face_x2, beat_x2 + 0.4f, 0.03f);
            EXPECT_GT(tap[0], 120);
            if (c.tap_face == 1)
                EXPECT_NEAR(tap[1], tap[0], 12) << "grey";
            else
                EXPECT_LT(tap[1], 60) << "red from the sixth tap";
        }
        if (c.tap_face != 0) {
            EXPECT_EQ(panel->tap_button().get_text(), std::to_string(c.taps));
        }
        panel.reset();
    }
}

TEST_F(GeneratorPanelDrawing, TheStatusLineStandsThreeUnitsInAndTheMouseReachesEveryControl)
{
    configure(3, 1, true);
    make_panel();
    frame();

    // Where a press lands: on each control, and on the panel (the deletion
    // area) over the status line and beside the row.
    const float w = 1.6f / 4.0f;
    const float row_x = px1 + 1.4f, mid_y = (sy1 + sy2) / 2;
    const struct {
        const char* what;
        float x, y;
        int id;
    } picks[] = {
        {"damp controller", row_x + w / 2, mid_y, panel->analyser_slider(0)->get_id()},
        {"channel 2", row_x + 3.5f * w, mid_y, panel->analyser_slider(3)->get_id()},
        {"beat slider", px2 - 0.65f, mid_y, panel->beat_slider().get_id()},
        {"tap button", px2 - 0.25f, mid_y, panel->tap_button().get_id()},
        {"status line", px1 + 6.0f, py1 + 0.25f, panel->get_id()},
        {"left of the row", px1 + 0.7f, mid_y, panel->get_id()},
    };
    for (const auto& p : picks) {
        const std::vector<int> hits = qel_pick_widgets(to_px(p.x), to_px(p.y));
        ASSERT_FALSE(hits.empty()) << p.what;
        EXPECT_EQ(hits[0], p.id) << p.what;
    }
    // A laid-out slider follows a press at once.
    click(row_x + 1.5f * w, sy1 + 0.9f * (sy2 - sy1));
    EXPECT_NEAR(panel->analyser_slider(1)->get_value(), 0.9f, 0.03f);

    g_gltext = new qel_gltext();
    QEL_SKIP_UNLESS(g_gltext->has_glyphs(8), "no font 6x10 on the display");
    frame();
    EXPECT_TRUE(text_columns().empty());
    panel->set_status_text("[ deletion area ]");
    frame();
    const std::vector<int> lit = text_columns();
    ASSERT_GT(lit.size(), 20u);
    const int left = *std::min_element(lit.begin(), lit.end());
    EXPECT_GE(left, to_px(px1 + 3.0f));
    EXPECT_LE(left, to_px(px1 + 3.3f));
}

// The status line over a place whose movie is missing: its start and the
// path are what the reader needs, not the file name alone. The line runs to
// where the beat slider, drawn over it, begins, by the glyphs it draws: a
// path that fits there only without the hint after it is shown whole, the
// hint left out; a file name longer than the line's room keeps its start
// and its extension.
TEST_F(GeneratorPanelDrawing, ALongStatusLineKeepsItsStartAndThePathItNames)
{
    make_panel();
    g_gltext = new qel_gltext();
    QEL_SKIP_UNLESS(g_gltext->has_glyphs(8), "no font 6x10 on the display");
    const int line_left = to_px(px1 + 3.0f), slider_left = to_px(px2 - 0.8f);
    const std::string start = "[ Missing media: ";
    const std::string long_name = "Closing_Sequence_Wide_Shot_Final_Grade_Approved_by_the_Director_v3.mov";
    const struct {
        std::string path;
        std::string begins, ends;  // what the line shows; ends: when it ends with the path
    } rows[] = {
        {"/tmp/qel-abcdefgh/blue.avi", start + "/tmp/qel-abcdefgh/blue.avi", ""},
        {"/home/qelvaroth/festival-2026/day-two/green2.mp4",
         start + "/home/qelvaroth/festival-2026/day-two/green2.mp4", ""},
        {"/media/qelvaroth/festival-2026/day-three/final-renders/" + long_name, start + "/.../Closing_Sequence_",
         "_Director_v3.mov"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.path);
        panel->set_status_text(start + r.path + " - drop a file here to replace it ]");
        frame();
        const std::string& shown = panel->status_shown();
        EXPECT_EQ(shown.rfind(r.begins, 0), 0u) << shown;
        const size_t end = shown.size() - std::min(shown.size(), r.ends.size());
        EXPECT_EQ(shown.substr(end), r.ends) << shown;
        // Its glyphs within the line's box, after the 4-pixel lead.
        EXPECT_LE(4 + qel_gltext::text_width_px(shown), slider_left - line_left) << shown;
        const std::vector<int> lit = text_columns();
        ASSERT_FALSE(lit.empty());
        EXPECT_GE(*std::max_element(lit.begin(), lit.end()), slider_left - 12)
            << "the line stops short of the beat slider: " << shown;
    }
}
