// Warp elements without GL: the grid a rebuild lays out, rotation and scale
// of the control points, addressing and moving the point selection, the
// "Keystone2Element" form with its counts held to what the surface can
// draw, and what the element asks of its host.
#include "qel_keystone_fixture.h"

#include "core/qel_messagebox.h"
#include "core/qel_xml.h"
#include "widgets/qel_iconbutton.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/defs.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace {
// Fixture for the tests without GL. Point and element selections are shared by the whole program,
// so they are emptied before and after each test; otherwise one test's selection would show up in
// the next.
class Elements : public ::testing::Test {
protected:
    void SetUp() override
    {
        qel_ctrl_query = [] { return false; };
        clear_keystone_selections();
    }
    void TearDown() override
    {
        // A test may leave its own Ctrl answer installed, such as the pressed one from the arrow
        // key table. It is replaced before the selections are cleared, so clearing runs under the
        // same condition as in SetUp.
        qel_ctrl_query = [] { return false; };
        clear_keystone_selections();
        qel_ctrl_query = nullptr;
        // The question function set by a test refers to that test's local variables, which no
        // longer exist here, so it must not stay installed.
        qel_set_question_function(nullptr);
    }

    // Horizontal texture coordinate of one point, by its index in the grid.
    static double s_of(qel_keystone2element& e, size_t index)
    {
        double u = 0.0, v = 0.0;
        e.get_pivots()[index]->get_texcoord(u, v);
        return u;
    }
    // Writes the element as text with the registry ids taken out, so two elements that differ only
    // in their ids compare equal.
    static std::string saved(qel_keystone2element& e)
    {
        TiXmlElement root("Root");
        e.save_xml(&root);
        TiXmlPrinter printer;
        root.Accept(&printer);
        // Registry ids differ from widget to widget.
        return without_ids(printer.CStr());
    }
    // Collects grid indices and not pointers, which makes the result independent of the order of
    // selection and readable when a comparison fails.
    static std::set<size_t> selected_indices(qel_keystone2element& e)
    {
        std::set<size_t> out;
        for (size_t i = 0; i < e.get_pivots().size(); ++i) {
            if (qel_selectablepivot<qel_keystone2pivot>::is_selected(e.get_pivots()[i].raw()))
                out.insert(i);
        }
        return out;
    }

    registry_fixture registry;
};
}

TEST_F(Elements, RegridWidensTheTextureBeyondTheBlendedEdgesOfEachBeamerKind)
{
    struct row {
        unsigned kind;
        double first, last;
    };
    // With an overlap of 0.1, kind 1 reaches beyond the right edge, kind 2 beyond the left and
    // kind 3 beyond both, while kind 0 keeps the plain 0..1 range.
    const row rows[] = {{0, 0.0, 1.0}, {1, 0.0, 1.1}, {2, -0.1, 1.0}, {3, -0.1, 1.1}};
    for (const row& r : rows) {
        SCOPED_TRACE("kind " + std::to_string(r.kind));
        auto e = make_element(3, 10, r.kind, 0.1f);
        ASSERT_EQ(e->get_pivots().size(), 9u);
        for (size_t j = 0; j < 3; ++j) {
            EXPECT_NEAR(s_of(*e, j), r.first, 1e-6);
            // The middle column stays at 0.5 for every kind. An even spread from 0 to 1.1 would
            // put it at 0.55, so only the outer columns take up the overlap.
            EXPECT_NEAR(s_of(*e, 3 + j), 0.5, 1e-6);
            EXPECT_NEAR(s_of(*e, 6 + j), r.last, 1e-6);
        }
        // Column by column: the rows of a column run up in t and y.
        double u = 0.0, v = 0.0;
        // Index 5 is column 1, row 2, since 1 * 3 + 2 = 5: the top point of the middle column.
        e->get_pivots()[5]->get_texcoord(u, v);
        EXPECT_NEAR(v, 1.0, 1e-6);
        EXPECT_FLOAT_EQ(e->get_pivots()[5]->transX, 0.0f);
        EXPECT_FLOAT_EQ(e->get_pivots()[5]->transY, 0.5f);
    }
}

