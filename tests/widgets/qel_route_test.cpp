/*
 * Connects small widgets by routes, hangs conditional callbacks and a tween on them, and checks
 * what comes out at the other end. A value set on a source travels when the source's own update
 * runs: its routes evaluate their expression on the value as x and write the result, held to 0..1,
 * into the target, and its conditions tell their listeners in the same call. Error texts go
 * through one static message sink, which the tests replace with a collector, or clear to get the
 * real message box. Ids, names and the update set live in the registry that registry_fixture sets
 * up, so that object has to exist before the widgets.
 */
#include "widgets/qel_route.h"

#include "widgets/qel_expression.h"
#include "core/qel_globals.h"
#include "core/qel_messagebox.h"
#include "support/qel_test_toolkit.h"
#include "widgets/qel_tween.h"
#include "widgets/qel_widget_fixture.h"
#include "widgets/qel_widget_globals.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <memory>
#include <string>
#include <vector>

namespace {
// Collects the route messages for the length of one test. The sink is static and the lambda holds
// this, so the sink has to be taken out before the fixture goes.
class route_test : public ::testing::Test {
protected:
    route_test()
    {
        qel_route::set_message_sink([this](const std::string& m) { messages.push_back(m); });
    }
    // The destructor body runs before the members are destroyed, so the sink is off while messages
    // still exists.
    ~route_test() override { qel_route::set_message_sink(nullptr); }

    // One frame of the update pass for the given widgets.
    static void frame(std::initializer_list<qel_widget*> widgets)
    {
        // Updates run in list order. A target need not be listed to receive a value, because the
        // source's update does the writing.
        for (qel_widget* w : widgets)
            w->update();
    }

    registry_fixture registry;
    std::vector<std::string> messages;
};

// Uses EXPECT because a gtest ASSERT needs a function returning void. On a wrong count the test is
// marked failed but still goes on with route 0.
qel_ptr<qel_route> only_route(qel_widget& source)
{
    EXPECT_EQ(source.outgoing_route_count(), 1u);
    return source.get_outgoing_route(0);
}

// Saves the widgets into one document element each and reloads them into
// fresh widgets in the same order, as a document loader does.
struct saved_doc {
    TiXmlElement root{"Doc"};
    // InsertEndChild stores a clone, so the local element may go out of scope after the call.
    void save(qel_widget& w, const char* tag)
    {
        TiXmlElement e(tag);
        w.save_xml(&e);
        root.InsertEndChild(e);
    }
    // Both lookups are chained without a null check: the tag must have been saved before, and
    // save_xml must have written an InnerWidget into it.
    const TiXmlElement* inner(const char* tag) const
    {
        return root.FirstChildElement(tag)->FirstChildElement("InnerWidget");
    }
};
}

TEST_F(route_test, default_route_copies_the_source_every_frame)
{
    test_widget a, b;
    a.connect_to(qel_ptr<qel_widget>(&b));
    a.connect_to(qel_ptr<qel_widget>(&b));
    ASSERT_EQ(a.outgoing_route_count(), 1u) << "a second connect to the same target adds nothing";
    EXPECT_EQ(b.incoming_route_count(), 1u);
    // Connecting also enters the source in the update set; without that the update pass would not
    // reach its routes.
    EXPECT_TRUE(g_widgetreg->in_update_set(&a));

    a.set_value(0.4f);
    frame({&a});
    EXPECT_FLOAT_EQ(b.get_value(), 0.4f);
    b.set_value(0.9f);  // by hand: undone in the next frame
    frame({&a});
    EXPECT_FLOAT_EQ(b.get_value(), 0.4f);
}

