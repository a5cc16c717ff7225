// Picking and mouse routing, with pick boxes laid down by hand as a drawn
// frame would leave them.
#include "core/qel_configstore.h"
#include "core/qel_modifier_keys.h"
#include "widgets/qel_widget_types.h"
#include "qel_widget_fixture.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_control_links.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_pivot.h"
#include "widgets/qel_scrollbar.h"
#include "widgets/qel_slider_ext.h"
#include "widgets/qel_undo_history.h"
#include "widgets/qel_widget_globals.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {
// Canvas 900 x 600; boxes in pixels from the bottom.
class Routing : public ::testing::Test {
protected:
    void SetUp() override
    {
        qel_view_width = 900;
        qel_view_height = 600;
        qel_pick_boxes.clear();
    }
    void TearDown() override
    {
        qel_pick_boxes.clear();
        qel_view_width = 0;
        qel_view_height = 0;
    }
    void box(const test_widget& w, float x1, float y1, float x2, float y2, double depth)
    {
        qel_pick_boxes.push_back({x1, y1, x2, y2, depth, w.get_id()});
    }
    void box_of(const qel_widget& w, const qel_rect& r)
    {
        qel_pick_boxes.push_back({r.x1, r.y1, r.x2, r.y2, 0.5, w.get_id()});
    }
    // x, y as the canvas gives them: from the top.
    void route(int kind, int x, int y_from_bottom, int button = 0)
    {
        qel_route_mouse_event(button, kind, x, 600 - y_from_bottom);
    }
    registry_fixture fixture;
};
}

TEST_F(Routing, PicksTheNearestBoxAndClipsThePointToTheCanvas)
{
    test_widget back, front, elsewhere;
    box(back, 0, 0, 100, 100, 0.6);
    box(front, 50, 50, 150, 150, 0.4);
    box(elsewhere, 800, 500, 900, 600, 0.5);
    EXPECT_EQ(qel_pick_widgets(75, 75), (std::vector<int>{front.get_id(), back.get_id()}));
    EXPECT_EQ(qel_pick_widgets(10, 10), (std::vector<int>{back.get_id()}));
    EXPECT_TRUE(qel_pick_widgets(300, 300).empty());

    // A point beyond the canvas is clamped onto its edge first.
    qel_route_mouse_event(0, qel_mouse_press, 5000, -40);
    EXPECT_EQ(elsewhere.kinds, (std::vector<int>{qel_mouse_press}));
    EXPECT_EQ(elsewhere.last.x, 900);
    EXPECT_EQ(elsewhere.last.y, 600);
}

TEST_F(Routing, AClickOnNothingDeliversNothing)
{
    test_widget a, b;
    box(a, 0, 0, 10, 10, 0.5);
    route(qel_mouse_press, 500, 500);
    EXPECT_TRUE(a.kinds.empty());
    EXPECT_TRUE(b.kinds.empty());
    EXPECT_FALSE(g_widgetreg->grabbed);
}

TEST_F(Routing, APressReachesTheTargetAndEveryOtherWidgetHearsPressElsewhere)
{
    test_widget a, b, c;
    box(a, 0, 0, 100, 100, 0.5);
    box(b, 200, 0, 300, 100, 0.5);
    route(qel_mouse_press, 50, 50);
    EXPECT_EQ(a.kinds, (std::vector<int>{qel_mouse_press}));
    EXPECT_EQ(a.calls, (std::vector<std::string>{"initial"}));
    EXPECT_EQ(b.kinds, (std::vector<int>{qel_mouse_press_elsewhere}));
    EXPECT_EQ(c.kinds, (std::vector<int>{qel_mouse_press_elsewhere}));
    route(qel_mouse_release, 50, 50);
    EXPECT_EQ(a.calls, (std::vector<std::string>{"initial", "state"}));
    // Every press tells the others again, even those told last time.
    route(qel_mouse_press, 250, 50);
    EXPECT_EQ(c.kinds.back(), qel_mouse_press_elsewhere);
    EXPECT_EQ(a.kinds.back(), qel_mouse_press_elsewhere);
    EXPECT_EQ(b.kinds.back(), qel_mouse_press);
}