TEST_F(Elements, RegridDropsRotationScaleAndMovedPoints)
{
    render_size_scope size(1280, 720);
    auto e = make_element(3);
    e->rotation = 2.0;
    e->apply_rotation();
    e->scale_percent = 70;
    e->apply_scale();
    e->get_pivots()[0]->transX = 0.3f;
    // Laying out the grid again must reset the rotation and scale values along with the points. If
    // they stayed, the values would describe a turn and a size that the fresh points don't have.
    e->create_pivots();
    EXPECT_EQ(e->rotation, 0.0);
    EXPECT_EQ(e->scale_percent, 100);
    EXPECT_FLOAT_EQ(e->get_pivots()[0]->transX, -0.5f);
    EXPECT_FLOAT_EQ(e->get_pivots()[8]->transY, 0.5f);
}

TEST_F(Elements, RotationKeepsPixelDistancesOnAWideOutput)
{
    render_size_scope size(1280, 720);
    auto e = make_element(3);
    std::vector<double> before;
    // Offsets are fractions of the output, so they are turned into pixels before measuring. The
    // top middle point at (0, 0.5) lies 360 pixels from the centre.
    for (const auto& p : e->get_pivots())
        before.push_back(std::hypot(p->transX * 1280.0, p->transY * 720.0));
    // One unit of rotation is ten degrees, so 4.5 turns the points by 45 degrees.
    e->rotation = 4.5;
    e->apply_rotation();
    for (size_t i = 0; i < before.size(); ++i) {
        const auto& p = e->get_pivots()[i];
        EXPECT_NEAR(std::hypot(p->transX * 1280.0, p->transY * 720.0), before[i], 1e-3) << "point " << i;
    }
    // The top middle point turns 45 degrees clockwise in pixels.
    const auto& top = e->get_pivots()[5];
    // A 45 degree turn makes both pixel offsets equal: 360 * 0.7071 = 254.6 each. As fractions
    // they differ, about 0.199 across and 0.354 up, so a turn done on the fractions alone would
    // fail here.
    EXPECT_NEAR(top->transX * 1280.0, top->transY * 720.0, 1e-3);
    EXPECT_GT(top->transX, 0.0f);
    // Applying again without a change leaves the points where they are.
    const float x = top->transX;
    // The rotation is a total angle and not a step, so applying an unchanged value must turn
    // nothing.
    e->apply_rotation();
    EXPECT_FLOAT_EQ(top->transX, x);
}

TEST_F(Elements, ScaleHalvesOffsetsAndRestoresThem)
{
    auto e = make_element(3);
    std::vector<std::pair<float, float>> before;
    for (const auto& p : e->get_pivots())
        before.emplace_back(p->transX, p->transY);
    e->scale_percent = 50;
    e->apply_scale();
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_FLOAT_EQ(e->get_pivots()[i]->transX, before[i].first * 0.5f);
        EXPECT_FLOAT_EQ(e->get_pivots()[i]->transY, before[i].second * 0.5f);
    }
    // The percentage refers to the full size and not to the current one. Going from 50 to 100
    // therefore doubles the offsets: the first point goes from -0.5 to -0.25 and back to -0.5.
    e->scale_percent = 100;
    e->apply_scale();
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_FLOAT_EQ(e->get_pivots()[i]->transX, before[i].first);
        EXPECT_FLOAT_EQ(e->get_pivots()[i]->transY, before[i].second);
    }
}

TEST_F(Elements, FindPivotAnswersOnlyWholeAddressesInsideTheGrid)
{
    auto e = make_element(3);
    struct row {
        std::vector<std::string> tokens;
        int index;  // -1: none
    };
    // Addresses count from 1 and the grid is stored column by column, so the index is (col - 1) *
    // 3 + (row - 1): column 2, row 3 gives 5. The words must match in case and order, and a number
    // must be a complete token within the grid. The twenty-digit one doesn't fit in 64 bits and
    // must not wrap round to a valid column.
    const row rows[] = {
        {{"pivot", "col", "3", "row", "1"}, 6},
        {{"pivot", "col", "1", "row", "1"}, 0},
        {{"pivot", "col", "2", "row", "3"}, 5},
        {{"pivot", "col", "4", "row", "1"}, -1},
        {{"pivot", "col", "1", "row", "4"}, -1},
        {{"pivot", "col", "1", "row", "0"}, -1},
        {{"pivot", "col", "-1", "row", "1"}, -1},
        {{"pivot", "col", "3a", "row", "1"}, -1},
        {{"pivot", "col", "", "row", "1"}, -1},
        {{"pivot", "col", "99999999999999999999", "row", "1"}, -1},
        {{"Pivot", "col", "1", "row", "1"}, -1},
        {{"pivot", "row", "1", "col", "1"}, -1},
        {{"pivot", "col", "1"}, -1},
        {{}, -1},
    };
    for (const row& r : rows) {
        qel_address_tokens tokens(r.tokens);
        const qel_ptr<qel_keystone2pivot> found = e->find_pivot(tokens);
        if (r.index < 0)
            EXPECT_FALSE(found) << ::testing::PrintToString(r.tokens);
        else
            EXPECT_EQ(found.raw(), e->get_pivots()[static_cast<size_t>(r.index)].raw())
                << ::testing::PrintToString(r.tokens);
    }
    // Unlike the address words, pivot_at counts from 0, so (2, 0) is the same point as column 3,
    // row 1. Outside the grid it answers with an empty pointer.
    EXPECT_EQ(e->pivot_at(2, 0).raw(), e->get_pivots()[6].raw());
    EXPECT_FALSE(e->pivot_at(3, 0));
    EXPECT_FALSE(e->pivot_at(0, -1));
}

