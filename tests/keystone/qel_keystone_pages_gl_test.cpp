// The "Element" and "Pivot" pages drawn on a real GL context, as the
// notebook draws them: which items are there for a selection, and that the
// items a click can reach never lie over one another (a click meant for one
// would reach another).
#include "qel_keystone_fixture.h"

#include "keystone/qel_keystone2elementcontrol.h"
#include "keystone/qel_keystone2pivotcontrol.h"
#include "widgets/qel_gallery_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Draws each page on the canvas and takes the pick boxes left by the drawing as the record of what
// was shown. A test lists the page's widgets as items, draws the page, compares the names found
// with the expected ones and checks that the rectangles do not overlap. The items hold plain
// pointers into the page, so a list must not be used after its page is gone. For the element page,
// the fixture owns the bound elements, and a new call of bind replaces them.
struct item {
    const char* name;
    qel_widget* widget;
};

class KeystonePages : public qel_gallery_test {
protected:
    void TearDown() override
    {
        // The fixture's members live on past TearDown, so the elements are destroyed here, while
        // what the base class set up is still in place.
        elements.clear();
        qel_gallery_test::TearDown();
    }
    // The page's top left corner at the canvas's top left, scaled so its
    // width fits.
    template <class Page>
    void draw_page(Page& page)
    {
        // Boxes left from an earlier drawing would make items that are now hidden count as drawn.
        qel_clear_pick_boxes();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Starts from the identity so that the shift and scale of an earlier drawing do not add
        // up.
        glLoadIdentity();
        glTranslatef(0.0f, 10.0f, 0.0f);
        glScalef(0.8f, 0.8f, 1.0f);
        page.draw_page();
        glFinish();
    }
    static bool drawn(qel_widget& w)
    {
        for (const qel_pick_box& b : qel_pick_boxes)
            if (b.widget_id == w.get_id())
                return true;
        return false;
    }
    static std::string drawn_names(const std::vector<item>& items)
    {
        std::string out;
        for (const item& i : items)
            if (drawn(*i.widget))
                out += std::string(out.empty() ? "" : " ") + i.name;
        // The names come in the order of the list, not of the drawing, so the expected strings
        // must follow the list.
        return out;
    }
    // Every two drawn items lie apart (edges may touch).
    static void expect_apart(const std::vector<item>& items)
    {
        for (size_t i = 0; i < items.size(); ++i)
            for (size_t j = i + 1; j < items.size(); ++j) {
                qel_widget& a = *items[i].widget;
                qel_widget& b = *items[j].widget;
                // The rectangle of an item that was not drawn says nothing about this drawing, so
                // such pairs are passed over.
                if (!drawn(a) || !drawn(b))
                    continue;
                const qel_rect ra = a.get_screen_rect(), rb = b.get_screen_rect();
                // Two items overlap only if they do so on both axes by more than half a unit. With
                // a at 0..10 and b at 10..20, 10.5 < 10 is false, so touching edges pass; with b
                // starting at 9, 9.5 < 10 holds and that axis overlaps.
                const bool overlap = ra.x1 + 0.5f < rb.x2 && rb.x1 + 0.5f < ra.x2 && ra.y1 + 0.5f < rb.y2 &&
                                     rb.y1 + 0.5f < ra.y2;
                EXPECT_FALSE(overlap) << items[i].name << " and " << items[j].name;
            }
    }
    std::vector<qel_ptr<qel_keystone2element>> bind(int count)
    {
        // Destroys the elements of the last call, so the page must be given the new list before it
        // is drawn again.
        elements.clear();
        std::vector<qel_ptr<qel_keystone2element>> out;
        for (int i = 0; i < count; ++i) {
            elements.push_back(make_element());
            out.push_back(qel_ptr<qel_keystone2element>(elements.back().get()));
        }
        return out;
    }

    // Declared before elements, and so destroyed after them: the registry is there for as long as
    // the elements are.
    registry_fixture registry;
    render_size_scope size{64, 64};
    std::vector<std::unique_ptr<qel_keystone2element>> elements;
};
}