TEST_F(Routing, ADragKeepsTheGrabAndOthersHearOneLeave)
{
    test_widget fader(3), other, layer(6);
    box(fader, 0, 0, 100, 100, 0.5);
    box(layer, 400, 0, 500, 100, 0.5);
    route(qel_mouse_press, 50, 50);
    route(qel_mouse_drag, 300, 50);
    route(qel_mouse_drag, 450, 50);
    route(qel_mouse_drag, 460, 50);
    EXPECT_EQ(fader.kinds, (std::vector<int>{0, -1, -1, -1}));
    EXPECT_EQ(g_widgetreg->grabbed.raw(), &fader);
    EXPECT_EQ(g_widgetreg->drop_target.raw(), &layer);
    // press elsewhere, then a single leave however long the drag goes on
    EXPECT_EQ(other.kinds, (std::vector<int>{5, 3}));
    EXPECT_EQ(layer.kinds, (std::vector<int>{5, 3}));

    // The release goes to the fader while the layer is the drop target.
    route(qel_mouse_release, 460, 50);
    EXPECT_EQ(fader.kinds.back(), qel_mouse_release);
    EXPECT_EQ(g_widgetreg->drop_target.raw(), &layer);
    EXPECT_FALSE(g_widgetreg->grabbed);
}

TEST_F(Routing, AWidgetDrawnUnderTheMouseDropsOntoTheSecondHit)
{
    test_widget pivot(53), panel(23);
    box(panel, 0, 0, 500, 500, 0.6);
    box(pivot, 40, 40, 60, 60, 0.5);
    route(qel_mouse_press, 50, 50);
    // No frame has drawn the pivot under the pointer yet: only the panel is
    // hit, and it is what the pivot would land on.
    route(qel_mouse_drag, 300, 300);
    EXPECT_EQ(g_widgetreg->drop_target.raw(), &panel);
    qel_pick_boxes.clear();
    box(pivot, 290, 290, 310, 310, 0.5);
    box(panel, 0, 0, 500, 500, 0.6);
    route(qel_mouse_drag, 300, 300);
    EXPECT_EQ(g_widgetreg->drop_target.raw(), &panel);
}

TEST_F(Routing, AWidgetDrawnUnderTheMouseLandsOnWhatIsUnderTheReleaseWhereverTheLastFrameDrewIt)
{
    // A clip's home box (type 55) follows the mouse, but only once a frame
    // draws it there: a busy program may take the steps and the release of
    // a quick drag from its home (0..100) to the layer manager (400..500)
    // before it draws again.
    struct drop_case {
        const char* name;
        std::vector<qel_rect> own_boxes;  // where the last frame drew the dragged widget
        int release_x;
        bool onto_manager;
    };
    const std::vector<drop_case> cases = {
        {"no frame since the press: the box still at home", {{0, 0, 100, 100}}, 450, true},
        {"a frame drew the box under the pointer", {{400, 0, 500, 100}}, 450, true},
        {"a frame drew it half way", {{200, 0, 300, 100}}, 450, true},
        {"drawn twice, neither under the pointer", {{0, 0, 100, 100}, {200, 0, 300, 100}}, 450, true},
        {"released over nothing else", {{600, 0, 700, 100}}, 650, false},
        {"released over nothing at all", {{0, 0, 100, 100}}, 800, false},
    };
    for (const drop_case& c : cases) {
        SCOPED_TRACE(c.name);
        qel_pick_boxes.clear();
        test_widget clip(55), manager(5);
        box(clip, 0, 0, 100, 100, 0.4);
        box(manager, 400, 0, 500, 100, 0.6);
        route(qel_mouse_press, 50, 50);
        qel_pick_boxes.clear();
        for (const qel_rect& r : c.own_boxes)
            box(clip, r.x1, r.y1, r.x2, r.y2, 0.4);
        box(manager, 400, 0, 500, 100, 0.6);
        route(qel_mouse_drag, c.release_x - 10, 50);
        route(qel_mouse_release, c.release_x, 50);
        EXPECT_EQ(clip.kinds.back(), qel_mouse_release);
        EXPECT_EQ(g_widgetreg->drop_target.raw(), c.onto_manager ? &manager : nullptr);
    }

    // The bottom-left panel's fader drawn in front of the box, which stands
    // over the panel: the box lands on the second hit, the panel.
    qel_pick_boxes.clear();
    test_widget clip(55), panel(4), fader(3);
    box(clip, 0, 0, 100, 100, 0.4);
    route(qel_mouse_press, 50, 50);
    qel_pick_boxes.clear();
    box(fader, 400, 0, 500, 20, 0.3);
    box(panel, 300, 0, 600, 200, 0.35);
    box(clip, 400, 0, 500, 100, 0.4);
    route(qel_mouse_drag, 450, 10);
    route(qel_mouse_release, 450, 10);
    EXPECT_EQ(g_widgetreg->drop_target.raw(), &panel);
}

