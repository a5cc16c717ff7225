// Keystone pivots without GL: animation states stored and blended, OSC to
// "xposition" and "yposition" through the address resolver, the
// "Keystone2Pivot" form and the press that asks for the pivot page.
#include "qel_keystone_fixture.h"

#include "core/qel_gl.h"
#include "widgets/qel_address_resolver.h"
#include "widgets/qel_control_links.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <limits>
#include <string>

namespace {
// The resolver's keystone branch over one element, as the application's
// targets answer it.
class one_element_targets : public qel_no_address_targets {
public:
    explicit one_element_targets(qel_keystone2element* e) : element(e) {}
    // Addresses count elements from 1 and this index from 0, so ".../element/1/..." arrives here
    // as n == 0. Any other kind or index gets an empty pointer.
    widget_ptr keystone_element(const std::string& kind, int n) override
    {
        return kind == "element" && n == 0 ? widget_ptr(qel_ptr<qel_keystone2element>(element)) : widget_ptr();
    }
    widget_ptr keystone_pivot(const widget_ptr& e, int col, int row) override
    {
        // The cast yields null for an empty pointer as well as for another type of widget, so both
        // end in an empty answer.
        auto* el = dynamic_cast<qel_keystone2element*>(e.raw());
        return el ? widget_ptr(el->pivot_at(col, row)) : widget_ptr();
    }
    // Not owned; the test keeps the element alive while the resolver uses these targets.
    qel_keystone2element* element;
};

// This helper and the two after it set the type tag together with the one value field that belongs
// to it, so a message can be written inline as a list of arguments.
qel_osc_argument f(float v)
{
    qel_osc_argument a;
    a.type = 'f';
    a.f = v;
    return a;
}
qel_osc_argument i(int v)
{
    qel_osc_argument a;
    a.type = 'i';
    a.i = v;
    return a;
}
qel_osc_argument s(const std::string& v)
{
    qel_osc_argument a;
    a.type = 's';
    a.s = v;
    return a;
}

// The selections, the key queries and the drawing colour are shared by the whole process, so the
// fixture puts them into a known state around each test.
class KeystonePivots : public ::testing::Test {
protected:
    void SetUp() override
    {
        qel_ctrl_query = [] { return false; };
        qel_shift_query = [] { return false; };
        clear_keystone_selections();
    }
    void TearDown() override
    {
        clear_keystone_selections();
        qel_ctrl_query = nullptr;
        qel_shift_query = nullptr;
        // One test changes the drawing colour, and new pivots take it over, so white is restored
        // for the tests that follow.
        qel_set_color({1.0f, 1.0f, 1.0f, 1.0f});
    }
    // One value goes into all four colour channels, which lets expect() check just red and alpha.
    static void set(qel_keystone2pivot& p, float x, float y, float c)
    {
        p.transX = x;
        p.transY = y;
        p.set_color(c, c, c, c);
    }
    static void expect(qel_keystone2pivot& p, float x, float y, float c)
    {
        EXPECT_FLOAT_EQ(p.transX, x);
        EXPECT_FLOAT_EQ(p.transY, y);
        float r, g, b, a;
        p.get_color(r, g, b, a);
        EXPECT_FLOAT_EQ(r, c);
        EXPECT_FLOAT_EQ(a, c);
    }

    registry_fixture registry;
};
}

TEST_F(KeystonePivots, ApplyBlendsBetweenTheTwoStatesAroundThePosition)
{
    auto e = make_element();
    qel_keystone2pivot& p = *e->get_pivots()[0];
    set(p, 0.0f, 0.0f, 0.0f);
    p.store_state(0);
    set(p, 1.0f, 2.0f, 1.0f);
    p.store_state(1);
    // When changes is false, x, y and c are not looked at; the pivot has to keep the values it had
    // before the call.
    struct row {
        float position;
        bool changes;
        float x, y, c;
    };
    // With two states, positions from 0 up to but not including 2 count. 0.25 lies a quarter of
    // the way from (0, 0) to (1, 2), giving (0.25, 0.5). 1.7 has no following state to blend with,
    // so state 1 holds. 2.0, a negative position and NaN leave the pivot alone.
    const row rows[] = {
        {0.25f, true, 0.25f, 0.5f, 0.25f}, {1.0f, true, 1.0f, 2.0f, 1.0f}, {1.7f, true, 1.0f, 2.0f, 1.0f},
        {0.0f, true, 0.0f, 0.0f, 0.0f},    {2.0f, false, 0, 0, 0},         {-0.1f, false, 0, 0, 0},
        {std::numeric_limits<float>::quiet_NaN(), false, 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.position);
        set(p, 7.0f, 8.0f, 0.5f);
        // The pivot was just put at (7, 8), which no blend here can produce, so an apply() that
        // wrote something is told from one that did not.
        p.apply(r.position);
        if (r.changes)
            expect(p, r.x, r.y, r.c);
        else
            expect(p, 7.0f, 8.0f, 0.5f);
    }
    // No states: nothing changes.
    qel_keystone2pivot& q = *e->get_pivots()[1];
    set(q, 0.3f, 0.3f, 0.3f);
    // States belong to a single pivot: the two stored on pivot 0 play no part here.
    q.apply(0.0f);
    expect(q, 0.3f, 0.3f, 0.3f);
}

