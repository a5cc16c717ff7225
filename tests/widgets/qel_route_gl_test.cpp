// A route on a real GL context: routed ends look redder, the label box sits
// between its ends while one is selected (or, read back from a file, as it
// was saved), its icons work, and the route goes in the pass after an end is
// destroyed.
#include "core/qel_gl.h"
#include "widgets/qel_route.h"

#include "support/qel_test_interface_gl.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_widget_fixture.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widget_hooks.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {
// A 340 x 200 canvas: 20 pixels per unit.
class route_gl : public qel_interface_gl_test {
protected:
    static test_widget* end(float x1, float x2)
    {
        auto* w = new test_widget(3);
        w->set_bbox(x1, 1, x2, 3);
        w->on_draw = [] { glColor4f(0.5f, 0.5f, 0.5f, 1); };
        w->make_top_level();
        return w;
    }
    registry_fixture fixture;
};
}

TEST_F(route_gl, label_box_icons_and_deferred_deletion)
{
    test_widget* a = end(1, 3);
    test_widget* b = end(12, 14);
    test_widget* plain = end(6, 7);
    a->connect_to(qel_ptr<qel_widget>(b));
    qel_ptr<qel_route> route = a->get_outgoing_route(0);
    ASSERT_TRUE(route);

    frame();
    EXPECT_NEAR(gl->pixel(40, 40)[1], 77, 2) << "a routed widget is drawn with less green";
    EXPECT_NEAR(gl->pixel(130, 40)[1], 128, 2);
    EXPECT_EQ(route->get_screen_rect().x2 - route->get_screen_rect().x1, 0.0f) << "hidden while no end is selected";

    a->set_selected(true);
    frame();
    frame();
    // Halfway between the ends' left edges: (20 + 240) / 2 = 130 px -> 6.5 units.
    EXPECT_NEAR(route->bboxx1, 6.5f, 0.01f);
    EXPECT_NEAR(route->bboxx2 - route->bboxx1, 2.0f, 0.001f);
    EXPECT_NEAR(route->bboxy1, 1.0f, 0.01f);

    // A click on the first icon (pause) pauses the route.
    const int px = static_cast<int>((route->bboxx2 - 1.1f + 0.3f) * 20);
    const int py = static_cast<int>((route->bboxy2 - 0.2f) * 20);
    qel_mouse_event e;
    e.x = px;
    e.y = py;
    e.kind = qel_mouse_press;
    route->handle_mouse_event(e);
    e.kind = qel_mouse_release;
    route->handle_mouse_event(e);
    EXPECT_TRUE(route->is_paused());
    // The hide icon clears the selection of both ends.
    e.x = static_cast<int>((route->bboxx2 - 1.1f + 0.7f) * 20);
    e.kind = qel_mouse_press;
    route->handle_mouse_event(e);
    e.kind = qel_mouse_release;
    route->handle_mouse_event(e);
    EXPECT_FALSE(a->is_selected());

    delete b;
    EXPECT_EQ(a->outgoing_route_count(), 0u);
    EXPECT_TRUE(route) << "queued, not deleted inside the call";
    frame();
    EXPECT_FALSE(route) << "deleted at the start of the next pass";
    delete a;
    delete plain;
}

namespace {
// How many of the 4 x 4 pixels of a button placed around (x, y) differ from
// the label box's grey (38).
int unlike_the_box(qel_test_gl& gl, int x, int y)
{
    int count = 0;
    for (int dy = -2; dy < 2; ++dy)
        for (int dx = -2; dx < 2; ++dx)
            count += std::abs(static_cast<int>(gl.pixel(x + dx, y + dy)[1]) - 38) > 10;
    return count;
}
}