TEST_F(Elements, ArrowKeysMoveThePointSelectionByColumnOrRow)
{
    struct row {
        std::set<size_t> before;
        int key;
        std::set<size_t> after;
        bool ctrl;
    };
    // Left and right change an index by 3, down and up by 1. The selection moves as a whole or not
    // at all: {1, 7} to the right would need index 10, so 1 stays too. Stepping by 1 also carries
    // a point from the top of one column to the bottom of the next.
    const row rows[] = {
        {{4}, 316, {7}, true},     // right: next column
        {{4}, 314, {1}, true},     // left
        {{4}, 315, {5}, true},     // up: next row
        {{4}, 317, {3}, true},     // down
        {{2}, 315, {3}, false},    // up from a column's top row: the next column's bottom
        {{3}, 317, {2}, false},    // and back
        {{7}, 316, {7}, true},     // last column: nothing moves
        {{1, 7}, 316, {1, 7}, true},
        {{0}, 317, {0}, true},     // the first point cannot go down
        {{3, 4}, 316, {6, 7}, true},
        {{3, 4}, 316, {6, 7}, false},
        {{4}, 65, {4}, true},      // not an arrow
    };
    auto e = make_element(3);
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.before) + " key " + std::to_string(r.key));
        clear_keystone_selections();
        std::vector<qel_ptr<qel_keystone2pivot>> list;
        for (size_t i : r.before)
            list.push_back(e->get_pivots()[i]);
        // The starting selection is made with Ctrl released for every row; only the move itself
        // sees the row's Ctrl value.
        qel_ctrl_query = [] { return false; };
        qel_selectablepivot<qel_keystone2pivot>::set_selection(list);
        // Captured by value, because the installed function outlives this pass of the loop.
        const bool ctrl = r.ctrl;
        qel_ctrl_query = [ctrl] { return ctrl; };
        e->move_pivot_selection(r.key);
        EXPECT_EQ(selected_indices(*e), r.after);
        // The program-wide drag selection follows.
        for (size_t i : r.after)
            EXPECT_TRUE(qel_pivot::is_in_selection(e->get_pivots()[i].raw()));
        // Equal sizes, together with the check above, mean that no point from before the move is
        // left in the drag selection.
        EXPECT_EQ(qel_pivot::selected_pivots.size(), r.after.size());
    }
}

