// The animation controller: the blend input moving driven points between
// their two states along the motion curve, only when it changed; the state
// buttons; the question before the driven set changes; the stored form with
// references resolved among the widgets of one load; and both sides letting
// go when either is destroyed.
#include "core/qel_messagebox.h"
#include "keystone/qel_animateable.h"
#include "keystone/qel_animationcontroller.h"
#include "qel_keystone_fixture.h"
#include "support/qel_test_gl.h"

#include <GL/glew.h>
#include "widgets/qel_test_mouse.h"
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>
#include <vector>
#include <wx/defs.h>

namespace {
// A point whose state is its height; apply goes linearly between states.
class fake_point : public qel_animateable<float>, public qel_pivot {
public:
    fake_point() : qel_pivot(false) {}
    int get_type() override { return 31; }
    float get_animation_state() override { return transY; }
    void apply(float position) override
    {
        ++applied;
        last_applied = position;
        if (position < 0.0f || states.empty() || position >= static_cast<float>(states.size()))
            return;
        const size_t k = static_cast<size_t>(position);
        const float f = position - static_cast<float>(k);
        const float next = k + 1 < states.size() ? states[k + 1] : states[k];
        transY = states[k] + (next - states[k]) * f;
    }
    void save_states(TiXmlElement*) override {}
    void load_states(const TiXmlElement*, int) override {}

    int applied = 0;
    float last_applied = -1.0f;
};

class AnimationController : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = qel_set_question_function([this](const std::string& message, const std::string& caption, long) {
            questions.push_back(caption + ": " + message);
            return answer;
        });
    }
    void TearDown() override
    {
        qel_set_question_function(previous_);
        qel_pivot::selected_pivots.clear();
    }
    static void release(qel_animationcontroller& c, int id) { c.on_child_changed({float(id), 0.0f, 0.0f, 1.0f}); }
    // One frame: the value set from outside, then the update pass.
    static void frame(qel_animationcontroller& c, float v)
    {
        c.set_value(v);
        c.update();
    }

    registry_fixture registry;
    std::vector<std::string> questions;
    int answer = wxID_YES;

private:
    qel_question_function previous_;
};
}

TEST_F(AnimationController, BlendInputMovesDrivenPointsBetweenTheirStates)
{
    qel_animationcontroller c;
    EXPECT_EQ(c.get_type(), 40);
    EXPECT_EQ(c.get_name(), "/qel/keystone_io_animator");
    EXPECT_TRUE(g_widgetreg->in_update_set(&c));
    EXPECT_EQ(g_widgetreg->find_by_name("/qel/keystone_io_animator").raw(), &c);
    EXPECT_FLOAT_EQ(c.position_slider().get_value(), 0.0f);

    fake_point a, b;
    c.adopt(&a);
    c.adopt(&b);
    a.transY = 0.2f;
    b.transY = 0.9f;
    release(c, qel_animationcontroller::report_state1);
    a.transY = 0.8f;
    b.transY = 0.1f;
    release(c, qel_animationcontroller::report_state2);
    ASSERT_EQ(a.get_states(), std::vector<float>({0.2f, 0.8f}));

    const struct {
        float v;
        double x;  // the curve's input
    } steps[] = {{0.0f, 0.0}, {0.5f, 0.5}, {0.3f, 0.3}, {0.1f, 0.1}, {1.0f, 1.0}};
    for (const auto& s : steps) {
        frame(c, s.v);
        const double y = c.curve().evaluate(s.x);
        EXPECT_NEAR(a.transY, 0.2 + 0.6 * y, 1e-5) << s.v;
        EXPECT_NEAR(b.transY, 0.9 - 0.8 * y, 1e-5) << s.v;
        EXPECT_FLOAT_EQ(c.get_value(), s.v) << "the widget value follows";
    }
    EXPECT_NEAR(a.transY, 0.8, 1e-6);
    frame(c, 0.5f);
    EXPECT_NEAR(a.transY, 0.5, 1e-6) << "the default curve is straight in its middle";

    // OSC to the controller's address moves the slider; the frame applies.
    qel_osc_argument arg;
    arg.type = 'f';
    arg.f = 0.25f;
    EXPECT_TRUE(c.handle_osc_message({arg}, ""));
    EXPECT_FLOAT_EQ(c.position_slider().get_value(), 0.25f);
    c.update();
    EXPECT_NEAR(a.transY, 0.2 + 0.6 * 0.25, 1e-6);

    // The slider's low and high values scale its value into the input.
    c.position_slider().set_scale(0.0f, 0.5f);
    frame(c, 1.0f);
    EXPECT_DOUBLE_EQ(c.blend_input(), 0.5);
    EXPECT_NEAR(a.transY, 0.5, 1e-6);

    // A drag of the slider shows the blend input as the controller's value.
    c.position_slider().set_value(0.8f);
    c.on_child_changed({0.0f, 0.4f, 0.0f, -1.0f});
    EXPECT_FLOAT_EQ(c.get_value(), 0.4f);
}

