// The "Pivot" page without GL: which values a selection shares, the pixel
// ranges, and that an edit writes only the value that was edited, into
// exactly the pivots that share it.
#include "qel_keystone_fixture.h"

#include "keystone/qel_keystone2pivotcontrol.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {
// Holds a page and the elements whose pivots it edits. Tests call make_page() first, then add
// elements and hand their points to the page as a selection.
class PivotPage : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The page goes before the elements, since its groups still point at their pivots.
        page.reset();
        elements.clear();
    }
    void make_page(int w, int h)
    {
        // The render size has to be in force before the page is built, because the page takes its
        // pixel ranges from it.
        size = std::make_unique<render_size_scope>(w, h);
        page = std::make_unique<qel_keystone2pivotcontrol>();
    }
    // An element at (x, 0.5) whose first point is returned.
    qel_keystone2pivot& point_of_element_at(float x)
    {
        // The vector holds owning pointers, so references returned earlier stay valid when it
        // grows.
        elements.push_back(make_element());
        elements.back()->set_origin(x, 0.5f);
        return *elements.back()->get_pivots()[0];
    }
    // The values an edit on the page can change. x and y are absolute, with the element's own
    // place included, so a pivot that moves either way is noticed.
    struct snapshot {
        double u, v, x, y;
        float r, g, b, a;
    };
    static snapshot take(const qel_keystone2pivot& p)
    {
        snapshot s{};
        p.get_texcoord(s.u, s.v);
        p.get_position(s.x, s.y);
        p.get_color(s.r, s.g, s.b, s.a);
        return s;
    }
    static void expect_same(const snapshot& a, const snapshot& b)
    {
        EXPECT_DOUBLE_EQ(a.u, b.u);
        EXPECT_DOUBLE_EQ(a.v, b.v);
        EXPECT_DOUBLE_EQ(a.x, b.x);
        EXPECT_DOUBLE_EQ(a.y, b.y);
        EXPECT_FLOAT_EQ(a.r, b.r);
        EXPECT_FLOAT_EQ(a.g, b.g);
        EXPECT_FLOAT_EQ(a.b, b.b);
        EXPECT_FLOAT_EQ(a.a, b.a);
    }
    // Wraps plain pointers in the pointer type that set_selection() takes, keeping their order.
    static std::vector<qel_ptr<qel_keystone2pivot>> list(std::initializer_list<qel_keystone2pivot*> ps)
    {
        std::vector<qel_ptr<qel_keystone2pivot>> out;
        for (qel_keystone2pivot* p : ps)
            out.push_back(qel_ptr<qel_keystone2pivot>(p));
        return out;
    }

    registry_fixture registry;
    std::unique_ptr<render_size_scope> size;
    std::vector<std::unique_ptr<qel_keystone2element>> elements;
    std::unique_ptr<qel_keystone2pivotcontrol> page;
};
}

TEST_F(PivotPage, PixelRangesReachATenthBeyondTheOutput)
{
    make_page(1024, 768);
    // A tenth of 1024 is 102.4 and of 768 is 76.8. The limits are cut towards zero, not rounded:
    // -76.8 becomes -76 and 768 + 76.8 = 844.8 becomes 844.
    EXPECT_EQ(page->pixel_x.min_value, -102);
    EXPECT_EQ(page->pixel_x.max_value, 1126);
    EXPECT_EQ(page->pixel_y.min_value, -76);
    EXPECT_EQ(page->pixel_y.max_value, 844);
}

TEST_F(PivotPage, SelectionSharesOnlyEqualValuesAndTakingItWritesNothing)
{
    make_page(100, 100);
    qel_keystone2pivot& a = point_of_element_at(0.5f);
    qel_keystone2pivot& b = point_of_element_at(0.5f);
    // The two points agree in u and x and differ in v, y and colour, so each group below shows
    // whether it asks for equal values.
    a.set_texcoord(0.25, 0.1);
    b.set_texcoord(0.25, 0.9);
    a.set_color(1.0f, 0.0f, 0.0f, 0.5f);
    b.set_color(0.0f, 1.0f, 0.0f, 0.5f);
    b.transY = a.transY + 0.2f;
    const snapshot sa = take(a), sb = take(b);

    page->set_selection(list({&a, &b}));
    EXPECT_EQ(page->u_group().size(), 2u);
    EXPECT_TRUE(page->v_group().empty());
    EXPECT_EQ(page->x_group().size(), 2u);
    EXPECT_TRUE(page->y_group().empty());
    // Colour is the exception: both points are in the group although their colours differ, so a
    // picked colour reaches the whole selection.
    EXPECT_EQ(page->colour_group().size(), 2u);
    EXPECT_TRUE(page->hor_button.get_enabled());
    EXPECT_EQ(page->hor_button.get_text(), "Hor");
    EXPECT_FLOAT_EQ(page->hor_button.get_value(), 0.25f);
    // A value that is not shared has nothing to show, so its control is disabled and its text
    // replaced by dashes.
    EXPECT_FALSE(page->ver_button.get_enabled());
    EXPECT_EQ(page->ver_button.get_text(), "--");
    EXPECT_EQ(page->pixel_y.get_text(), "---");
    // The spin control edits the shared u.
    EXPECT_EQ(page->spin_control.get_attached().raw(), static_cast<qel_widget*>(&page->hor_button));
    EXPECT_EQ(page->spin_target(), 0);
    EXPECT_TRUE(page->is_ready());
    // The picker and fields reported while they were filled; no pivot took
    // the last pivot's colour or place.
    expect_same(take(a), sa);
    expect_same(take(b), sb);
}