TEST_F(KeystonePivots, StoringBeyondTheListFillsItWithThePresentState)
{
    auto e = make_element();
    qel_keystone2pivot& p = *e->get_pivots()[0];
    set(p, 0.1f, 0.2f, 0.3f);
    p.store_state(0);
    set(p, 0.4f, 0.5f, 0.6f);
    // The list holds one state, so index 3 needs three more: 1 and 2 are filled with the same
    // present values as 3, and state 0 stays.
    p.store_state(3);
    ASSERT_EQ(p.get_states().size(), 4u);
    // Compared with the float literal because the value went in through a float parameter; the
    // double 0.1 is a different number.
    EXPECT_DOUBLE_EQ(p.get_states()[0].transX, 0.1f);
    for (size_t k = 1; k < 4; ++k) {
        EXPECT_DOUBLE_EQ(p.get_states()[k].transX, 0.4f);
        EXPECT_DOUBLE_EQ(p.get_states()[k].transY, 0.5f);
        EXPECT_FLOAT_EQ(p.get_states()[k].g, 0.6f);
    }
    p.clear_states();
    EXPECT_TRUE(p.get_states().empty());
}

TEST_F(KeystonePivots, OscPositionsAreRelativeToTheElementAndHeldNearTheOutput)
{
    auto e = make_element(3);
    one_element_targets targets(e.get());
    qel_address_resolver::set_targets(&targets);
    qel_ref<qel_address_resolver> resolver;
    const std::string base = "/qel/keystone/element/1/pivot/col/3/row/2/";
    // The address counts from 1, so column 3, row 2 is column 2, row 1 from zero. The points lie
    // column by column, three to a column: 2 * 3 + 1 = 7.
    qel_keystone2pivot& p = *e->get_pivots()[7];
    struct row {
        std::string axis;
        std::vector<qel_osc_argument> args;
        std::string text;
        bool handled;
        float x, y;
    };
    const float x0 = p.transX, y0 = p.transY;
    // Values are held between -0.5 and 1.5, so 2.0 ends at 1.5 and -3 at -0.5. Integers work like
    // floats, the axis name ignores case, and a string ahead of the number is passed over. A
    // message without a number, or with an infinite one, is refused and moves nothing.
    const row rows[] = {
        {"xposition", {f(2.0f)}, "", true, 1.5f, y0},
        {"xposition", {i(-3)}, "", true, -0.5f, y0},
        {"xposition", {f(0.25f)}, "", true, 0.25f, y0},
        {"yposition", {f(0.75f)}, "", true, x0, 0.75f},
        {"YPosition", {s("set"), f(-0.2f)}, "set", true, x0, -0.2f},
        {"xposition", {s("left")}, "", false, x0, y0},
        {"xposition", {f(std::numeric_limits<float>::infinity())}, "", false, x0, y0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.axis + " " + std::to_string(r.args.size()));
        // Each row starts from the original place, so the axis that is not addressed can be
        // checked too.
        p.transX = x0;
        p.transY = y0;
        const qel_ptr<qel_widget> child = resolver->resolve(base + r.axis);
        ASSERT_TRUE(child);
        EXPECT_EQ(child->handle_osc_message(r.args, r.text), r.handled);
        EXPECT_FLOAT_EQ(p.transX, r.x);
        EXPECT_FLOAT_EQ(p.transY, r.y);
    }
    // The element's own position is not part of the value.
    e->set_origin(0.2f, 0.2f);
    ASSERT_TRUE(resolver->resolve(base + "xposition")->handle_osc_message({f(0.3f)}, ""));
    EXPECT_FLOAT_EQ(p.transX, 0.3f);
    double ax = 0.0, ay = 0.0;
    p.get_position(ax, ay);
    // The element stands at 0.2 and the pivot at 0.3 from it, so the absolute position is 0.5.
    EXPECT_NEAR(ax, 0.5, 1e-6);
    // A value set on the child (an IO map) places the pivot the same way.
    resolver->resolve(base + "yposition")->set_value(0.125f);
    EXPECT_FLOAT_EQ(p.transY, 0.125f);
    // Without an axis the message is the widget's own.
    EXPECT_TRUE(resolver->resolve(base.substr(0, base.size() - 1))->handle_osc_message({}, ""));
    EXPECT_FLOAT_EQ(p.get_value(), 1.0f);
    // The resolver holds a plain pointer to a local object, so it is cleared before that object
    // goes away.
    qel_address_resolver::set_targets(nullptr);
}

