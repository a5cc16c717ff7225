// The expression editor on the real toolkit (under Xvfb): the sliders' linear
// form, live updates, favourites, the syntax status and Cancel.
#include "control/qel_routedialog.h"

#include "core/qel_configstore.h"
#include "support/qel_test_toolkit.h"
#include "widgets/qel_route.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_widget_fixture.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {
// Drives the expression dialog on real widgets without a modal loop. Most tests give a route
// between two sliders an expression, open the dialog on it, set a control and send the matching wx
// event by hand, then read back the dialog, the route or the stored configuration. Route, sliders
// and captured messages are rebuilt for each test, while the configuration section outlives a
// dialog and is emptied before each test. The closing test needs no dialog and compares the
// linear-form scan with a regular expression.
class ExpressionEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from here, yet TearDown still runs, so it has to cope with a route that
        // was never made.
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
        // The sink captures this fixture, so TearDown must take it away before the fixture dies.
        qel_route::set_message_sink([this](const std::string& m) { messages.push_back(m); });
        qel_configref config;
        // Favourites and the live-update option live in this section; removing it makes each test
        // start from the defaults.
        config->remove_element("/routeediting/");
        route = std::make_unique<qel_route>(qel_ptr<qel_widget>(&source), qel_ptr<qel_widget>(&target));
    }
    void TearDown() override
    {
        // The route goes first, while the sliders it was built on still exist.
        route.reset();
        qel_route::set_message_sink(nullptr);
    }
    std::unique_ptr<qel_routedialog> open()
    {
        // The dialog works on the fixture's route through a raw pointer, so a test must let go of
        // it before TearDown; a local variable does that.
        return std::make_unique<qel_routedialog>(nullptr, -1, "Expression Editor", route.get());
    }
    static void type(qel_routedialog& d, const std::string& text)
    {
        // ChangeValue sends no event of its own, so the handler runs once, from the event below.
        d.expression_box->ChangeValue(wxString::FromUTF8(text));
        wxCommandEvent changed(wxEVT_TEXT, d.expression_box->GetId());
        changed.SetEventObject(d.expression_box);
        d.expression_box->GetEventHandler()->ProcessEvent(changed);
    }
    static void slide(wxSlider* slider, int value)
    {
        // Setting the value in code sends no scroll event; the one built here stands for the drag.
        slider->SetValue(value);
        wxScrollEvent moved(wxEVT_SCROLL_THUMBTRACK, slider->GetId(), value, wxHORIZONTAL);
        moved.SetEventObject(slider);
        slider->GetEventHandler()->ProcessEvent(moved);
    }
    static void press(qel_routedialog& d, int id)
    {
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(d.FindWindow(id));
        // The click goes straight to the dialog, which finds its handler by the id.
        d.ProcessWindowEvent(click);
    }
    static std::vector<std::string> stored_favourites()
    {
        qel_configref config;
        // A local element that owns its children, so the strings are copied out before it goes.
        const TiXmlElement e = config->get_element("/routeediting/");
        std::vector<std::string> out;
        // An entry without the attribute still counts, as an empty string.
        for (const TiXmlElement* f = e.FirstChildElement("favourite"); f; f = f->NextSiblingElement("favourite"))
            out.push_back(f->Attribute("expression") ? f->Attribute("expression") : "");
        return out;
    }
    static std::string status(qel_routedialog& d) { return d.status_field->GetValue().utf8_string(); }

    registry_fixture registry;
    qel_slider source, target;
    std::unique_ptr<qel_route> route;
    std::vector<std::string> messages;
};
}

TEST_F(ExpressionEditor, SlidersOpenAtTheNumbersOfALinearExpression)
{
    const struct {
        const char* expression;
        int base, range;
    } cases[] = {
        {"0.25 + 0.75*x", 250, 750},
        {"0.2 - 0.5*x", 200, 500},  // the sign between the numbers is not read
        {"sin(x)", 500, 500},
        {"1.0 * x", 500, 500},
    };
    // Sliders count in thousandths: 0.25 gives 250. Without a number, a sign and a number times x,
    // both stay at 500.
    for (const auto& c : cases) {
        route->set_expression(c.expression);
        auto d = open();
        EXPECT_EQ(d->base_slider->GetValue(), c.base) << c.expression;
        EXPECT_EQ(d->range_slider->GetValue(), c.range) << c.expression;
        // Opening must not rewrite the text, even where the sliders cannot express it, as with the
        // minus sign.
        EXPECT_EQ(d->get_expression(), c.expression);
    }
    EXPECT_TRUE(messages.empty());
}