TEST_F(Routing, RightButtonAndDoubleClickLeaveTheGrabAlone)
{
    test_widget a;
    box(a, 0, 0, 100, 100, 0.5);
    route(qel_mouse_right_press, 50, 50, 2);
    EXPECT_FALSE(g_widgetreg->grabbed);
    EXPECT_EQ(a.last.button, 2);
    route(qel_mouse_double_click, 50, 50);
    EXPECT_FALSE(g_widgetreg->grabbed);
    EXPECT_EQ(a.kinds, (std::vector<int>{6, 2}));
    // No release follows a double click: it is a gesture of its own for
    // undo.
    EXPECT_EQ(a.calls, (std::vector<std::string>{"initial", "state"}));
}

TEST_F(Routing, AWidgetMadeDuringADragLeavesTheDragWithTheWidgetThePressFound)
{
    // A keystone corner's press shows its page (new widgets); a pool fills
    // between two steps. The drag's first step goes far off the pressed
    // widget, over another one that takes a drag which finds nothing
    // grabbed: the drag must run on with the pressed widget to the release.
    struct when_made {
        const char* name;
        int kind;  // the event of the pressed widget that makes one; 9: by someone else after the first step
    };
    const when_made cases[] = {
        {"in the press handler", qel_mouse_press},
        {"in a drag step", qel_mouse_drag},
        {"by someone else between two steps", 9},
    };
    for (const when_made& c : cases) {
        SCOPED_TRACE(c.name);
        qel_pick_boxes.clear();
        test_widget a, b;
        std::vector<std::unique_ptr<test_widget>> made;
        a.on_mouse = [&](const qel_mouse_event& e) {
            if (e.kind == c.kind && made.empty())
                made.push_back(std::make_unique<test_widget>());
        };
        box(a, 0, 0, 100, 100, 0.5);
        box(b, 200, 0, 300, 100, 0.5);
        route(qel_mouse_press, 50, 50);
        route(qel_mouse_drag, 250, 50);
        if (made.empty())
            made.push_back(std::make_unique<test_widget>());
        route(qel_mouse_drag, 260, 50);
        EXPECT_EQ(g_widgetreg->grabbed.raw(), &a);
        route(qel_mouse_release, 270, 50);
        EXPECT_EQ(a.kinds, (std::vector<int>{0, -1, -1, -1, 1}));
        EXPECT_EQ(b.kinds, (std::vector<int>{5, 3}));
        EXPECT_EQ(g_widgetreg->drop_target.raw(), &b);
        EXPECT_FALSE(g_widgetreg->grabbed);
    }
}

TEST_F(Routing, AFailingWidgetIsReportedAndTheOthersStillHearTheEvent)
{
    test_widget a, b, c;
    b.on_mouse = [](const qel_mouse_event&) { throw std::runtime_error("broken control"); };
    c.on_mouse = [](const qel_mouse_event&) { throw "Null pointer"; };
    box(a, 0, 0, 100, 100, 0.5);
    route(qel_mouse_press, 50, 50);
    EXPECT_EQ(a.kinds, (std::vector<int>{0}));
    EXPECT_EQ(b.kinds, (std::vector<int>{5}));
    EXPECT_EQ(c.kinds, (std::vector<int>{5}));
    EXPECT_EQ(g_widgetreg->mouse_state(b.get_id()), 5);
    EXPECT_EQ(g_widgetreg->mouse_state(c.get_id()), 5);
    qel_configref config;
    EXPECT_EQ(config->get_string("/stability/", "lasterror", ""), "exception at qel_widgetreg 378");
}