TEST_F(Elements, SavedFormHasTheAttributesInOrderAndLoadsBack)
{
    auto e = make_element(3, 16, 1, 0.1f);
    e->set_origin(0.4f, 0.6f);
    e->opacity = 0.5f;
    e->show_construction = true;
    e->set_element_name("Left wall");
    e->mesh_file = "room.3ds";
    e->mesh_current_viewer = "eye";
    e->mesh_current_projector = "beamer";
    e->mesh_fov = 42.5;
    e->get_pivots()[4]->transX = 0.125f;
    e->get_pivots()[4]->set_color(0.25f, 0.5f, 0.75f, 1.0f);
    // Stores into slots 1 and 2 without touching 0 explicitly; the loaded point is still expected
    // to have three states.
    e->get_pivots()[4]->store_state(1);
    e->get_pivots()[4]->transY = -0.25f;
    e->get_pivots()[4]->store_state(2);

    TiXmlElement root("Root");
    e->save_xml(&root);
    const TiXmlElement* x = root.FirstChildElement("Keystone2Element");
    ASSERT_NE(x, nullptr);
    std::vector<std::string> names;
    for (const TiXmlAttribute* a = x->FirstAttribute(); a; a = a->Next())
        names.push_back(a->Name());
    const std::vector<std::string> expected = {"iprecision", "inumpivots", "frotation", "iscale", "fopacity",
                                               "bshowconstruction", "type", "element_name", "mesh_file",
                                               "mesh_current_viewer", "mesh_current_projector", "mesh_fov"};
    // Comparing the whole list checks the order of the attributes and also that there are no extra
    // ones.
    EXPECT_EQ(names, expected);
    std::vector<std::string> children;
    for (const TiXmlElement* c = x->FirstChildElement(); c; c = c->NextSiblingElement())
        children.push_back(c->Value());
    // One "Pivot" for the element itself, followed by the nine points of the 3 x 3 grid.
    ASSERT_EQ(children.size(), 10u);
    EXPECT_EQ(children[0], "Pivot");
    EXPECT_EQ(children[9], "Keystone2Pivot");

    // Starts with another grid size and kind, so the values checked below can only have come from
    // the stored form.
    auto loaded = make_element(2);
    loaded->load_xml(x, 7);
    EXPECT_EQ(loaded->get_pivot_count(), 3);
    EXPECT_EQ(loaded->get_precision(), 16);
    EXPECT_EQ(loaded->get_kind(), 1u);
    EXPECT_TRUE(loaded->show_construction);
    EXPECT_EQ(loaded->get_element_name(), "Left wall");
    EXPECT_EQ(loaded->mesh_file, "room.3ds");
    EXPECT_EQ(loaded->mesh_current_projector, "beamer");
    EXPECT_DOUBLE_EQ(loaded->mesh_fov, 42.5);
    EXPECT_FLOAT_EQ(loaded->transX, 0.4f);
    EXPECT_FLOAT_EQ(loaded->get_pivots()[4]->transX, 0.125f);
    EXPECT_EQ(loaded->get_pivots()[4]->get_states().size(), 3u);
    // The next re-grid spans what the points span.
    EXPECT_FLOAT_EQ(loaded->position_rect[0], -0.5f);
    EXPECT_FLOAT_EQ(loaded->position_rect[1], -0.5f);
    // The last column of kind 1 with overlap 0.1 ends at 1.1, so a later layout has to start from
    // that range and not from 0..1.
    EXPECT_FLOAT_EQ(loaded->texture_rect[2], 1.1f);
    // Saving the loaded element again covers what the single checks leave out, such as the colour
    // and the vertical offset of point 4.
    EXPECT_EQ(saved(*loaded), saved(*e));
}

TEST_F(Elements, TooFewStoredPointsFailTheLoadWithTheirMessage)
{
    auto e = make_element(3);
    TiXmlElement root("Root");
    e->save_xml(&root);
    TiXmlElement* x = root.FirstChildElement("Keystone2Element");
    // The last child is a point here, which leaves eight of the nine that "inumpivots" still
    // promises.
    x->RemoveChild(x->LastChild());
    auto loaded = make_element(3);
    // The load reports this failure by throwing a plain C string, so the handler has to catch
    // const char*; one for std::exception would miss it.
    try {
        loaded->load_xml(x, 1);
        FAIL() << "the load went through";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Null pointer at xml_pivot!");
    }
}

TEST_F(Elements, StoredCountsAreHeldToWhatTheSurfaceCanDraw)
{
    struct row {
        int pivots_in_file, precision_in_file;
        int pivots, precision;
    };
    // The number of points per side is held to 2..8 and the precision to 2..128; values inside,
    // such as 5 and 64, pass unchanged.
    const row rows[] = {{12, 1000, 8, 128}, {1, 1, 2, 2}, {0, 0, 2, 2}, {-5, -3, 2, 2}, {5, 64, 5, 64}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.pivots_in_file) + " points, precision " + std::to_string(r.precision_in_file));
        // The source has the number of points the load will settle on, so enough are stored. For
        // 12 in the file that is 8 * 8 = 64 points; only the two attributes are then overwritten.
        auto source = make_element(r.pivots);
        TiXmlElement root("Root");
        source->save_xml(&root);
        TiXmlElement* x = root.FirstChildElement("Keystone2Element");
        x->SetAttribute("inumpivots", r.pivots_in_file);
        x->SetAttribute("iprecision", r.precision_in_file);
        auto loaded = make_element(3);
        loaded->load_xml(x, 1);
        EXPECT_EQ(loaded->get_pivot_count(), r.pivots);
        EXPECT_EQ(loaded->get_precision(), r.precision);
        ASSERT_EQ(loaded->get_pivots().size(), static_cast<size_t>(r.pivots * r.pivots));
        // The positions must be usable numbers as well, even for files that ask for 1, 0 or -5
        // points.
        for (const auto& p : loaded->get_pivots())
            EXPECT_TRUE(std::isfinite(p->transX) && std::isfinite(p->transY));
    }
}