TEST_F(route_gl, the_label_box_buttons_are_drawn_and_take_their_own_clicks)
{
    test_widget* a = end(1, 3);
    test_widget* b = end(12, 14);
    a->connect_to(qel_ptr<qel_widget>(b));
    qel_ptr<qel_route> route = a->get_outgoing_route(0);
    ASSERT_TRUE(route);
    int editor_opened = 0;
    qel_toolkit_hooks().edit_route_expression = [&](qel_route& r) {
        EXPECT_EQ(&r, route.raw());
        ++editor_opened;
    };
    a->set_selected(true);
    frame();
    frame();

    // The box spans 6.5..8.5 x 1..2 units; the buttons are 0.2 units (4 px)
    // squares from x = 8.5 - 1.1 + 0.2 on, their bottom 0.3 below the top.
    const int box_x = static_cast<int>((route->bboxx1 + 0.3f) * 20), box_y = static_cast<int>((route->bboxy1 + 0.5f) * 20);
    EXPECT_NEAR(gl->pixel(box_x, box_y)[1], 38, 3) << "the box's own grey";
    const int row_y = static_cast<int>((route->bboxy2 - 0.2f) * 20);
    auto button_x = [&](int i) { return static_cast<int>((route->bboxx2 - 1.1f + 0.2f * (i + 1) + 0.1f) * 20); };
    for (int i = 0; i < 4; ++i)
        EXPECT_GE(unlike_the_box(*gl, button_x(i), row_y), 10) << "button " << i << " is drawn";
    EXPECT_EQ(unlike_the_box(*gl, button_x(-2), row_y), 0) << "left of the row: the box";

    // Clicks go through the pick list to the buttons themselves.
    auto click = [&](int i) {
        qel_route_mouse_event(0, qel_mouse_press, button_x(i), 200 - row_y);
        qel_route_mouse_event(0, qel_mouse_release, button_x(i), 200 - row_y);
    };
    b->set_value(0.0f);
    a->set_value(0.5f);
    click(0);
    EXPECT_TRUE(route->is_paused());
    EXPECT_TRUE(route->pause_button().is_paused()) << "the button's flag is the route's pause";
    a->update();
    EXPECT_EQ(b->get_value(), 0.0f) << "paused: no writes";
    EXPECT_NEAR(route->get_delta(), 0.5, 1e-6) << "delta still counts";
    click(0);
    a->update();
    EXPECT_EQ(b->get_value(), 0.5f);

    click(1);
    EXPECT_EQ(editor_opened, 1) << "maximize opens the editor";

    click(2);
    EXPECT_FALSE(a->is_selected()) << "minimize hides the box";
    a->set_selected(true);
    frame();
    click(3);
    EXPECT_EQ(a->outgoing_route_count(), 0u) << "delete removes the route";
    frame();
    EXPECT_FALSE(route);
    qel_toolkit_hooks().edit_route_expression = nullptr;
    delete a;
    delete b;
}

namespace {
// Pixels of the route's white (text and outline) inside canvas rectangle
// x1..x2 x y1..y2 (y from the bottom), and the rightmost column holding one.
struct white_pixels {
    int count = 0;
    int rightmost = -1;
};
white_pixels white_in(qel_test_gl& gl, int x1, int y1, int x2, int y2)
{
    white_pixels w;
    for (int y = std::max(y1, 0); y < std::min(y2, gl.height()); ++y)
        for (int x = std::max(x1, 0); x < std::min(x2, gl.width()); ++x) {
            const auto p = gl.pixel(x, y);
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
                ++w.count;
                w.rightmost = std::max(w.rightmost, x);
            }
        }
    return w;
}
}