TEST_F(route_test, expressions_clamp_keep_comments_and_reset_when_broken)
{
    test_widget a, b;
    a.connect_to(qel_ptr<qel_widget>(&b));
    qel_ptr<qel_route> r = only_route(a);
    // Results outside 0..1 are clamped: 2 * 0.7 = 1.4 gives 1, and 0.7 - 1 = -0.3 gives 0. The mod
    // row computes 1.5 mod 1 = 0.5. The last row expects the input functions to add up to 0 when
    // nothing has been received.
    struct {
        const char* expression;
        float x;
        float expected;
    } rows[] = {
        {"2 * x", 0.7f, 1.0f},
        {"x - 1", 0.7f, 0.0f},
        {"1 - x // inverted", 0.25f, 0.75f},
        {"mod(x * 3, 1)", 0.5f, 0.5f},
        {"clamp(x, 0.2, 0.3)", 0.9f, 0.3f},
        {"ceil(x)", 0.1f, 1.0f},
        {"midi(0, 7) + dmx(3) + keyboard(1, 2)", 0.5f, 0.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expression);
        r->set_expression(row.expression);
        // The text comes back exactly as set, the trailing // comment included, although the
        // evaluation ignores that part.
        EXPECT_EQ(r->get_expression(), row.expression);
        a.set_value(row.x);
        frame({&a});
        EXPECT_NEAR(b.get_value(), row.expected, 1e-6);
    }
    EXPECT_TRUE(messages.empty());

    // An operator without its right operand does not parse. The route then falls back to the
    // default text and reports once, so it stays usable.
    r->set_expression("x +");
    EXPECT_EQ(r->get_expression(), "1.0 * x");
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 tests for a prefix. The parser's own wording between the brackets is
    // left unchecked.
    EXPECT_EQ(messages[0].rfind("Expression incorrect (", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find(") - reset to default [1.0 * x]"), std::string::npos) << messages[0];
    a.set_value(0.3f);
    frame({&a});
    EXPECT_FLOAT_EQ(b.get_value(), 0.3f);
}

TEST_F(route_test, delta_sums_rises_and_pause_stops_only_the_writes)
{
    test_widget a, b;
    a.connect_to(qel_ptr<qel_widget>(&b));
    qel_ptr<qel_route> r = only_route(a);
    r->set_expression("delta");
    // Only rises count: 0 to 0.3 adds 0.3, and the fall to 0.1 adds nothing, so the sum stands at
    // 0.3 after this loop.
    for (float x : {0.0f, 0.3f, 0.1f}) {
        a.set_value(x);
        frame({&a});
    }
    // The rise from 0.1 to 0.6 brings the sum to 0.8, but only after the expression has been
    // evaluated, so the target still gets 0.3.
    a.set_value(0.6f);
    frame({&a});
    EXPECT_FLOAT_EQ(b.get_value(), 0.3f) << "the expression sees the rises up to the previous frame";
    EXPECT_NEAR(r->get_delta(), 0.8, 1e-6);

    r->set_paused(true);
    b.set_value(0.0f);
    // A further rise of 0.3 makes 1.1. The paused route counts it but leaves the target at the 0
    // set by hand.
    a.set_value(0.9f);
    frame({&a});
    EXPECT_FLOAT_EQ(b.get_value(), 0.0f);
    EXPECT_NEAR(r->get_delta(), 1.1, 1e-6) << "delta is tracked while paused";
    r->set_paused(false);
    // The source has not moved, so delta stays 1.1 and the target receives it clamped to 1.
    frame({&a});
    EXPECT_NEAR(b.get_value(), 1.0f, 1e-6);
}

TEST_F(route_test, destroying_an_end_detaches_the_route_at_once)
{
    // Held by pointer so that the source can be destroyed in the middle of the test while the
    // target lives on.
    auto a = std::make_unique<test_widget>();
    test_widget b;
    a->connect_to(qel_ptr<qel_widget>(&b));
    qel_ptr<qel_route> r = only_route(*a);
    a.reset();
    EXPECT_EQ(b.incoming_route_count(), 0u);
    EXPECT_TRUE(r) << "deleted by the next pass, not at once";
    frame({&b});  // no route left to evaluate, nothing thrown

    // The registry deleting a route first (shutdown) leaves no empty holder.
    test_widget c;
    b.connect_to(qel_ptr<qel_widget>(&c));
    qel_ptr<qel_route> r2 = only_route(b);
    // Goes past the handle and deletes the route itself, so the route has to unhook from both ends
    // on its own.
    delete r2.raw();
    EXPECT_EQ(b.outgoing_route_count(), 0u);
    EXPECT_EQ(c.incoming_route_count(), 0u);
}

// A plain TEST, since each trip makes its own registry; the registry of the route_test fixture
// would stand beside it for the whole test.
TEST(qel_route_xml, routes_survive_a_save_and_reload)
{
    std::vector<std::string> messages;
    // The sink refers to the local vector, so it is removed again at the end of the test.
    qel_route::set_message_sink([&messages](const std::string& m) { messages.push_back(m); });
    struct round_trip {
        const char* what;
        const char* source_name;  // empty: saved by id
        const char* target_name;
        bool source_is_widget_0;
        bool target_saved = true;  // false: a named target that no file keeps
    } trips[] = {
        {"by ids", "", "", false},
        {"from widget id 0", "", "", true},
        {"to a named target", "", "fader_b", false},
        {"from a named source", "fader_a", "", false},
        {"both named", "fader_a", "fader_b", false},
        {"both named, the source alone saved", "fader_a", "fader_b", false, false},
    };
    for (const round_trip& t : trips) {
        SCOPED_TRACE(t.what);
        registry_fixture registry;  // ids start at 0 again
        saved_doc doc;
        {
            // Takes id 0 first, so that the source gets another id. Id 0 has a trip of its own
            // because it is a valid id that could be mistaken for "none".
            std::unique_ptr<test_widget> filler;
            if (!t.source_is_widget_0)
                filler = std::make_unique<test_widget>();
            // The saved pair and the filler are gone at the end of this block, so the reloaded
            // widgets do not compete with them for a name.
            test_widget a, b;
            EXPECT_EQ(a.get_id() == 0, t.source_is_widget_0);
            if (*t.source_name)
                a.set_name(t.source_name);
            if (*t.target_name)
                b.set_name(t.target_name);
            a.connect_to(qel_ptr<qel_widget>(&b));
            // An expression other than the default shows that the text is restored too, not just
            // the connection.
            only_route(a)->set_expression("1 - x");
            doc.save(a, "A");
            doc.save(b, "B");
        }
        test_widget a2, b2;
        // Names are given by hand before the load, so a route stored by name can find its ends.
        if (*t.source_name)
            a2.set_name(t.source_name);
        if (*t.target_name)
            b2.set_name(t.target_name);
        // The source is loaded first, while the target is not loaded yet, so a route stored by id
        // has to be completed by the later load. Both calls pass the same number because they
        // belong to one document.
        a2.load_xml(doc.inner("A"), 5000);
        // In the last trip the target has just its name, and the source's element alone must bring
        // the route back.
        if (t.target_saved)
            b2.load_xml(doc.inner("B"), 5000);
        ASSERT_EQ(a2.outgoing_route_count(), 1u) << "exactly one route, never one to itself";
        EXPECT_EQ(only_route(a2)->get_expression(), "1 - x");
        // The restored expression gives 1 - 0.25 = 0.75.
        a2.set_value(0.25f);
        a2.update();
        EXPECT_FLOAT_EQ(b2.get_value(), 0.75f);
        // Counted on both ends: a route added again by the target's load, or one from the source
        // to itself, would show here.
        EXPECT_EQ(b2.incoming_route_count(), 1u);
        EXPECT_EQ(a2.incoming_route_count(), 0u);
    }
    EXPECT_TRUE(messages.empty());
    qel_route::set_message_sink(nullptr);
}

// Builds the stored form by hand, with two routes that cannot be completed, and checks that
// neither of them writes anywhere.
TEST_F(route_test, unresolvable_routes_stay_idle)
{
    test_widget a, b;
    TiXmlElement inner("InnerWidget");
    inner.SetAttribute("id", "000042");
    TiXmlElement no_target("Route");
    no_target.SetAttribute("Function", "0.5");
    // Equal to the id of the element around it, so this route belongs to the loaded widget as its
    // source, but it has no to_id.
    no_target.SetAttribute("from_id", "000042");
    inner.InsertEndChild(no_target);  // saved before its target resolved
    TiXmlElement unknown_name("Route");
    unknown_name.SetAttribute("Function", "0.5");
    unknown_name.SetAttribute("from_id", "nobody");
    inner.InsertEndChild(unknown_name);
    a.load_xml(&inner, 7);
    // The route without a target is kept as outgoing; the one from an unknown name is attached to
    // neither side.
    EXPECT_EQ(a.outgoing_route_count(), 1u);
    EXPECT_EQ(a.incoming_route_count(), 0u);
    b.load_xml(nullptr, 7);
    // Registers b as the widget stored under id 0 in the same load, number 7. Were a missing to_id
    // read as 0, the constant expression would write 0.5 into b.
    g_widgetreg->map_loaded_id(qel_ptr<qel_widget>(&b), 0, 7);
    frame({&a});
    EXPECT_FLOAT_EQ(b.get_value(), 0.0f) << "a route without to_id never takes the widget stored as 0";
}

// --- Conditional callbacks ---------------------------------------------------

TEST_F(route_test, conditions_fire_by_their_operator)
{
    // Equality has a tolerance: == accepts a difference of 0.000001 but refuses 0.0001, and <=
    // still accepts 0.000005 above the limit. The strict operators do not fire at the limit
    // itself. A single = is no operator, and a condition without an operator does not fire.
    struct {
        const char* condition;
        float value;
        bool fires;
    } rows[] = {
        {"value==0.5", 0.500001f, true},  {"value==0.5", 0.5001f, false}, {"value<=0.5", 0.500005f, true},
        {"value<=0.5", 0.3f, true},       {"value<0.5", 0.5f, false},     {"value>=0.5", 0.7f, true},
        {"value>0.5", 0.5f, false},       {"value=0.5", 0.5f, false},     {"value", 0.5f, false},
        {"millis>=0", 0.0f, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.condition);
        test_widget w, listener;
        // The 17 is handed back to the listener as sender_id, which is how it tells several
        // conditions apart.
        w.add_conditional_callback(row.condition, qel_ptr<qel_widget>(&listener), 17, false);
        w.set_value(row.value);
        w.update();
        w.update();
        // ASSERT, because changes[0] is read next and must exist.
        ASSERT_EQ(listener.changes.size(), row.fires ? 2u : 0u) << "a callback not once fires every frame";
        if (row.fires) {
            EXPECT_FLOAT_EQ(listener.changes[0].sender_id, 17.0f);
        }
    }
}

TEST_F(route_test, once_callbacks_go_after_firing_and_errors_are_reported)
{
    test_widget w, listener;
    // The once entry comes first on purpose: its removal during the run must not make the list
    // skip the entry after it.
    w.add_conditional_callback("value>0.5", qel_ptr<qel_widget>(&listener), 1, true);
    w.add_conditional_callback("value>0.5", qel_ptr<qel_widget>(&listener), 2, false);
    w.add_conditional_callback("nosuchvariable>1", qel_ptr<qel_widget>(&listener), 3, false);
    // Nothing fires yet, and the unknown variable in the third condition does not keep the others
    // from working later.
    w.update();
    EXPECT_TRUE(listener.changes.empty());
    w.set_value(0.8f);
    w.update();
    w.update();
    // The first frame tells 1 and 2, the second only 2, which makes the sequence 1, 2, 2.
    ASSERT_EQ(listener.changes.size(), 3u);
    EXPECT_FLOAT_EQ(listener.changes[0].sender_id, 1.0f);
    EXPECT_FLOAT_EQ(listener.changes[1].sender_id, 2.0f) << "the rest of the list runs in the same frame";
    EXPECT_FLOAT_EQ(listener.changes[2].sender_id, 2.0f);
    // The fired once entry is gone; the repeating one and the one with the unknown variable
    // remain.
    EXPECT_EQ(w.conditional_callback_count(), 2u);

    w.clear_conditional_callbacks();
    w.update();
    EXPECT_EQ(listener.changes.size(), 3u);
}

TEST(condition_split, splits_at_the_last_operator_with_text_on_both_sides)
{
    // The last usable operator wins, and a two-character operator is taken whole. In "a<=" nothing
    // would follow "<=", so the split falls back to "<" with "=" as the right side. In "x==>1" the
    // last operator is ">", which leaves "x==" on the left.
    struct {
        const char* condition;
        const char* left;
        const char* op;
        const char* right;
    } rows[] = {
        {"value>=0.5", "value", ">=", "0.5"},   {"value<0.5", "value", "<", "0.5"},
        {"a<=b==c", "a<=b", "==", "c"},         {"a<b", "a", "<", "b"},
        {"a<=", "a", "<", "="},                 {"x==>1", "x==", ">", "1"},
        {"(1<2)>0", "(1<2)", ">", "0"},         {"a>=b>c", "a>=b", ">", "c"},
    };
    for (const auto& row : rows) {
        std::string left, op, right;
        ASSERT_TRUE(qel_split_condition(row.condition, left, op, right)) << row.condition;
        EXPECT_EQ(left, row.left) << row.condition;
        EXPECT_EQ(op, row.op) << row.condition;
        EXPECT_EQ(right, row.right) << row.condition;
    }
    // No split is possible when a side would be empty or when the text holds no known operator; a
    // single = does not count as one.
    for (const char* none : {"", "<", ">=", "value", "value=0.5", "<0.5", "value>", "=="}) {
        std::string left, op, right;
        EXPECT_FALSE(qel_split_condition(none, left, op, right)) << none;
    }
}

TEST_F(route_test, a_condition_of_thirty_thousand_characters_is_evaluated)
{
    test_widget w, listener;
    // 30,000 characters, each side within the parser's own length limit.
    const std::string condition = "value" + std::string(14995, ' ') + ">=" + std::string(14995, ' ') + "0.5";
    w.add_conditional_callback(condition, qel_ptr<qel_widget>(&listener), 4, false);
    // The left side is 15,000 characters long and the right one 14,998. 0.3 stays below the limit,
    // and 0.5 meets >= exactly.
    w.set_value(0.3f);
    w.update();
    EXPECT_TRUE(listener.changes.empty());
    w.set_value(0.5f);
    w.update();
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_FLOAT_EQ(listener.changes[0].sender_id, 4.0f);

    // Operators all the way: the split is still one pass over the text.
    std::string many;
    // Gives 20,001 characters. The split falls at the final "<", leaving 19,999 characters on the
    // left and "2" on the right.
    for (int i = 0; i < 10000; ++i)
        many += "1<";
    many += "2";
    std::string left, op, right;
    ASSERT_TRUE(qel_split_condition(many, left, op, right));
    EXPECT_EQ(right, "2");
    EXPECT_EQ(left.size(), many.size() - 2);
}

namespace {
// A widget that defines a variable of its own after each add, as clips do.
class progress_widget : public test_widget {
public:
    // The variable is defined only after the base class has taken the condition, so a condition
    // compiled during the add would not know progress yet.
    void add_conditional_callback(const std::string& condition, const qel_ptr<qel_widget>& target, int value,
                                  bool once) override
    {
        test_widget::add_conditional_callback(condition, target, value, once);
        parser->define_variable("progress", &progress);
    }
    // The parser is given the address of this member, so a plain assignment is seen at the next
    // evaluation without another define.
    double progress = 0.0;
};
}

TEST_F(route_test, conditions_see_variables_defined_after_the_add_and_follow_a_changed_text)
{
    progress_widget w;
    test_widget listener;
    w.add_conditional_callback("progress>10", qel_ptr<qel_widget>(&listener), 1, false);
    w.update();
    EXPECT_TRUE(listener.changes.empty());
    EXPECT_TRUE(messages.empty());
    w.progress = 11.0;
    w.update();
    EXPECT_EQ(listener.changes.size(), 1u) << "the compiled condition reads the variable anew";

    // A record whose text changed is compiled again, not served stale.
    qel_conditional_callback record{9, qel_ptr<qel_widget>(&listener), "progress>10", false,
                                    qel_new_compiled_condition()};
    // False is returned although the condition held and the listener was told, so the result does
    // not say whether it fired. This record is not a once record.
    EXPECT_FALSE(w.evaluate_conditional_callback(record));
    EXPECT_EQ(listener.changes.size(), 2u);
    // Progress is still 11, so the new text does not hold. The old compiled form would have fired
    // a third time here.
    record.condition = "progress<10";
    w.evaluate_conditional_callback(record);
    EXPECT_EQ(listener.changes.size(), 2u);
    // 3 is below 10, which shows that the new text is really evaluated and not merely switched
    // off.
    w.progress = 3.0;
    w.evaluate_conditional_callback(record);
    EXPECT_EQ(listener.changes.size(), 3u);
}

TEST_F(route_test, tween_drives_the_value_through_update)
{
    test_widget w;
    // A widget with neither a route nor a tween is not in the update set; starting the tween has
    // to enter it, or the value would never move.
    EXPECT_FALSE(g_widgetreg->in_update_set(&w));
    // The clock exists as an integer and as a floating-point global; the test moves both together
    // so that they agree.
    qel_clock_ms = 1000;
    qel_clock_ms_f = 1000.0;
    w.get_tween().start(1000, 0.2, 0, 1000, 0.6, qel_tween_linear);
    EXPECT_TRUE(g_widgetreg->in_update_set(&w));
    // Half way from 1000 to 2000 the linear tween stands at 0.2 + 0.5 * 0.4 = 0.4.
    qel_clock_ms = 1500;
    qel_clock_ms_f = 1500.0;
    w.update();
    EXPECT_NEAR(w.get_value(), 0.4f, 1e-6);
    qel_clock_ms = 2000;
    qel_clock_ms_f = 2000.0;
    w.update();
    EXPECT_FLOAT_EQ(w.get_value(), 0.6f);
    w.set_value(0.1f);
    w.update();
    EXPECT_FLOAT_EQ(w.get_value(), 0.1f) << "an ended tween leaves the value alone";
    // The clocks are globals and outlast the test, so they go back to 0 for the next one.
    qel_clock_ms = 0;
    qel_clock_ms_f = 0.0;
}

// Told in the program's own box: the formula is reset whatever the answer,
// so the box offers OK alone.
TEST(qel_route_notice, a_wrong_formula_is_told_in_an_ok_box)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no display for the toolkit";
    registry_fixture registry;
    test_widget a, b;
    a.connect_to(qel_ptr<qel_widget>(&b));
    const qel_ptr<qel_route> r = only_route(a);
    // With no sink set the notice goes to the message box. This is also why the route_test
    // fixture, which installs a sink, is not used.
    qel_route::set_message_sink(nullptr);
    std::string message;
    std::vector<std::string> buttons;
    bool answered = false;
    // Answers the box from inside its modal run; one nobody finds is left
    // to the fallback's count, failing the test.
    wxTimer look;
    int looks = 0;
    // set_expression does not return while the box is open, so the answer has to come from a timer
    // event handled by the box's own modal loop.
    look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* box = dynamic_cast<qel_messagebox*>(w);
            if (!box || !box->IsModal())
                continue;
            for (wxWindow* child : box->GetChildren()) {
                // Only visible buttons are collected, so one that is merely hidden does not count
                // as offered.
                if (auto* button = dynamic_cast<wxButton*>(child); button && button->IsShown())
                    buttons.push_back(button->GetLabel().utf8_string());
                else if (auto* text = dynamic_cast<wxStaticText*>(child))
                    message = text->GetLabel().utf8_string();
            }
            answered = true;
            // Answers with yes, although the box shows OK alone, since the formula must be reset
            // whatever comes back.
            box->EndModal(wxID_YES);
            return;
        }
        // After 400 looks at 50 ms, about 20 seconds, any modal dialog is cancelled. answered then
        // stays false and the test fails instead of hanging.
        if (++looks > 400)
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal())
                    d->EndModal(wxID_CANCEL);
    });
    look.Start(50);
    r->set_expression("x +");
    look.Stop();
    EXPECT_TRUE(answered);
    EXPECT_EQ(buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(message.rfind("Expression incorrect (", 0), 0u) << message;
    EXPECT_EQ(r->get_expression(), "1.0 * x");
}