TEST_F(AnimationController, ItsValueIsTheInputTheSliderShowsWhateverMovedIt)
{
    // Routes and replies read the controller's value: after a click, the
    // last step of a drag or a change made through the slider itself it
    // must be the blend input the slider shows.
    qel_animationcontroller c;
    const auto at = [](int kind, int x) { return mouse_on(kind, x, 5, qel_rect(0.0f, 0.0f, 700.0f, 60.0f)); };
    qel_slider& slider = c.position_slider();
    slider.handle_mouse_event(at(qel_mouse_press, 140));
    EXPECT_FLOAT_EQ(slider.get_value(), 0.2f);
    EXPECT_FLOAT_EQ(c.get_value(), 0.2f) << "a click";
    slider.handle_mouse_event(at(qel_mouse_drag, 350));
    slider.handle_mouse_event(at(qel_mouse_drag, 490));
    slider.handle_mouse_event(at(qel_mouse_release, 490));
    EXPECT_FLOAT_EQ(c.get_value(), 0.7f) << "the last drag step";
    slider.set_value(0.45f);
    EXPECT_FLOAT_EQ(c.get_value(), 0.45f) << "a route into the slider or a typed number";
}

TEST_F(AnimationController, TheSameInputAppliesNothing)
{
    qel_animationcontroller c;
    fake_point a;
    c.adopt(&a);
    c.update();
    EXPECT_EQ(a.applied, 1) << "the first frame always applies";
    EXPECT_FLOAT_EQ(a.last_applied, 0.0f);
    c.update();
    frame(c, 0.0f);
    EXPECT_EQ(a.applied, 1);
    frame(c, 0.4f);
    EXPECT_EQ(a.applied, 2);
    frame(c, 0.4f);
    EXPECT_EQ(a.applied, 2);

    // A new curve alone moves nothing until the input changes.
    c.curve().set_points({{0, 1}, {1, 1}}, 0);
    c.update();
    EXPECT_EQ(a.applied, 2);
    frame(c, 0.41f);
    EXPECT_EQ(a.applied, 3);
    EXPECT_FLOAT_EQ(a.last_applied, 1.0f) << "and then along the new curve at once";
}

TEST_F(AnimationController, StateButtonsStoreOnEveryDrivenPoint)
{
    qel_animationcontroller c;
    fake_point a, b;
    c.adopt(&a);
    c.adopt(&b);
    a.transY = 0.7f;
    release(c, qel_animationcontroller::report_state2);
    EXPECT_EQ(a.get_states(), std::vector<float>({0.7f, 0.7f})) << "State 2 first fills state 1 too";
    EXPECT_EQ(b.get_states().size(), 2u);
    c.on_child_changed({1.0f, 0.0f, 0.0f, 0.0f});  // a press stores nothing
    a.transY = 0.1f;
    c.on_child_changed({2.0f, 0.0f, 0.0f, 4.0f});
    EXPECT_EQ(a.get_states(), std::vector<float>({0.7f, 0.7f}));
    release(c, qel_animationcontroller::report_state1);
    EXPECT_EQ(a.get_states(), std::vector<float>({0.1f, 0.7f}));
}

