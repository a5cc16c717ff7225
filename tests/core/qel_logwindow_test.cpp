/*
 * Checks the log window as a link in a chain of log targets: it shows lines, filters remote ones
 * by level, and passes what it accepts on to the target that was active before it. The fixture
 * puts a capturing target in that place first, so the tests can read what came through. Lines from
 * the main thread pass at once; those from a worker need the toolkit's flush and then
 * flush_pending. Saving is driven by a menu event, with the file dialog and the question box
 * replaced by functions.
 */
#include "support/qel_test_log.h"
#include "core/qel_configstore.h"
#include "core/qel_logwindow.h"
#include "core/qel_messagebox.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/log.h>

#include <string>
#include <thread>
#include <vector>

namespace {
using capture_log = qel_capture_log;

class LogWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display for the toolkit";
        // Must be active before the window is made, because the window passes its lines on to the
        // target it finds.
        previous_ = wxLog::SetActiveTarget(&passed_on_);
        window_ = new qel_logwindow(nullptr, "QEL Log Window");
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when there is no window and the log target was
        // never changed.
        if (window_) {
            delete window_;  // makes passed_on_ the active target again
            wxLog::SetActiveTarget(previous_);
        }
        while (qel_configstore::use_count() > 0)
            qel_configstore::release();
    }

    qel_temp_dir dir_;
    // Declared after dir_, so it is destroyed first and the working folder is changed back before
    // the temporary one goes.
    qel_chdir_scope cwd_{dir_.path()};
    capture_log passed_on_;
    wxLog* previous_ = nullptr;
    qel_logwindow* window_ = nullptr;
};
}

TEST_F(LogWindowTest, WorkerLinesWaitForTheFrameMainThreadLinesDoNot)
{
    wxLogMessage("from the main thread");
    EXPECT_EQ(passed_on_.lines, std::vector<std::string>{"from the main thread"});

    std::thread worker([] { wxLogMessage("from a decoder"); });
    worker.join();
    // The toolkit hands the line over at idle time; it still waits for the
    // frame's flush.
    wxLog::FlushActive();
    EXPECT_EQ(passed_on_.lines.size(), 1u);
    window_->flush_pending();
    EXPECT_EQ(passed_on_.lines.back(), "from a decoder");
}

TEST_F(LogWindowTest, RemoteLinesAreFilteredByTheirLevel)
{
    {
        qel_configref config;
        config->set_int("/stability/", "loglevel", 1);
    }
    EXPECT_FALSE(window_->GetFrame()->IsShown());
    // A null written means that nothing may come through.
    struct row { const char* line; const char* written; };
    // A line passes when its level is below the setting: with 1, only level 0 does. Bad prefixes
    // are reported as errors, unless the setting is 0, as the last check shows.
    const row table[] = {
        {"loglevel1Hello", nullptr},  // needs "loglevel" 2
        {"loglevel2Hello", nullptr},
        {"loglevel7Hello", "ERROR: out-of-range loglevel 7"},
        {"loglevelXHello", "ERROR: malformed loglevel"},
        {"loglevel", "ERROR: malformed loglevel"},
        {"hello loglevel0", nullptr},  // must begin with the word
        {"loglevel0Hello", "Hello"},
    };
    for (const auto& r : table) {
        // Cleared for each row, since the comparison is with the whole list.
        passed_on_.lines.clear();
        window_->log_with_level_prefix(r.line);
        if (r.written)
            EXPECT_EQ(passed_on_.lines, std::vector<std::string>{r.written}) << r.line;
        else
            EXPECT_TRUE(passed_on_.lines.empty()) << r.line;
    }
    // Level 0 pops the window up.
    EXPECT_TRUE(window_->GetFrame()->IsShown());

    {
        qel_configref config;
        config->set_int("/stability/", "loglevel", 3);
    }
    passed_on_.lines.clear();
    window_->log_with_level_prefix("loglevel2Hello");
    EXPECT_EQ(passed_on_.lines, std::vector<std::string>{"Hello"});

    {
        qel_configref config;
        config->set_int("/stability/", "loglevel", 0);
    }
    passed_on_.lines.clear();
    window_->log_with_level_prefix("loglevel7Hello");
    EXPECT_TRUE(passed_on_.lines.empty());
}