TEST_F(PivotPage, AnEditWritesOnlyItsOwnValue)
{
    make_page(100, 100);
    // Same u and the same x relative to their elements, but elements at
    // different places and points of different colours.
    qel_keystone2pivot& a = point_of_element_at(0.3f);
    qel_keystone2pivot& b = point_of_element_at(0.6f);
    a.set_color(1.0f, 0.0f, 0.0f, 0.5f);
    b.set_color(0.0f, 0.0f, 1.0f, 0.5f);
    page->set_selection(list({&a, &b}));
    ASSERT_EQ(page->u_group().size(), 2u);
    ASSERT_EQ(page->x_group().size(), 2u);

    // Each edit is run for real, while change() makes the same alteration to snapshots taken
    // beforehand. Any other value that moved shows up as a difference.
    struct row {
        const char* what;
        std::function<void()> edit;
        std::function<void(snapshot&)> change;  // what the edit may change
    };
    // The rows run in order on the same two points, each starting from what the one before it
    // left.
    const row rows[] = {
        {"u through Hor", [&] { page->hor_button.set_value(0.75f); }, [](snapshot& s) { s.u = 0.75; }},
        {"u typed into the spin control",
         [&] {
             // Ten presses of each key have to cover the whole text; a leftover character would
             // fail the check for "0.5" below.
             for (int i = 0; i < 10; ++i)
                 page->spin_control.handle_key(316, false);  // Right to the end
             for (int i = 0; i < 10; ++i)
                 page->spin_control.handle_key(8, false);  // Backspace
             for (char c : std::string("0.5"))
                 page->spin_control.handle_key(c, false);
             EXPECT_EQ(page->spin_control.get_text(), "0.5") << "typing is not undone";
             page->spin_control.handle_key(13, false);  // Enter
         },
         [](snapshot& s) { s.u = 0.5; }},
        {"colour",
         [&] {
             page->mode_choice.set_selection(1);
             page->colour_picker.set_color(0.0f, 1.0f, 0.0f, 0.2f);
         },
         [](snapshot& s) {
             s.r = 0.0f;
             s.g = 1.0f;
             s.b = 0.0f;
             s.a = 1.0f;  // the picker's colour is always opaque
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Taken anew for each row, because earlier rows have already changed the points.
        snapshot want_a = take(a), want_b = take(b);
        r.edit();
        r.change(want_a);
        r.change(want_b);
        expect_same(take(a), want_a);
        expect_same(take(b), want_b);
    }

    // Pixel X puts both at one absolute x and touches nothing else.
    snapshot want_a = take(a), want_b = take(b);
    // At a width of 100, pixel 80 is x = 0.8. The elements stand at 0.3 and 0.6, so the points
    // need different offsets, 0.5 and 0.2, to meet there.
    page->pixel_x.set_int(80);
    want_a.x = want_b.x = 0.8;
    const snapshot got_a = take(a), got_b = take(b);
    EXPECT_NEAR(got_a.x, 0.8, 1e-6);
    EXPECT_NEAR(got_b.x, 0.8, 1e-6);
    // x was compared with a tolerance above. Copying the measured value into the wanted snapshot
    // lets the exact comparison cover the other values.
    want_a.x = got_a.x;
    want_b.x = got_b.x;
    expect_same(got_a, want_a);
    expect_same(got_b, want_b);
}

TEST_F(PivotPage, AnEmptySelectionKeepsTheControlsAndWritesToNobody)
{
    make_page(100, 100);
    qel_keystone2pivot& a = point_of_element_at(0.5f);
    page->set_selection(list({&a}));
    // The number shown for the single point, which has to survive the selection being emptied.
    const int shown = page->pixel_x.get_int();
    page->set_selection({});
    EXPECT_EQ(page->pixel_x.get_int(), shown);
    const snapshot before = take(a);
    // The controls still accept values, but with empty groups there is no pivot to receive them,
    // and the formerly selected one must stay as it was.
    page->pixel_x.set_int(10);
    page->hor_button.set_value(0.9f);
    expect_same(take(a), before);
}