namespace {
// A control as the last frame drew it: over `rect` on the screen.
template <class T>
class drawn : public T {
public:
    template <class... A>
    explicit drawn(const qel_rect& rect, A... args) : T(args...)
    {
        this->screen_rect = rect;
    }
};

// Reads the control that tells it, as the track, the layer and the other
// owners do.
class reading_owner : public qel_widget {
public:
    int get_type() override { return 1; }
    void on_child_changed(const qel_value_event& e) override { heard.emplace_back(static_cast<int>(e.kind), read()); }
    std::function<float()> read;
    std::vector<std::pair<int, float>> heard;  // kind, what the control showed then
};
}

TEST_F(Routing, ADragWhoseLastStepsWereLostEndsWhereTheButtonCameUp)
{
    // Every control is 200 x 20 pixels at the foot of the canvas. The busy
    // program heard the press at 20 and steps to 40 and 60, then the
    // release at 170: the steps to 170 were lost.
    const qel_rect rect(0, 0, 200, 20);
    struct control {
        const char* name;
        std::function<qel_widget*()> make;
        std::function<float(qel_widget*)> read;
        float before, after;  // the value before the press and at 170
    };
    const auto fader_value = [](qel_widget* w) { return dynamic_cast<qel_slider*>(w)->get_value(); };
    const auto handle_x = [](qel_widget* w) { return dynamic_cast<qel_pivot*>(w)->transX; };
    // Handles move a unit per 10 pixels (their last draw spanned 10 pixels).
    const qel_rect handle_rect(0, 0, 10, 10);
    const control controls[] = {
        {"fader",
         [&] {
             auto* s = new drawn<qel_slider>(rect);
             s->set_bbox(0, 0, 1, 1);  // no expanded rect: follows every press
             return s;
         },
         fader_value, 0.5f, 0.85f},
        {"fader with a title and a spin control", [&] { return new drawn<qel_slider_ext>(rect); }, fader_value, 0.5f,
         0.85f},
        {"handle", [&] { return new drawn<qel_pivot>(handle_rect, false); }, handle_x, 0.0f, 15.0f},
        {"standalone handle", [&] { return new drawn<qel_pivot>(handle_rect, true); }, handle_x, 0.0f, 15.0f},
    };
    qel_shift_query = [] { return false; };
    for (const control& c : controls) {
        SCOPED_TRACE(c.name);
        qel_undo_history::clear();
        qel_pivot::selected_pivots.clear();
        qel_pick_boxes.clear();
        std::unique_ptr<qel_widget> w(c.make());
        reading_owner owner;
        owner.read = [&] { return c.read(w.get()); };
        w->set_receiver(qel_ptr<qel_widget>(&owner), 7);
        box_of(*w, rect);

        route(qel_mouse_press, 20, 12);
        route(qel_mouse_drag, 40, 12);
        route(qel_mouse_drag, 60, 12);
        const float short_of_the_release = c.read(w.get());
        route(qel_mouse_release, 170, 12);
        EXPECT_FLOAT_EQ(c.read(w.get()), c.after) << "stopped at " << short_of_the_release;
        // Told of the last step as of every drag step, then of the release.
        ASSERT_GE(owner.heard.size(), 2u);
        const auto& step = owner.heard[owner.heard.size() - 2];
        EXPECT_EQ(step.first, qel_mouse_drag);
        EXPECT_FLOAT_EQ(step.second, c.after);
        EXPECT_EQ(owner.heard.back().first, qel_mouse_release);

        // One undo step for the whole drag, back to where the press found it.
        EXPECT_EQ(qel_undo_history::undo_depth(), 1u);
        qel_undo_history::undo();
        EXPECT_FLOAT_EQ(c.read(w.get()), c.before);
        qel_undo_history::redo();
        EXPECT_FLOAT_EQ(c.read(w.get()), c.after);

        // A click, and a release where the last step was, add no step.
        owner.heard.clear();
        route(qel_mouse_press, 170, 12);
        route(qel_mouse_release, 170, 12);
        route(qel_mouse_press, 170, 12);
        route(qel_mouse_drag, 180, 12);
        route(qel_mouse_release, 180, 12);
        std::vector<int> kinds;
        for (const auto& h : owner.heard)
            if (h.first != 4)  // a fader's note that its value was set
                kinds.push_back(h.first);
        EXPECT_EQ(kinds, (std::vector<int>{0, 1, 0, -1, 1}));
    }
    qel_shift_query = nullptr;
    qel_undo_history::clear();
    qel_pivot::selected_pivots.clear();

    // A scrollbar takes a dragged value at the next pass: there too the
    // release's point is the last.
    drawn<qel_scrollbar> bar(rect);
    bar.set_bbox(0, 0, 1, 1);
    box_of(bar, rect);
    route(qel_mouse_press, 20, 12);
    route(qel_mouse_drag, 60, 12);
    route(qel_mouse_release, 170, 12);
    bar.update();
    EXPECT_FLOAT_EQ(bar.get_value(), 0.85f);
}