// A shared show file may carry a route whose comment holds a long run of
// digits: the dialog opens on it at once, with the sliders in the middle or
// at an end, never on a stack too deep.
TEST_F(ExpressionEditor, ALongRunOfDigitsInTheTextOpensTheDialogAtOnce)
{
    // As a whole number this is far beyond a double; after "0." it is just 0.777..., which the
    // slider shows as 777, cut and not rounded.
    const std::string digits(50000, '7');
    const struct {
        std::string expression;
        int base, range;
    } cases[] = {
        {"x // " + digits, 500, 500},
        {"0.25 + 0.75*x // " + digits + " - 3", 250, 750},
        // The comment is read too: a number beyond a slider puts it at its
        // end, one beyond a double leaves both in the middle.
        {"x // 0." + digits + " - 2*x", 777, 1000},
        {"x // " + digits + " + 0.5*x", 500, 500},
    };
    for (const auto& c : cases) {
        route->set_expression(c.expression);
        // Had the route refused the text, the dialog would open on another one and the slider
        // checks would prove nothing.
        ASSERT_EQ(route->get_expression(), c.expression) << "the route took the text";
        auto d = open();
        EXPECT_EQ(d->base_slider->GetValue(), c.base) << c.expression.substr(0, 40);
        EXPECT_EQ(d->range_slider->GetValue(), c.range) << c.expression.substr(0, 40);
    }
}

TEST_F(ExpressionEditor, MovingASliderWritesTheLinearFormAndAppliesItAtOnce)
{
    auto d = open();
    ASSERT_TRUE(d->typing_check->GetValue()) << "live updates are on by default";
    // The default expression is not linear, so the range slider already stands at 500 and supplies
    // the second number.
    slide(d->base_slider, 500);
    EXPECT_EQ(d->get_expression(), "0.500 + 0.500*x");
    EXPECT_EQ(route->get_expression(), "0.500 + 0.500*x");
    EXPECT_EQ(status(*d), "Syntax Ok.");
    slide(d->range_slider, 250);
    EXPECT_EQ(route->get_expression(), "0.500 + 0.250*x");
    source.set_value(1.0f);
    route->evaluate();
    // 0.5 + 0.25 * 1 = 0.75.
    EXPECT_FLOAT_EQ(target.get_value(), 0.75f);
}

TEST_F(ExpressionEditor, WithTheOptionOffNothingReachesTheRoute)
{
    auto d = open();
    d->typing_check->SetValue(false);
    wxCommandEvent clicked(wxEVT_CHECKBOX, d->typing_check->GetId());
    clicked.SetEventObject(d->typing_check);
    d->typing_check->GetEventHandler()->ProcessEvent(clicked);
    {
        // The fallback is true, so false can only come from a stored value.
        qel_configref config;
        EXPECT_FALSE(config->get_bool("/routeediting/", "updatewhiletyping", true)) << "stored at the click";
    }
    type(*d, "1.0 - x");
    EXPECT_EQ(route->get_expression(), "1.0 * x");
    EXPECT_EQ(status(*d), "Syntax OK") << "not even checked";
    slide(d->base_slider, 100);
    EXPECT_EQ(route->get_expression(), "1.0 * x");
}

TEST_F(ExpressionEditor, ABadTextShowsTheParsersMessageAndTheRouteKeepsWorking)
{
    route->set_expression("1.0 - x");
    auto d = open();
    type(*d, "x +");
    // The two spellings differ: "Ok." follows a passed check, "OK" stands while none has run. A
    // bad text must show neither.
    EXPECT_NE(status(*d), "Syntax Ok.");
    EXPECT_NE(status(*d), "Syntax OK");
    EXPECT_FALSE(status(*d).empty());
    EXPECT_EQ(route->get_expression(), "1.0 - x");
    EXPECT_TRUE(messages.empty()) << "no reset box for a text being typed";
    source.set_value(0.25f);
    route->evaluate();
    EXPECT_FLOAT_EQ(target.get_value(), 0.75f) << "the route's own parser still holds its expression";
    type(*d, "x * 0.5 // half");
    EXPECT_EQ(status(*d), "Syntax Ok.");
    EXPECT_EQ(route->get_expression(), "x * 0.5 // half") << "the comment goes to the route too";
}

