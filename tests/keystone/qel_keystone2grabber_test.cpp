// The grabber base without a GL context: the region it reads for a render
// size, the extent of its (possibly empty) grab, and what the answers of the
// grab-size and settings dialogs do to it.
#include "qel_keystone_fixture.h"

#include "keystone/qel_dialog_grabber.h"
#include "keystone/qel_keystone2grabber.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <memory>

namespace {
// Builds a new grabber for each test, with the Ctrl query stubbed so that the keyboard's state
// cannot sway a result.
class Grabber : public ::testing::Test {
protected:
    void SetUp() override
    {
        qel_ctrl_query = [] { return false; };
        g = std::make_unique<qel_keystone2grabber>();
    }
    void TearDown() override
    {
        // The grabber goes first, while the query and the registry it was built under still exist.
        g.reset();
        qel_ctrl_query = nullptr;
    }
    void size_of(int& w, int& h) { g->grab_size(w, h); }

    // Declared before g, so it is constructed ahead of the grabber and destroyed after it.
    registry_fixture registry;
    std::unique_ptr<qel_keystone2grabber> g;
};
}  // namespace

TEST_F(Grabber, NewGrabberIsAnEmptyKindSevenElementWithFourCorners)
{
    EXPECT_EQ(g->get_kind(), static_cast<unsigned>(qel_kind_grabber));
    EXPECT_EQ(g->get_pivots().size(), 4u);
    EXPECT_FLOAT_EQ(g->opacity, 0.8f);
    EXPECT_EQ(g->get_element_name(), "Grabber");
    // -1 is no grab size, so a call that left its outputs unwritten could not pass for an empty
    // grab.
    int w = -1, h = -1;
    size_of(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST_F(Grabber, SourceExtentIsTheUsedShareOfAPowerOfTwoTextureAndOneWhenEmpty)
{
    struct extent_case {
        int w, h;
        double s, t;
    };
    // Each side is divided, on its own, by the smallest power of two that holds it: 200 / 256 =
    // 0.78125 and 5 / 8 = 0.625, while 4, 2, 1 and 128 fit exactly and give 1.0. 129 just passes
    // 128, so it needs 256. A side of 0 also gives 1.0.
    const extent_case cases[] = {
        {0, 0, 1.0, 1.0}, {0, 5, 1.0, 5.0 / 8.0}, {4, 2, 1.0, 1.0}, {200, 1, 200.0 / 256.0, 1.0},
        {129, 128, 129.0 / 256.0, 1.0},
    };
    for (const extent_case& k : cases) {
        g->set_grab_size(k.w, k.h);
        double s = -1.0, t = -1.0;
        g->source_extent(s, t);
        EXPECT_DOUBLE_EQ(s, k.s) << k.w << " x " << k.h;
        EXPECT_DOUBLE_EQ(t, k.t) << k.w << " x " << k.h;
    }
}

TEST_F(Grabber, WholePictureRegionAtRenderSize640x480)
{
    render_size_scope render(640, 480);
    // The element's own orientation: pivot 1 top left, pivot 2 bottom right.
    g->transX = 0.5;
    g->transY = 0.5;
    const auto& p = g->get_pivots();
    // With the centre at (0.5, 0.5), these offsets put pivot 1 at (0, 1) and pivot 2 at (1, 0), so
    // the rectangle spans the whole output.
    p[1]->transX = -0.5;
    p[1]->transY = 0.5;
    p[2]->transX = 0.5;
    p[2]->transY = -0.5;
    g->snap_rectangle();
    float r[4];
    g->update_region(r);
    EXPECT_FLOAT_EQ(r[0], 0.0f);
    EXPECT_FLOAT_EQ(r[1], 0.0f);
    // 640 / 1024 and 480 / 512: the region ends at the used share of a texture whose sides are
    // powers of two.
    EXPECT_FLOAT_EQ(r[2], 0.625f);
    EXPECT_FLOAT_EQ(r[3], 0.9375f);
}

TEST_F(Grabber, GrabSizeAnswers)
{
    struct answer_case {
        int before_w, before_h;
        qel_grab_size_answer answer;
        int w, h;
    };
    // The last row shows that each side is limited alone: 100000 is held at max_grab_side while 3
    // passes unchanged.
    const answer_case cases[] = {
        {0, 0, {true, 4, 2}, 4, 2},
        {4, 2, {true, 0, 9}, 0, 0},  // OK with X = 0 clears whatever Y holds
        {4, 2, {true, 9, 0}, 0, 0},
        {4, 2, {false, 8, 8}, 4, 2},  // Cancel changes nothing
        {0, 0, {true, 100000, 3}, qel_keystone2grabber::max_grab_side, 3},
    };
    for (const answer_case& k : cases) {
        // Each row sets its own starting size, so the rows do not depend on their order.
        g->set_grab_size(k.before_w, k.before_h);
        qel_apply_grab_size_answer(*g, k.answer);
        int w = -1, h = -1;
        size_of(w, h);
        EXPECT_EQ(w, k.w);
        EXPECT_EQ(h, k.h);
    }
}

TEST_F(Grabber, SettingsDialogOpensWithTheCurrentSizeAndRenderSizeLimits)
{
    render_size_scope render(640, 480);
    g->set_grab_size(3, 5);
    int asked[4] = {};
    // Stands in for the dialog: it notes the size and limits it is handed and answers OK with 4 x
    // 2.
    qel_keystone2grabber::ask_grab_size = [&](int x, int y, int mx, int my) {
        asked[0] = x;
        asked[1] = y;
        asked[2] = mx;
        asked[3] = my;
        return qel_grab_size_answer{true, 4, 2};
    };
    g->open_settings_dialog();
    // The hook is static and captures a local array by reference, so it is cleared before the test
    // returns.
    qel_keystone2grabber::ask_grab_size = nullptr;
    EXPECT_EQ(asked[0], 3);
    EXPECT_EQ(asked[1], 5);
    EXPECT_EQ(asked[2], 640);
    EXPECT_EQ(asked[3], 480);
    int w = 0, h = 0;
    size_of(w, h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
}

TEST_F(Grabber, NetworkAndKumaSettingsApplyTheirRectangleOrTheFixedDefaults)
{
    struct settings_case {
        qel_grabber_settings entered;
        bool ok;
        int w, h;
        double px, py, half;
    };
    // The rows run in order on one grabber: the third expects the 100 x 18 left by the second. The
    // centre is the corner plus half the extent, so corner 0.1 with extent 0.25 gives 0.1 + 0.125
    // = 0.225.
    const settings_case cases[] = {
        {qel_network_grabber_defaults(), true, 256, 256, 0.225, 0.225, 0.125},
        {qel_kuma_grabber_defaults(), true, 100, 18, 0.5, 0.5, 0.5},
        // Not OK on a sized grabber changes nothing; on a new one it gives
        // the fixed defaults.
        {qel_network_grabber_defaults(), false, 100, 18, 0.5, 0.5, 0.5},
        {qel_kuma_grabber_defaults(), false, 256, 256, 0.25, 0.25, 0.1},
    };
    for (const settings_case& k : cases) {
        // k is a reference into the array, so its address picks out the fourth row. That row needs
        // an unsized grabber; otherwise the refused answer would leave 100 x 18.
        if (&k == &cases[3])
            g->set_grab_size(0, 0);
        qel_apply_grabber_settings(*g, k.ok, k.entered);
        int w = 0, h = 0;
        size_of(w, h);
        EXPECT_EQ(w, k.w);
        EXPECT_EQ(h, k.h);
        EXPECT_NEAR(g->transX, k.px, 1e-6);
        EXPECT_NEAR(g->transY, k.py, 1e-6);
        const auto& p = g->get_pivots();
        EXPECT_NEAR(p[1]->transX, -k.half, 1e-6);
        EXPECT_NEAR(p[2]->transY, k.half, 1e-6);
        // The rectangle is closed again: pivot 0 under pivot 1, pivot 3 beside it.
        EXPECT_DOUBLE_EQ(p[0]->transX, p[1]->transX);
        EXPECT_DOUBLE_EQ(p[0]->transY, p[2]->transY);
        EXPECT_DOUBLE_EQ(p[3]->transX, p[2]->transX);
        EXPECT_DOUBLE_EQ(p[3]->transY, p[1]->transY);
    }
    // Once sized, the dialog shows the size (locked) and the rectangle back.
    const qel_grabber_settings shown = qel_grabber_settings_shown(*g, qel_network_grabber_defaults());
    EXPECT_FALSE(shown.size_editable);
    EXPECT_EQ(shown.width, 256);
    // The last row left centre 0.25 and half 0.1, which read back as corner 0.25 - 0.1 = 0.15 and
    // extent 2 * 0.1 = 0.2.
    EXPECT_NEAR(shown.corner_x, 0.15, 1e-6);
    EXPECT_NEAR(shown.extent_y, 0.2, 1e-6);
    g->set_grab_size(0, 0);
    EXPECT_TRUE(qel_grabber_settings_shown(*g, qel_kuma_grabber_defaults()).size_editable);
    // Without a size of its own the grabber shows the width of the defaults passed in, not the 256
    // it had before.
    EXPECT_EQ(qel_grabber_settings_shown(*g, qel_kuma_grabber_defaults()).width, 100);
}

TEST(GrabberDialogs, TextFieldNumbers)
{
    // Blanks around a number are ignored, but the rest has to be a number as a whole: "1.0x" gives
    // 0.0, not 1.0.
    const std::pair<const char*, double> cases[] = {
        {"0.25", 0.25}, {"  -1.5 ", -1.5}, {"abc", 0.0}, {"", 0.0}, {"1.0x", 0.0}, {"3", 3.0},
    };
    for (const auto& k : cases)
        EXPECT_DOUBLE_EQ(qel_dialog_number(k.first), k.second) << '"' << k.first << '"';
}

TEST(GrabberDialogs, TitlesAndOfferedValues)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no display";
    {
        qel_dialog_grabber d(nullptr, -1, "Define Grab Size");
        // The title passed to the constructor does not show; the dialog puts its own in place.
        EXPECT_EQ(d.GetTitle(), "Dialog Grabsize");
        EXPECT_EQ(d.x_field()->GetMax(), 100);
    }
    {
        qel_dialog_ipgrabber d(nullptr, -1, "x");
        EXPECT_EQ(d.GetTitle(), "Network Grabber Settings");
        EXPECT_EQ(d.size_box()->GetLabel(), "Grabber Size and Position");
        const qel_grabber_settings s = d.entered_settings();
        EXPECT_EQ(s.width, 256);
        EXPECT_EQ(s.height, 256);
        EXPECT_DOUBLE_EQ(s.corner_x, 0.1);
        EXPECT_DOUBLE_EQ(s.extent_y, 0.25);
        d.corner_x_field()->SetValue("letters");
        EXPECT_DOUBLE_EQ(d.entered_settings().corner_x, 0.0);
        EXPECT_EQ(d.width_field()->GetMax(), 4096);
    }
    {
        qel_dialog_kumagrabber d(nullptr, -1, "x");
        EXPECT_EQ(d.GetTitle(), "KUMA Grabber Settings");
        EXPECT_EQ(d.size_box()->GetLabel(), "Grabber Size and Position");
        const qel_grabber_settings s = d.entered_settings();
        EXPECT_EQ(s.width, 100);
        EXPECT_EQ(s.height, 18);
        EXPECT_DOUBLE_EQ(s.extent_x, 1.0);
        qel_grabber_settings sized = s;
        sized.size_editable = false;
        sized.corner_x = 0.125;
        // A locked size disables the width field, while the position is still filled in, written
        // with six decimals.
        d.show_settings(sized);
        EXPECT_FALSE(d.width_field()->IsEnabled());
        EXPECT_EQ(d.corner_x_field()->GetValue(), "0.125000");
    }
}