TEST_F(KeystonePivots, SavedFormLoadsBackAndAppendsStates)
{
    auto e = make_element();
    qel_keystone2pivot& p = *e->get_pivots()[2];
    p.set_texcoord(0.3, 0.7);
    p.set_color(0.1f, 0.2f, 0.3f, 0.4f);
    p.transX = 0.45f;
    p.store_state(0);
    p.transY = -0.3f;
    p.store_state(1);

    TiXmlElement root("Root");
    p.save_xml(&root);
    const TiXmlElement* x = root.FirstChildElement("Keystone2Pivot");
    ASSERT_NE(x, nullptr);
    std::vector<std::string> children;
    for (const TiXmlElement* c = x->FirstChildElement(); c; c = c->NextSiblingElement())
        children.push_back(c->Value());
    // The order of the children is checked along with their names.
    EXPECT_EQ(children, (std::vector<std::string>{"color", "Pivot", "Animateable"}));

    qel_keystone2pivot& q = *e->get_pivots()[1];
    q.load_xml(x, 3);
    double u = 0, v = 0;
    q.get_texcoord(u, v);
    EXPECT_NEAR(u, 0.3, 1e-6);
    EXPECT_NEAR(v, 0.7, 1e-6);
    EXPECT_FLOAT_EQ(q.transX, 0.45f);
    EXPECT_FLOAT_EQ(q.transY, -0.3f);
    float cr, cg, cb, ca;
    q.get_color(cr, cg, cb, ca);
    EXPECT_FLOAT_EQ(cr, 0.1f);
    EXPECT_FLOAT_EQ(ca, 0.4f);
    ASSERT_EQ(q.get_states().size(), 2u);
    EXPECT_FLOAT_EQ(q.get_states()[1].b, 0.3f);
    // The coordinates went through decimal text in the XML, hence a tolerance instead of an exact
    // match.
    EXPECT_NEAR(q.get_states()[1].transY, -0.3, 1e-6);
    q.load_xml(x, 4);
    // Loading adds to the states already there instead of replacing them: 2 + 2 = 4.
    EXPECT_EQ(q.get_states().size(), 4u);

    // Missing parts keep their values; no states save an empty list.
    qel_keystone2pivot& r = *e->get_pivots()[3];
    r.init(0.9, 0.8, 1, 1, 1, 1);
    TiXmlElement bare("Keystone2Pivot");
    bare.SetAttribute("v_coord", "0.5");
    r.load_xml(&bare, 1);
    r.get_texcoord(u, v);
    EXPECT_NEAR(u, 0.9, 1e-9);
    EXPECT_NEAR(v, 0.5, 1e-9);
    TiXmlElement out("Root");
    r.save_xml(&out);
    const TiXmlElement* list = out.FirstChildElement("Keystone2Pivot")->FirstChildElement("Animateable");
    // The list element is written even when there are no states, and then has no children.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->FirstChildElement(), nullptr);
}

TEST_F(KeystonePivots, NewPivotsTakeTheDrawingColourAndAPressAsksForThePage)
{
    recording_host host;
    qel_set_color({0.2f, 0.4f, 0.6f, 0.8f});
    auto e = make_element();
    // Built directly, the pivot takes the drawing colour set above. The four channels differ, so
    // checking green alone shows that they were not mixed up.
    qel_keystone2pivot loose(e.get());
    float r, g, b, a;
    loose.get_color(r, g, b, a);
    EXPECT_FLOAT_EQ(g, 0.4f);
    // The element's own points are white.
    e->get_pivots()[0]->get_color(r, g, b, a);
    EXPECT_FLOAT_EQ(g, 1.0f);

    qel_mouse_event press;
    press.kind = qel_mouse_press;
    e->get_pivots()[3]->handle_mouse_event(press);
    // Comparing the whole vector also shows that one press asks for the page exactly once.
    EXPECT_EQ(host.pivot_pages, std::vector<qel_keystone2pivot*>{e->get_pivots()[3].raw()});
    // The press has to show up both in the selection of this pivot type and in the one kept by the
    // base class.
    EXPECT_TRUE(qel_selectablepivot<qel_keystone2pivot>::is_selected(e->get_pivots()[3].raw()));
    EXPECT_TRUE(qel_pivot::is_in_selection(e->get_pivots()[3].raw()));
    EXPECT_EQ(e->get_pivots()[3]->get_type(), 31);
    EXPECT_EQ(e->get_type(), 33);
}