// A show that runs for days logs without end: the window keeps the newest
// few thousand lines, whichever way they came in, and drops the oldest.
TEST_F(LogWindowTest, KeepsOnlyTheNewestLines)
{
    wxTextCtrl* text = nullptr;
    for (wxWindow* child : window_->GetFrame()->GetChildren())
        if ((text = dynamic_cast<wxTextCtrl*>(child)))
            break;
    ASSERT_NE(text, nullptr);
    // Goes 1000 lines beyond the point where trimming must have begun, so the first lines are
    // certain to be gone.
    const long total = qel_logwindow::kept_lines + qel_logwindow::trim_slack + 1000;
    for (long i = 0; i < total; ++i) {
        if (i % 3 == 2)
            window_->log_with_level_prefix("loglevel0line " + std::to_string(i));
        else
            wxLogMessage("line %ld", i);
    }
    std::thread worker([] {
        for (int i = 0; i < 900; ++i)
            wxLogMessage("worker %d", i);
    });
    worker.join();
    wxLog::FlushActive();
    window_->flush_pending();
    const int lines = text->GetNumberOfLines();
    EXPECT_GE(lines, qel_logwindow::kept_lines);
    // Trimming happens in batches, so the count may run over kept_lines by up to trim_slack. The
    // extra one allows for the empty line after the last line break.
    EXPECT_LE(lines, qel_logwindow::kept_lines + qel_logwindow::trim_slack + 1);
    const std::string all = text->GetValue().utf8_string();
    EXPECT_EQ(all.find("line 0\n"), std::string::npos) << "the oldest lines are gone";
    EXPECT_NE(all.find("line " + std::to_string(total - 1)), std::string::npos);
    EXPECT_NE(all.find("worker 899"), std::string::npos);
    EXPECT_EQ(passed_on_.lines.size(), static_cast<size_t>(total + 900)) << "every line is still passed on";
}

// The window's "Save As": a new file gets the lines; for a file that is
// there the person chooses to add the lines to it (Yes), replace it (No) or
// leave it (Cancel).
TEST_F(LogWindowTest, SaveAsWritesTheLinesAndAddsToOrReplacesAFileAsAnswered)
{
    const std::string file = (dir_.path() / "saved.log").string();
    qel_logwindow::choose_save_path = [&] { return file; };
    std::vector<std::string> questions;
    int answer = wxID_YES;
    // The function reads answer by reference, so each row below can change the reply without
    // setting a new function. The one it replaces is kept for the end.
    const qel_question_function asker = qel_set_question_function([&](const std::string& m, const std::string&, long) {
        questions.push_back(m);
        return answer;
    });
    wxLogMessage("first line");
    wxCommandEvent save(wxEVT_MENU, wxID_SAVE);
    window_->GetFrame()->ProcessWindowEvent(save);
    // The first save serves as the reference text, so the test need not know what the window puts
    // before each line.
    const std::string once = qel_read_text_file(file);
    EXPECT_TRUE(questions.empty());
    EXPECT_NE(once.find("first line\n"), std::string::npos) << once;

    struct row {
        int answer;
        std::string expected;
    };
    // The order matters, as each row starts from the file the one before left: Cancel keeps one
    // copy, Yes makes it two, and No brings it back to one. This also requires that saving adds no
    // line to the window's text.
    const row rows[] = {{wxID_CANCEL, once}, {wxID_YES, once + once}, {wxID_NO, once}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.answer);
        questions.clear();
        answer = r.answer;
        window_->GetFrame()->ProcessWindowEvent(save);
        // Stops the test on a wrong count, because the next line reads the first question.
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_NE(questions[0].find(file), std::string::npos) << questions[0];
        EXPECT_EQ(qel_read_text_file(file), r.expected);
    }
    // Both replacements live outside the fixture, so they are put back here; the functions refer
    // to locals of this test.
    qel_set_question_function(asker);
    qel_logwindow::choose_save_path = nullptr;
}