TEST_F(route_gl, the_formula_is_printed_in_the_label_box_and_nowhere_else)
{
    g_gltext = new qel_gltext();
    if (!qel_test_need(g_gltext->has_glyphs(8), "no font 6x10 on the display")) {
        delete g_gltext;
        g_gltext = nullptr;
        GTEST_SKIP() << "no font 6x10 on the display";
    }
    test_widget* a = end(1, 3);
    test_widget* b = end(12, 14);
    a->connect_to(qel_ptr<qel_widget>(b));
    qel_ptr<qel_route> route = a->get_outgoing_route(0);
    ASSERT_TRUE(route);
    a->set_selected(true);

    // The box sits where its ends say (6.5 .. 8.5 x 1 .. 2 units), dragged
    // elsewhere, and in the corner the window holds it in.
    const struct {
        const char* name;
        float drag_x, drag_y;  // pixels
    } places[] = {{"between the ends", 0, 0}, {"dragged up and left", -60, 80}, {"held at the left edge", -400, 0}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        for (const char* formula : {"1.0 * x", "1 - x // inverted by hand"}) {
            SCOPED_TRACE(formula);
            route->set_expression(formula);
            qel_mouse_event e;
            e.kind = qel_mouse_press;
            route->handle_mouse_event(e);
            e.kind = qel_mouse_drag;
            e.x = static_cast<int>(place.drag_x);
            e.y = static_cast<int>(place.drag_y);
            route->handle_mouse_event(e);
            e.kind = qel_mouse_release;
            route->handle_mouse_event(e);
            frame();
            frame();
            const int x1 = static_cast<int>(route->bboxx1 * 20), y1 = static_cast<int>(route->bboxy1 * 20);
            const int y2 = static_cast<int>(route->bboxy2 * 20);
            // Inside the outline, below the button row.
            const white_pixels text = white_in(*gl, x1 + 2, y1 + 2, x1 + 100, y2 - 7);
            EXPECT_GT(text.count, 20) << "the formula is in the box at " << x1 << "," << y1;
            // Twelve glyphs of six pixels from four pixels into the box.
            EXPECT_LE(text.rightmost, x1 + 4 + 12 * 6);
            // Anywhere else, the route's white is only its outline.
            const white_pixels corner = white_in(*gl, 0, 0, 60, 14);
            if (x1 > 60 || y1 > 14) {
                EXPECT_EQ(corner.count, 0) << "nothing printed in the window's bottom left corner";
            }
            // Undo the drag for the next formula.
            e.kind = qel_mouse_press;
            e.x = e.y = 0;
            route->handle_mouse_event(e);
            e.kind = qel_mouse_drag;
            e.x = static_cast<int>(-place.drag_x);
            e.y = static_cast<int>(-place.drag_y);
            route->handle_mouse_event(e);
            e.kind = qel_mouse_release;
            route->handle_mouse_event(e);
        }
    }
    delete a;
    delete b;
    delete g_gltext;
    g_gltext = nullptr;
}

namespace {
// Whether the label box's grey stands where a box between ends at 1..3 and
// 12..14 units (y 1..3) is drawn: 6.5..8.5 x 1..2 units, left of its icons.
bool box_drawn(qel_test_gl& gl)
{
    return std::abs(static_cast<int>(gl.pixel(136, 30)[1]) - 38) <= 3;
}

// The "Route" elements of the widget saved into `saved`.
std::vector<const TiXmlElement*> saved_routes(const TiXmlElement& saved)
{
    std::vector<const TiXmlElement*> out;
    const TiXmlElement* inner = saved.FirstChildElement("InnerWidget");
    for (const TiXmlElement* r = inner ? inner->FirstChildElement("Route") : nullptr; r;
         r = r->NextSiblingElement("Route"))
        out.push_back(r);
    return out;
}
}  // namespace