TEST_F(KeystonePages, ElementPageShowsTheItemsOfItsSelection)
{
    qel_keystone2elementcontrol page;
    std::vector<item> items = {{"pivots", &page.pivots_field},     {"grade", &page.grade_field},
                               {"rotation", &page.rotation_field}, {"scale", &page.scale_field},
                               {"load", &page.load_mesh_button},   {"duplicate", &page.duplicate_button},
                               {"pictures", &page.picture_list},   {"folders", &page.folder_list}};
    for (int i = 0; i < 4; ++i)
        items.push_back({"order", &page.order_buttons[i]});
    // The step buttons are listed for the overlap check; their repeated names are left out of the
    // compared string below.
    for (qel_intcontrol* f : {&page.pivots_field, &page.grade_field, &page.rotation_field, &page.scale_field}) {
        items.push_back({"minus", &f->subtract_button});
        items.push_back({"plus", &f->add_button});
    }

    struct row {
        int bound;
        bool list_open;
        std::string want;
    };
    const row rows[] = {
        {1, false, "pivots grade rotation scale load duplicate pictures folders order order order order"},
        // The mesh buttons act on one element only.
        {2, false, "pivots grade rotation scale pictures folders order order order order"},
        // The open picture list lies where the folder list was.
        {1, true, "pivots grade rotation scale load duplicate pictures order order order order"},
    };
    // All rows use the same page, so both the selection and the open state of the list carry over
    // unless a row changes them.
    for (const row& r : rows) {
        SCOPED_TRACE(r.want);
        page.set_elements(bind(r.bound));
        // A release toggles the list, so it is sent only when the list is not already in the
        // wanted state.
        if (r.list_open != page.picture_list.get_is_open())
            page.picture_list.handle_mouse_event({0, 0, 0, 0, {}, qel_mouse_release, 0});
        draw_page(page);
        std::string got;
        for (const item& i : items)
            if (drawn(*i.widget) && std::string(i.name) != "minus" && std::string(i.name) != "plus")
                got += std::string(got.empty() ? "" : " ") + i.name;
        EXPECT_EQ(got, r.want);
        // With the picture list open only the names are compared; the rule of lying apart is
        // checked on the closed page.
        if (!r.list_open)
            expect_apart(items);
    }
}

TEST_F(KeystonePages, PivotPageShowsWhatTheSelectionShares)
{
    // Its destructor clears the hook and does not bring back the fixture's 64 x 64. Declared
    // first, it goes last, after the page and the elements.
    render_size_scope wide(1024, 768);
    qel_keystone2pivotcontrol page;
    auto a = make_element(), b = make_element();
    qel_keystone2pivot& p = *a->get_pivots()[0];
    qel_keystone2pivot& q = *b->get_pivots()[0];
    // Both pivots are the first of equally built elements, so they agree in everything until this
    // line.
    q.transY = p.transY + 0.1f;  // same x, other y
    page.set_selection({qel_ptr<qel_keystone2pivot>(&p), qel_ptr<qel_keystone2pivot>(&q)});

    // "y" and "colour" are listed so that their absence is tested too: an item missing from the
    // list could be drawn unnoticed.
    const std::vector<item> items = {{"mode", &page.mode_choice},      {"spin", &page.spin_control},
                                     {"hor", &page.hor_button},        {"ver", &page.ver_button},
                                     {"x", &page.pixel_x},             {"x-", &page.pixel_x.subtract_button},
                                     {"x+", &page.pixel_x.add_button}, {"y", &page.pixel_y},
                                     {"colour", &page.colour_picker}};
    draw_page(page);
    // The shared x brings its field and both step buttons, while the differing y leaves no y
    // field.
    EXPECT_EQ(drawn_names(items), "mode spin hor ver x x- x+");
    expect_apart(items);
    // The whole row lies inside the page.
    const qel_rect whole = page.get_screen_rect();
    for (const item& i : items) {
        if (!drawn(*i.widget))
            continue;
        // Half a unit of slack on each side lets rounded edges pass.
        const qel_rect r = i.widget->get_screen_rect();
        EXPECT_TRUE(r.x1 >= whole.x1 - 0.5f && r.x2 <= whole.x2 + 0.5f && r.y1 >= whole.y1 - 0.5f &&
                    r.y2 <= whole.y2 + 0.5f)
            << i.name;
    }

    // "Color" shows the picker alone beside the list.
    page.mode_choice.set_selection(1);
    // The new mode shows only after another drawing, which also clears the boxes of the first one.
    draw_page(page);
    EXPECT_EQ(drawn_names(items), "mode colour");
    expect_apart(items);
}