TEST_F(ExpressionEditor, CancelGivesTheRouteItsExpressionBack)
{
    route->set_expression("1.0 - x");
    auto d = open();
    type(*d, "0.5 * x");
    // Without this the Cancel check would also pass if the edit had never reached the route.
    ASSERT_EQ(route->get_expression(), "0.5 * x");
    press(*d, wxID_CANCEL);
    EXPECT_EQ(route->get_expression(), "1.0 - x");
}

TEST_F(ExpressionEditor, FavouritesGrowByTheTextAtEachUse)
{
    // The run of spaces belongs to the stored text and is compared exactly.
    const std::string simplest = "1.0 * x                         // the simplest - just pass";
    const std::string negative = "1.0 - x                         // the negative";
    {
        auto d = open();
        ASSERT_EQ(d->expression_box->GetCount(), 2u);
        type(*d, "0.3 * x");
        press(*d, qel_routedialog::id_favourites);
        EXPECT_EQ(d->GetReturnCode(), wxID_OK);
    }
    EXPECT_EQ(stored_favourites(), (std::vector<std::string>{simplest, negative, "0.3 * x"}));
    {
        // Each dialog is closed before the next opens, so the longer list can only come from the
        // configuration.
        auto d = open();
        ASSERT_EQ(d->expression_box->GetCount(), 3u);
        type(*d, "0.3 * x");
        press(*d, qel_routedialog::id_favourites);
    }
    // The same text used twice is stored twice; duplicates are not merged.
    EXPECT_EQ(stored_favourites(), (std::vector<std::string>{simplest, negative, "0.3 * x", "0.3 * x"}));
    auto d = open();
    EXPECT_EQ(d->expression_box->GetCount(), 4u);
    EXPECT_EQ(d->expression_box->GetString(3).utf8_string(), "0.3 * x");
}

// The scan finds what the regular expression the dialog once used finds,
// on hand-picked texts and on many short random ones over the characters
// that matter.
TEST(LinearExpression, FindsWhatTheRegularExpressionFinds)
{
    // The extended grammar takes the leftmost match and then the longest. In "1.2.3+4*x" no match
    // can start before the 2, so the base is "2.3"; "5.+3*x" has none, as a number must end in a
    // digit.
    const std::regex linear("([-+]?[0-9]*\\.?[0-9]+) *[-+] *([-+]?[0-9]*\\.?[0-9]+) *\\*x", std::regex::extended);
    const auto expect_same = [&](const std::string& text) {
        std::smatch match;
        const bool want = std::regex_search(text, match, linear);
        std::string base, range;
        const bool got = qel_find_linear_expression(text, base, range);
        // A failed assertion leaves only this lambda, so the remaining texts are still tried.
        ASSERT_EQ(got, want) << '"' << text << '"';
        if (want) {
            EXPECT_EQ(base, match[1].str()) << '"' << text << '"';
            EXPECT_EQ(range, match[2].str()) << '"' << text << '"';
        }
    };
    const char* const texts[] = {
        "0.25 + 0.75*x", "0.2 - 0.5*x", "-1+-2*x", "+.5 - -.25 *x", "sin(x)", "1.0 * x", "1.0 - x",
        "a12+3*x", "1.2.3+4*x", "1..5-2*x", "5.+3*x", "1 + 2 *x", "1 ++2*x", "1+ + 2*x", "1+2.3.4*x",
        "x*2 + 0.1 + 0.9*x", "0.5+0.5*y + 0.1-0.2*x", "1+2*", "1+2*X", "", "+-1+2*x", "3 - 4*x // 12",
        "max(0, 0.3 + 0.4*x)", "1+2*x+3*x",
    };
    for (const char* t : texts)
        expect_same(t);
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(20261213);
    // Repeated characters are drawn more often: a plus sign twice in 21, a space once.
    const std::string alphabet = "0123456789..++-- **xx";
    for (int n = 0; n < 20000; ++n) {
        // Lengths run from 0 to 13, so the empty text is covered; the shortest match, such as
        // "1+2*x", needs five.
        std::string text(random() % 14, ' ');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        expect_same(text);
    }
}