// A handle cannot be pulled off the canvas: drag steps outside its 10-pixel
// band are not taken. Let go out there after the busy program lost the
// steps towards it, the handle stops at the band's edge nearest the
// release; it stood at the last step heard (a layer's scale handle let go
// beyond the main window sprang back to the Scale the press found).
TEST_F(Routing, AHandleLetGoBeyondTheCanvasStopsAtTheBandsEdge)
{
    const qel_rect handle_rect(0, 0, 10, 10);  // a unit per 10 pixels
    struct release {
        const char* where;
        int x, y;            // y from the bottom; the canvas is 900 x 600
        float to_x, to_y;    // units from the press at (100, 300)
    };
    const release releases[] = {
        {"beyond the right edge", 1200, 320, 79.0f, 2.0f},
        {"beyond the left edge", -50, 280, -9.0f, -2.0f},
        {"above the top", 150, 700, 5.0f, 29.0f},
        {"in the band's last pixels", 895, 5, 79.0f, -29.0f},
    };
    qel_shift_query = [] { return false; };
    for (const bool standalone : {false, true}) {
        for (const release& r : releases) {
            SCOPED_TRACE(std::string(standalone ? "standalone handle, " : "handle, ") + r.where);
            qel_pivot::selected_pivots.clear();
            qel_pick_boxes.clear();
            drawn<qel_pivot> handle(handle_rect, standalone);
            reading_owner owner;
            owner.read = [&] { return handle.transX; };
            handle.set_receiver(qel_ptr<qel_widget>(&owner), 7);
            box_of(handle, qel_rect(90, 290, 110, 310));

            route(qel_mouse_press, 100, 300);
            route(qel_mouse_drag, 120, 300);
            route(qel_mouse_drag, 140, 300);
            route(qel_mouse_release, r.x, r.y);
            EXPECT_FLOAT_EQ(handle.transX, r.to_x);
            EXPECT_FLOAT_EQ(handle.transY, r.to_y);
            ASSERT_FALSE(owner.heard.empty());
            EXPECT_EQ(owner.heard.back(), std::make_pair(static_cast<int>(qel_mouse_release), r.to_x))
                << "the release is told where the handle stopped";
        }
        // A click on a handle drawn in the band's margin leaves it there.
        qel_pivot::selected_pivots.clear();
        qel_pick_boxes.clear();
        drawn<qel_pivot> handle(handle_rect, standalone);
        box_of(handle, qel_rect(890, 290, 900, 310));
        route(qel_mouse_press, 895, 300);
        route(qel_mouse_release, 895, 300);
        EXPECT_FLOAT_EQ(handle.transX, 0.0f) << (standalone ? "standalone" : "");
    }
    qel_shift_query = nullptr;
    qel_undo_history::clear();
    qel_pivot::selected_pivots.clear();
}