TEST_F(AnimationController, ChangingADrivenSetAsksFirst)
{
    qel_animationcontroller c;
    release(c, qel_animationcontroller::report_set_selection);
    EXPECT_TRUE(questions.empty()) << "an empty set changes without asking";

    fake_point a;
    c.adopt(&a);
    a.transY = 0.3f;
    release(c, qel_animationcontroller::report_state1);
    for (int no : {wxID_NO, wxID_CANCEL}) {
        answer = no;
        questions.clear();
        release(c, qel_animationcontroller::report_set_selection);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0], "Change animation set: Animation set not empty, do you want to change?");
        EXPECT_EQ(a.get_states().size(), 1u);
        EXPECT_EQ(c.driven().size(), 1u);
    }
    answer = wxID_YES;
    release(c, qel_animationcontroller::report_set_selection);
    EXPECT_TRUE(a.get_states().empty()) << "Yes drops the states";
    EXPECT_EQ(c.driven().count(&a), 1u) << "and keeps the point";
}

TEST_F(AnimationController, ShowMakesTheDrivenPointsTheSelection)
{
    qel_animationcontroller c;
    fake_point a, b, other;
    qel_pivot::selected_pivots = {&other};
    c.adopt(&a);
    c.adopt(&b);
    release(c, qel_animationcontroller::report_show);
    EXPECT_EQ(qel_pivot::selected_pivots, std::set<qel_pivot*>({&a, &b}));
}

TEST_F(AnimationController, StoredFormFindsItsPointsAmongOneLoadsWidgets)
{
    TiXmlElement file("QelvarothKeystone2File");
    std::vector<std::string> saved_order;
    {
        qel_animationcontroller c;
        fake_point a, b, undriven;
        // Saved in the order taken, whatever the addresses.
        c.adopt(&b);
        c.adopt(&a);
        saved_order = {b.get_address(), a.get_address()};
        c.set_title("sweep");
        c.curve().set_points({{0, 0}, {0.5, 0.9}, {1, 1}}, 0);
        // The points are stored before the controller, as the keystone file
        // does.
        for (fake_point* p : {&a, &b, &undriven})
            p->save_xml(&file);
        c.save_xml(&file);
    }
    const TiXmlElement* stored = file.FirstChildElement("AnimationController");
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->Attribute("animationtitle"), "sweep");
    ASSERT_NE(stored->FirstChildElement("SplineCurve"), nullptr);
    auto refs = [](const TiXmlElement* controller) {
        std::vector<std::string> ids;
        for (const TiXmlElement* r = controller->FirstChildElement("AnimateableRef"); r;
             r = r->NextSiblingElement("AnimateableRef"))
            ids.push_back(r->Attribute("id"));
        return ids;
    };
    EXPECT_EQ(refs(stored), saved_order);
    EXPECT_EQ(saved_order[0].size(), 6u) << "a widget without a name by its id";
    // A reference that names nothing, one that is no number, and one that
    // names a widget that is not animateable.
    TiXmlElement* writable = file.FirstChildElement("AnimationController");
    for (const char* id : {"999999", "abc", ""}) {
        TiXmlElement ref("AnimateableRef");
        ref.SetAttribute("id", id);
        writable->InsertEndChild(ref);
    }

    // A later load: new points carry the stored ids in generation 7.
    const int generation = 7;
    std::vector<std::unique_ptr<fake_point>> loaded;
    for (const TiXmlElement* e = file.FirstChildElement("Pivot"); e; e = e->NextSiblingElement("Pivot")) {
        loaded.push_back(std::make_unique<fake_point>());
        loaded.back()->load_xml(e, generation);
    }
    test_widget not_animateable;
    TiXmlElement inner("InnerWidget");
    inner.SetAttribute("id", "999998");
    not_animateable.load_xml(&inner, generation);
    TiXmlElement ref("AnimateableRef");
    ref.SetAttribute("id", "999998");
    writable->InsertEndChild(ref);

    qel_animationcontroller c;
    fake_point kept;
    c.adopt(&kept);
    kept.store_state(0);
    frame(c, 0.5f);
    const int applied = kept.applied;
    c.load_xml(&file, generation);
    EXPECT_EQ(c.get_title(), "sweep");
    EXPECT_EQ(c.curve().pivots().size(), 3u);
    EXPECT_TRUE(kept.get_states().empty()) << "a load drops the states of those already driven";
    EXPECT_EQ(c.driven(), std::set<qel_animateablebase*>({&kept, loaded[0].get(), loaded[1].get()}));
    EXPECT_EQ(loaded[0]->controller, &c);
    EXPECT_EQ(loaded[2]->controller, nullptr);
    c.update();
    EXPECT_EQ(kept.applied, applied) << "the input did not change: nothing moves yet";

    // Saved again, the references keep the order they were read in.
    TiXmlElement again("QelvarothKeystone2File");
    c.save_xml(&again);
    const std::vector<std::string> order = refs(again.FirstChildElement("AnimationController"));
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[1], loaded[1]->get_address()) << "the first stored point was b";
    EXPECT_EQ(order[2], loaded[0]->get_address());

    // Another generation resolves nothing.
    qel_animationcontroller other;
    other.load_xml(&file, generation + 1);
    EXPECT_TRUE(other.driven().empty());
    // No "AnimationController": nothing changes.
    TiXmlElement empty("QelvarothKeystone2File");
    c.load_xml(&empty, generation);
    EXPECT_EQ(c.get_title(), "sweep");
    EXPECT_EQ(c.driven().size(), 3u);
    // A title that is absent becomes empty.
    TiXmlElement untitled("QelvarothKeystone2File");
    untitled.InsertEndChild(TiXmlElement("AnimationController"));
    c.load_xml(&untitled, generation);
    EXPECT_EQ(c.get_title(), "");
}