// Nothing selects the ends of a route read back from a file (only a
// double-click on an end's own bar would, which moves a fader), so such a
// route shows its box by itself as it was saved: shown unless the file says
// "box_hidden" "1", an older file (which never says) shown. From there it
// works as a route made by hand: its hide icon hides it, a save then says
// so, a selected end shows it again and its delete icon removes it. No
// end's value moves on the way, and a shown box is saved as before.
TEST_F(route_gl, a_route_read_back_shows_its_box_as_saved_without_moving_an_end)
{
    enum class saved_by { ids, named_source, both_named };
    const struct {
        const char* what;
        saved_by path;
        const char* word;  // "box_hidden", nullptr for none
        bool shown;
        // The ends already linked by a hidden route (faders that outlive a
        // load), which the file's route then is.
        bool linked_before = false;
    } rows[] = {
        {"by ids, an older file's route", saved_by::ids, nullptr, true},
        {"by ids, saved hidden", saved_by::ids, "1", false},
        {"by ids, another word", saved_by::ids, "0", true},
        {"from a named source, an older file's route", saved_by::named_source, nullptr, true},
        {"from a named source, saved hidden", saved_by::named_source, "1", false},
        {"both named (two copies), an older file's route", saved_by::both_named, nullptr, true},
        {"both named (two copies), saved hidden", saved_by::both_named, "1", false},
        {"both named, over the same route hidden", saved_by::both_named, nullptr, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        test_widget* a = end(1, 3);
        test_widget* b = end(12, 14);
        if (row.path != saved_by::ids)
            a->set_name("fader_a");
        if (row.path == saved_by::both_named)
            b->set_name("fader_b");
        if (row.linked_before)
            a->connect_to(qel_ptr<qel_widget>(b));
        TiXmlElement route("Route");
        route.SetAttribute("Function", "1.0 * x");
        route.SetAttribute("from_id", row.path == saved_by::ids ? "000101" : "fader_a");
        route.SetAttribute("to_id", row.path == saved_by::both_named ? "fader_b" : "000102");
        if (row.word)
            route.SetAttribute("box_hidden", row.word);
        TiXmlElement inner_a("InnerWidget"), inner_b("InnerWidget");
        inner_a.SetAttribute("id", "000101");
        inner_b.SetAttribute("id", "000102");
        if (row.path != saved_by::named_source)
            inner_a.InsertEndChild(route);
        if (row.path != saved_by::ids)
            inner_b.InsertEndChild(route);
        a->load_xml(&inner_a, 4000);
        b->load_xml(&inner_b, 4000);
        ASSERT_EQ(a->outgoing_route_count(), 1u);
        qel_ptr<qel_route> r = a->get_outgoing_route(0);
        a->set_value(0.4f);
        b->set_value(0.4f);
        const auto ends_held = [&] {
            return !a->is_selected() && !b->is_selected() && a->get_value() == 0.4f && b->get_value() == 0.4f;
        };

        frame();
        frame();
        EXPECT_EQ(box_drawn(*gl), row.shown) << "the box as saved";
        EXPECT_TRUE(ends_held());
        auto save = [&](test_widget* w) {
            TiXmlElement doc("Doc");
            w->save_xml(&doc);
            return doc;
        };
        test_widget* keeper = row.path == saved_by::ids ? a : b;
        if (row.shown) {
            const TiXmlElement doc = save(keeper);
            ASSERT_EQ(saved_routes(doc).size(), 1u);
            EXPECT_EQ(saved_routes(doc)[0]->Attribute("box_hidden"), nullptr) << "a shown box is saved as before";
        } else {
            // Found as a route made by hand is: through a selected end. The
            // box's grey goes where the last frame placed it: two frames.
            a->set_selected(true);
            frame();
            frame();
            EXPECT_TRUE(box_drawn(*gl));
        }

        // The icons are 0.2-unit squares from 8.5 - 1.1 + 0.2 units on,
        // 0.2 below the box's top at 2 units.
        auto click = [&](int i) {
            const int x = static_cast<int>((8.5f - 1.1f + 0.2f * (i + 1) + 0.1f) * 20), y = 200 - 36;
            qel_route_mouse_event(0, qel_mouse_press, x, y);
            qel_route_mouse_event(0, qel_mouse_release, x, y);
        };
        click(2);
        frame();
        EXPECT_FALSE(box_drawn(*gl)) << "the hide icon hides it";
        {
            const TiXmlElement doc = save(keeper);
            ASSERT_EQ(saved_routes(doc).size(), 1u);
            const char* word = saved_routes(doc)[0]->Attribute("box_hidden");
            EXPECT_STREQ(word ? word : "", "1") << "saved hidden";
        }
        EXPECT_TRUE(ends_held());

        a->set_selected(true);
        frame();
        EXPECT_TRUE(box_drawn(*gl)) << "a selected end shows it again";
        click(3);
        EXPECT_EQ(a->outgoing_route_count(), 0u) << "the delete icon removes it";
        EXPECT_EQ(b->incoming_route_count(), 0u);
        frame();
        EXPECT_FALSE(r);
        EXPECT_FALSE(box_drawn(*gl));
        a->set_selected(false);
        EXPECT_TRUE(ends_held());
        delete a;
        delete b;
    }
}

// The box's own showing is what a save writes and a load brings back,
// whatever is selected: the selection of a fader outlives a load (tracks'
// faders) and has no mark of its own, so a double click on one end before
// the load (which showed the box) must not keep a box the file says is
// hidden, nor write it shown again at the next save. A hidden box comes back
// with its ends unselected, so one double click on an end shows it, as
// after its hide button.
TEST_F(route_gl, the_box_is_saved_and_restored_as_it_stands_whatever_end_is_selected)
{
    enum class end_selected { none, source, target };
    const struct {
        const char* what;
        bool named;       // both ends named: the load finds the route they have
        bool saved_shown; // what the file says
        end_selected selected;  // by a double click before the load
    } rows[] = {
        {"by ids, hidden, source selected", false, false, end_selected::source},
        {"by ids, hidden, target selected", false, false, end_selected::target},
        {"by ids, shown, source selected", false, true, end_selected::source},
        {"by ids, hidden, nothing selected", false, false, end_selected::none},
        {"over the same route, hidden, source selected", true, false, end_selected::source},
        {"over the same route, hidden, target selected", true, false, end_selected::target},
        {"over the same route, shown, target selected", true, true, end_selected::target},
        {"over the same route, shown, nothing selected", true, true, end_selected::none},
    };
    // A double click on an end's own bar, as a person makes it.
    const auto double_click = [](int x) { qel_route_mouse_event(0, qel_mouse_double_click, x, 200 - 40); };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        test_widget* a = end(1, 3);
        test_widget* b = end(12, 14);
        if (row.named) {
            a->set_name("/qel/a/Fader");
            b->set_name("/qel/b/Fader");
            a->connect_to(qel_ptr<qel_widget>(b));
        }
        frame();
        if (row.selected != end_selected::none) {
            double_click(row.selected == end_selected::source ? 40 : 260);
            ASSERT_TRUE(row.selected == end_selected::source ? a->is_selected() : b->is_selected());
        }
        TiXmlElement route("Route");
        route.SetAttribute("Function", "1.0 * x");
        route.SetAttribute("from_id", row.named ? "/qel/a/Fader" : "000101");
        route.SetAttribute("to_id", row.named ? "/qel/b/Fader" : "000102");
        if (!row.saved_shown)
            route.SetAttribute("box_hidden", "1");
        TiXmlElement inner_a("InnerWidget"), inner_b("InnerWidget");
        inner_a.SetAttribute("id", "000101");
        inner_b.SetAttribute("id", "000102");
        (row.named ? inner_b : inner_a).InsertEndChild(route);
        // A load generation of its own for each row's load.
        const int generation = 4100 + static_cast<int>(&row - rows);
        a->load_xml(&inner_a, generation);
        b->load_xml(&inner_b, generation);
        ASSERT_EQ(a->outgoing_route_count(), 1u);
        frame();
        frame();
        EXPECT_EQ(box_drawn(*gl), row.saved_shown) << "the box as the file says";

        // Saved now, it is written as it stands.
        test_widget* keeper = row.named ? b : a;
        {
            TiXmlElement doc("Doc");
            keeper->save_xml(&doc);
            ASSERT_EQ(saved_routes(doc).size(), 1u);
            const char* word = saved_routes(doc)[0]->Attribute("box_hidden");
            EXPECT_STREQ(word ? word : "", row.saved_shown ? "" : "1") << "saved as it stands";
        }

        if (!row.saved_shown) {
            // One double click on either end brings it back.
            double_click(row.selected == end_selected::target ? 260 : 40);
            frame();
            frame();
            EXPECT_TRUE(box_drawn(*gl)) << "one double click on an end shows it";
            TiXmlElement doc("Doc");
            keeper->save_xml(&doc);
            ASSERT_EQ(saved_routes(doc).size(), 1u);
            EXPECT_EQ(saved_routes(doc)[0]->Attribute("box_hidden"), nullptr) << "and it is saved shown";
        }
        delete a;
        delete b;
        frame();
    }
}