TEST_F(Routing, AButtonThatRemovesActsOnlyWhenItComesUpOverIt)
{
    // A 20-pixel "x" at (100, 100) on a picture, a controller-map facet
    // beside it. The owner acts on a release it is told of; a plain button
    // dragged off is still told of its release (its owner may take it as a
    // drop), and a facet the "x" comes up over maps it either way.
    std::vector<std::pair<int, int>> links;
    qel_facet_linker = [&](const qel_ptr<qel_widget>& facet, const qel_ptr<qel_widget>& b) {
        links.push_back({facet->get_id(), b->get_id()});
    };
    struct release_case {
        const char* name;
        bool removes;                          // a delete button, else a plain one
        std::vector<std::pair<int, int>> path;  // drag steps, then the release at the last
        bool told_release;
        size_t links;
    };
    const std::vector<release_case> cases = {
        {"comes up where it went down", true, {{110, 110}}, true, 0},
        {"comes up on its edge after a small slide", true, {{115, 112}, {120, 120}}, true, 0},
        {"slides 66 px off onto the picture", true, {{130, 100}, {176, 100}}, false, 0},
        {"slides off onto nothing", true, {{500, 500}}, false, 0},
        {"slides off and back", true, {{176, 100}, {105, 105}}, true, 0},
        {"slides off in one lost step: only the release tells", true, {{110, 110}, {176, 100}}, false, 0},
        {"comes up over a facet: mapped, not acted on", true, {{300, 110}}, false, 1},
        {"a plain button slid off onto the picture", false, {{176, 100}}, true, 0},
    };
    for (const release_case& c : cases) {
        SCOPED_TRACE(c.name);
        qel_pick_boxes.clear();
        links.clear();
        test_widget owner, picture(qel_type_panel), facet(qel_type_mapfacet);
        std::unique_ptr<qel_button> x;
        if (c.removes)
            x = std::make_unique<drawn<qel_deletebutton>>(qel_rect(100, 100, 120, 120));
        else
            x = std::make_unique<drawn<qel_button>>(qel_rect(100, 100, 120, 120));
        x->set_receiver(qel_ptr<qel_widget>(&owner), 10);
        box_of(*x, qel_rect(100, 100, 120, 120));
        box(picture, 0, 0, 250, 250, 0.6);
        box(facet, 290, 90, 320, 130, 0.5);

        route(qel_mouse_press, 110, 110);
        // The last step is lost when the path has one; the release carries it.
        for (size_t i = 0; i + 1 < c.path.size(); ++i)
            route(qel_mouse_drag, c.path[i].first, c.path[i].second);
        route(qel_mouse_release, c.path.back().first, c.path.back().second);
        std::vector<int> kinds;
        for (const qel_value_event& e : owner.changes)
            if (e.kind != qel_mouse_drag)
                kinds.push_back(static_cast<int>(e.kind));
        EXPECT_EQ(kinds, c.told_release ? std::vector<int>({0, 1}) : std::vector<int>({0, 3}));
        EXPECT_EQ(links.size(), c.links);
        EXPECT_FALSE(x->is_down());
        EXPECT_FALSE(g_widgetreg->grabbed);
    }
    qel_facet_linker = nullptr;
}

TEST(Projection, MapsObjectCoordinatesLikeGluProject)
{
    // The interface's ortho projection for a 900 x 600 canvas.
    const double l = 0, r = 17, b = 0, t = 17.0 * 600 / 900, n = -100, f = 100;
    const double proj[16] = {2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, -2 / (f - n), 0,
                             -(r + l) / (r - l), -(t + b) / (t - b), -(f + n) / (f - n), 1};
    const double model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -49.8, 1};
    const int viewport[4] = {0, 0, 900, 600};
    double out[3];
    ASSERT_TRUE(qel_project_to_window(model, proj, viewport, 8.5, 17.0 * 600 / 900 / 2, 0, out));
    EXPECT_NEAR(out[0], 450, 1e-9);
    EXPECT_NEAR(out[1], 300, 1e-9);
    EXPECT_NEAR(out[2], 0.5 + 49.8 / 200, 1e-9);  // nearer widgets have smaller depth
}
