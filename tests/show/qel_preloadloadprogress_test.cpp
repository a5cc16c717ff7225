// "Load Progress": the lines fitted to 40 characters, the gauges truncated,
// the progress reports it takes over while it exists (and gives back), the
// delay before it shows, and reports without it that neither act nor wait.
#include "show/qel_preloadloadprogress.h"

#include "core/qel_configstore.h"
#include "core/qel_helpers.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace {

TEST(LoadProgressText, IsFittedToFortyCharacters)
{
    const std::string forty_five = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHI";
    struct row {
        std::string in, out;
    };
    const row rows[] = {
        {"ten chars.", "ten chars." + std::string(30, ' ')},
        {forty_five, forty_five.substr(5)},
        {forty_five.substr(5), forty_five.substr(5)},
        {"", std::string(40, ' ')},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.in);
        const wxString fitted = qel_preloadloadprogress::fit_text(wxString::FromUTF8(r.in));
        EXPECT_EQ(fitted.utf8_string(), r.out);
    }
    // Characters, not bytes: the last 40 of 42 keep the umlaut whole.
    const wxString umlauts = qel_preloadloadprogress::fit_text(wxString::FromUTF8(std::string(41, 'x') + "\xc3\xa4"));
    EXPECT_EQ(umlauts.utf8_string(), std::string(39, 'x') + "\xc3\xa4");
}

TEST(LoadProgressGauge, IsTheFractionOfAHundredTruncated)
{
    const std::pair<double, int> rows[] = {{0.999, 99}, {1.0, 100}, {0.0, 0},  {0.5, 50},
                                           {0.019, 1},  {-0.5, 0},  {7.0, 100}, {std::nan(""), 0}};
    for (const auto& [fraction, value] : rows)
        EXPECT_EQ(qel_preloadloadprogress::gauge_value(fraction), value) << fraction;
}

// A sink that records what reaches it, standing for the one there before.
struct recorder : qel_progress_sink {
    std::vector<std::string> seen;
    void set_text1(const std::string& t) override { seen.push_back("text1 " + t); }
    void set_gauge1(float) override { seen.push_back("gauge1"); }
};

class LoadProgress : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
        cwd = std::make_unique<qel_chdir_scope>(dir.path());
        config = std::make_unique<qel_configref>();
        old_pause = qel_preloadloadprogress::pause();
        qel_preloadloadprogress::pause() = [this](int ms) { pauses.push_back(ms); };
        before = qel_set_progress_sink(&outer);
    }
    void TearDown() override
    {
        if (IsSkipped())
            return;
        qel_set_progress_sink(before);
        qel_preloadloadprogress::pause() = old_pause;
        config.reset();
        cwd.reset();
    }
    void set_delay(int ms) { (*config)->set_int("/performance/", "millis_before_progress_dialog_showing_up", ms); }

    qel_temp_dir dir;
    std::unique_ptr<qel_chdir_scope> cwd;
    std::unique_ptr<qel_configref> config;
    std::function<void(int)> old_pause;
    std::vector<int> pauses;
    recorder outer;
    qel_progress_sink* before = nullptr;
};

// While it exists every progress report lands in it, the first gauge report
// on the lower gauge; each report waits 50 ms once. Afterwards the reports
// go where they went before, and its own calls do nothing and never wait.
TEST_F(LoadProgress, TakesTheProgressReportsWhileItExistsAndGivesThemBack)
{
    {
        qel_preloadloadprogress d(nullptr, wxID_ANY, "ZEMBA");
        EXPECT_EQ(d.GetTitle(), "Load Progress");
        EXPECT_EQ(qel_preloadloadprogress::current(), &d);
        EXPECT_EQ(d.text1->GetLabel().length(), 50u);
        qel_progress_set_text1("first line");
        qel_progress_set_text2("second line");
        qel_progress_set_gauge1(0.999f);
        qel_progress_set_gauge2(0.25f);
        EXPECT_EQ(d.text1->GetLabel().utf8_string(), "first line" + std::string(30, ' '));
        EXPECT_EQ(d.text2->GetLabel().utf8_string(), "second line" + std::string(29, ' '));
        EXPECT_EQ(d.gauge2->GetValue(), 99);
        EXPECT_EQ(d.gauge1->GetValue(), 25);
        EXPECT_EQ(pauses, (std::vector<int>{50, 50, 50, 50}));
        // A worker thread's report is dropped: it must not touch a window.
        std::thread([] {
            qel_progress_set_text1("from a worker");
            qel_progress_set_gauge2(1.0f);
        }).join();
        EXPECT_EQ(d.text1->GetLabel().utf8_string(), "first line" + std::string(30, ' '));
        EXPECT_EQ(d.gauge1->GetValue(), 25);
        EXPECT_EQ(pauses.size(), 4u);
        // Text with "&" shows as it is.
        qel_progress_set_text1("Rock & Roll");
        EXPECT_EQ(d.text1->GetLabelText().utf8_string(), "Rock & Roll" + std::string(29, ' '));
        EXPECT_TRUE(outer.seen.empty());
    }
    EXPECT_EQ(qel_preloadloadprogress::current(), nullptr);
    pauses.clear();
    qel_preloadloadprogress::set_text("nobody");
    qel_preloadloadprogress::set_progress(0.5);
    qel_preloadloadprogress::set_progress2(0.5);
    qel_preloadloadprogress::set_text2("nobody");
    qel_preloadloadprogress::show_if_due();
    EXPECT_TRUE(pauses.empty());
    qel_progress_set_text1("back");
    qel_progress_set_gauge1(0.5f);
    EXPECT_EQ(outer.seen, (std::vector<std::string>{"text1 back", "gauge1"}));
}

// Hidden until the configured delay has passed (strictly) at a report: the
// stopwatch is set instead of waited on.
TEST_F(LoadProgress, ShowsAtTheFirstReportAfterItsDelay)
{
    struct row {
        int delay;
        long elapsed;  // the stopwatch at the report
        bool shown;
    };
    const row rows[] = {{0, 1, true}, {2000, 0, false}, {2000, 2001, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.delay) + " after " + std::to_string(r.elapsed));
        set_delay(r.delay);
        qel_preloadloadprogress d(nullptr, wxID_ANY, "ZEMBA");
        EXPECT_FALSE(d.IsShown());
        d.stopwatch.Start(r.elapsed);
        qel_progress_set_gauge2(0.5f);
        EXPECT_EQ(d.IsShown(), r.shown);
        // Once shown it stays shown.
        if (r.shown) {
            d.stopwatch.Start(0);
            qel_progress_set_text1("again");
            EXPECT_TRUE(d.IsShown());
        }
    }
    // Missing, the delay is written with its default 0.
    (*config)->remove_element("/performance/");
    {
        qel_preloadloadprogress d(nullptr, wxID_ANY, "ZEMBA");
        d.stopwatch.Start(1);
        qel_preloadloadprogress::show_if_due();
        EXPECT_TRUE(d.IsShown());
    }
    EXPECT_EQ((*config)->get_int("/performance/", "millis_before_progress_dialog_showing_up", -1), 0);
}

}