TEST_F(AnimationController, EitherSideLetsGoWhenDestroyed)
{
    auto c = std::make_unique<qel_animationcontroller>();
    auto gone = std::make_unique<fake_point>();
    fake_point stays;
    c->adopt(gone.get());
    c->adopt(&stays);
    gone.reset();
    EXPECT_EQ(c->driven(), std::set<qel_animateablebase*>({&stays}));
    c->update();  // would apply to the destroyed point otherwise
    EXPECT_EQ(stays.applied, 1);

    // A point taken by another controller leaves the first one.
    qel_animationcontroller second;
    second.adopt(&stays);
    EXPECT_TRUE(c->driven().empty());
    EXPECT_EQ(stays.controller, &second);

    c->adopt(&stays);
    c.reset();
    EXPECT_EQ(stays.controller, nullptr) << "no pointer to a destroyed controller";
    EXPECT_EQ(second.driven().count(&stays), 0u);
}

TEST_F(AnimationController, DrawsDownwardsOpenOrClosed)
{
    QEL_REQUIRE_DISPLAY();
    qel_test_gl gl(340, 200);  // 20 pixels per unit
    glViewport(0, 0, 340, 200);
    glClearColor(0, 0, 0, 1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 17.0, 0.0, 10.0, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);

    qel_animationcontroller c;
    auto draw_at_top = [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glPushMatrix();
        glTranslatef(0.5f, 9.5f, 0.0f);
        c.draw();
        glPopMatrix();
        glFinish();
    };
    // Grey 0.25 of the background at a point given in units.
    auto background_at = [&](float x, float y) { return gl.pixel(int(x * 20), int(y * 20))[0] == 64; };

    draw_at_top();
    EXPECT_FLOAT_EQ(c.get_height(), 1.2f);
    EXPECT_FLOAT_EQ(c.curve().get_height(), 1.0f);
    EXPECT_TRUE(background_at(16.3f, 8.4f)) << "closed: 1.2 units below the top";
    EXPECT_FALSE(background_at(16.3f, 8.2f));

    c.open_toggle().set_value(1.0f);
    draw_at_top();
    EXPECT_FLOAT_EQ(c.get_height(), 6.0f);
    EXPECT_FLOAT_EQ(c.curve().get_height(), 6.0f);
    EXPECT_TRUE(background_at(16.3f, 3.6f)) << "open: 6 units below the top";
    EXPECT_FALSE(background_at(16.3f, 3.4f));
    // The curve, highlighted while open: its diagonal through the middle of
    // its 7 x 6 box, right of the title.
    bool yellow = false;
    for (int dx = -3; dx <= 3; ++dx)
        for (int dy = -3; dy <= 3; ++dy) {
            const auto p = gl.pixel(int((8.4f + 3.5f) * 20) + dx, int((3.4f + 3.0f) * 20) + dy);
            yellow |= p[0] > 150 && p[1] > 150 && p[2] < 100;
        }
    EXPECT_TRUE(yellow);
}