TEST_F(Elements, MissingAttributesKeepWhatTheElementHad)
{
    auto e = make_element(3, 20, 2);
    TiXmlElement x("Keystone2Element");
    // Nine empty points, as many as the 3 x 3 element expects; with fewer the load would throw.
    for (int i = 0; i < 9; ++i) {
        TiXmlElement p("Keystone2Pivot");
        x.InsertEndChild(p);
    }
    e->load_xml(&x, 1);
    EXPECT_EQ(e->get_pivot_count(), 3);
    EXPECT_EQ(e->get_precision(), 20);
    EXPECT_EQ(e->get_kind(), 2u);
    EXPECT_FALSE(e->show_construction);
    // Opacity doesn't follow the rule of the other values: without its attribute it is read as 0.
    EXPECT_EQ(e->opacity, 0.0f);
    EXPECT_EQ(e->get_element_name(), "Element");
    // The points keep the texture coordinates the rebuild gave them.
    EXPECT_NEAR(s_of(*e, 8), 1.0, 1e-6);
}

TEST_F(Elements, PressShowsTheElementPageAndTheDeleteButtonAsksFirst)
{
    // Declared before the element, so the host is still there when the element is destroyed.
    recording_host host;
    auto e = make_element();
    qel_mouse_event press;
    press.kind = qel_mouse_press;
    e->handle_mouse_event(press);
    EXPECT_EQ(host.element_pages, std::vector<qel_keystone2element*>{e.get()});
    EXPECT_TRUE(qel_selectablepivot<qel_keystone2element>::is_selected(e.get()));

    // A double click toggles the construction and drops this element's
    // points from the selection.
    qel_selectablepivot<qel_keystone2pivot>::select(e->get_pivots()[1].raw());
    qel_mouse_event dbl;
    dbl.kind = qel_mouse_double_click;
    e->handle_mouse_event(dbl);
    EXPECT_TRUE(e->show_construction);
    EXPECT_FALSE(qel_selectablepivot<qel_keystone2pivot>::is_selected(e->get_pivots()[1].raw()));
    // The double click shows the page once more, in addition to the press.
    EXPECT_EQ(host.element_pages.size(), 2u);

    std::vector<std::string> asked;
    // The question function captures this by reference, so changing it later changes the reply
    // without installing another function.
    int answer = wxID_NO;
    qel_set_question_function([&](const std::string& message, const std::string& caption, long) {
        asked.push_back(caption + ": " + message);
        return answer;
    });
    e->get_delete_button()->set_value(0.0f);  // a release reports kind 1
    EXPECT_EQ(asked, std::vector<std::string>{"Delete element: Delete this element?"});
    // The question was asked once and answered with no, so the host must not have been told to
    // delete anything.
    EXPECT_TRUE(host.deleted.empty());
    answer = wxID_YES;
    // Sends the delete button's report, id 10000, directly to the element. With yes as the reply
    // the request reaches the host, which only records it, so e can still be compared below.
    e->on_child_changed({10000.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(host.deleted, std::vector<qel_keystone2element*>{e.get()});
}

TEST_F(Elements, KindNames)
{
    // Holds both ends of the element range 0..3, the gaps at 4 and 7, and a number beyond each end
    // of the known kinds; all of the latter must give "unknown".
    const std::pair<int, const char*> rows[] = {{0, "element"},     {3, "element"},      {4, "unknown"},
                                                {5, "softedge"},    {6, "softedge"},     {7, "unknown"},
                                                {8, "grabber_kuma"}, {9, "grabber_dmx"}, {10, "grabber_ip"},
                                                {11, "unknown"},    {-1, "unknown"}};
    for (const auto& r : rows)
        EXPECT_STREQ(qel_keystone_kind_name(r.first), r.second) << r.first;
}