// --- With the keystone stage's own points ---------------------------------------

TEST_F(AnimationController, SetSelectionTakesTheSelectedKeystonePoints)
{
    clear_keystone_selections();
    qel_ctrl_query = [] { return false; };
    auto element = make_element(3);
    const auto& points = element->get_pivots();
    ASSERT_EQ(points.size(), 9u);
    qel_animationcontroller c;

    qel_selectablepivot<qel_keystone2pivot>::set_selection({points[0], points[8]});
    release(c, qel_animationcontroller::report_set_selection);
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(c.driven(), std::set<qel_animateablebase*>({points[0].raw(), points[8].raw()}));
    EXPECT_EQ(points[0]->controller, &c);

    // State 1 where they are, State 2 a quarter to the right: the slider
    // carries them across.
    const float x0 = points[0]->transX, x4 = points[4]->transX, x8 = points[8]->transX;
    release(c, qel_animationcontroller::report_state1);
    points[0]->transX += 0.25f;
    points[8]->transX += 0.25f;
    release(c, qel_animationcontroller::report_state2);
    for (float v : {0.0f, 0.5f, 1.0f}) {
        frame(c, v);
        EXPECT_NEAR(points[0]->transX, x0 + 0.25f * c.curve().evaluate(v), 1e-6) << v;
        EXPECT_NEAR(points[8]->transX, x8 + 0.25f * c.curve().evaluate(v), 1e-6) << v;
    }
    EXPECT_NEAR(points[8]->transX, x8 + 0.25f, 1e-6);
    EXPECT_EQ(points[4]->transX, x4) << "a point not taken stays";

    // No keeps everything; Yes drops the states and adds the new selection.
    qel_selectablepivot<qel_keystone2pivot>::set_selection({points[4]});
    answer = wxID_NO;
    release(c, qel_animationcontroller::report_set_selection);
    EXPECT_EQ(c.driven().size(), 2u);
    EXPECT_EQ(points[0]->get_states().size(), 2u);
    answer = wxID_YES;
    release(c, qel_animationcontroller::report_set_selection);
    EXPECT_EQ(c.driven(), std::set<qel_animateablebase*>({points[0].raw(), points[4].raw(), points[8].raw()}));
    EXPECT_TRUE(points[0]->get_states().empty());
    EXPECT_EQ(questions.size(), 2u);

    // Show: the driven points become the points that move together.
    release(c, qel_animationcontroller::report_show);
    EXPECT_EQ(qel_pivot::selected_pivots.size(), 3u);
    EXPECT_EQ(qel_pivot::selected_pivots.count(points[4].raw()), 1u);

    // The element goes with its points: none stays driven.
    element.reset();
    EXPECT_TRUE(c.driven().empty());
    EXPECT_TRUE(c.driven_in_order().empty());
    c.update();
    qel_ctrl_query = nullptr;
    clear_keystone_selections();
}
