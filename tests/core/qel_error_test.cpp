#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_globals.h"
#include "core/qel_logtarget.h"
#include "core/qel_logwindow.h"
#include "core/qel_remote_log.h"
#include "core/qel_report_gathering.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/textctrl.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {
// Keeps what reaches the toolkit's error log.
class capture_log : public wxLog {
public:
    std::vector<std::string> errors;     // error lines that open a box
    std::vector<std::string> log_only;   // error lines for the log alone
    std::vector<std::string> messages;  // every other level

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override
    {
        if (level != wxLOG_Error)
            messages.push_back(msg.utf8_string());
        else
            (qel_is_log_only(info) ? log_only : errors).push_back(msg.utf8_string());
    }
};

// A fresh working folder with its own configuration, counters reset as at
// start-up, and the error log captured.
class ErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = wxLog::SetActiveTarget(&log_);
        qel_reset_error_counters();
    }
    void TearDown() override
    {
        wxLog::SetActiveTarget(previous_);
        while (qel_configstore::use_count() > 0)
            qel_configstore::release();
        qel_modal_open = false;
    }

    int counter(const char* key)
    {
        qel_configref config;
        return config->get_int("/stability/", key, -1);
    }
    std::string last_error()
    {
        qel_configref config;
        return config->get_string("/stability/", "lasterror", "?");
    }

    qel_temp_dir dir_;
    qel_chdir_scope cwd_{dir_.path()};
    capture_log log_;
    wxLog* previous_ = nullptr;
};
}

TEST_F(ErrorReportTest, OneTextShowsFiveTimesInARowThenFallsSilent)
{
    for (int i = 0; i < 6; ++i)
        qel_report_error("cannot load skin texture");
    const std::string text = "cannot load skin texture";
    EXPECT_EQ(log_.errors, (std::vector<std::string>{text, text, text, text,
                                                     text + " (last message repeated more than 4 times)"}));
    EXPECT_EQ(counter("lasterrcount"), 5);
    EXPECT_EQ(counter("allerrcount"), 6);

    // Another text starts a new run; the old one is shown again after it.
    qel_report_error("other");
    qel_report_error("cannot load skin texture");
    ASSERT_EQ(log_.errors.size(), 7u);
    EXPECT_EQ(log_.errors[5], "other");
    EXPECT_EQ(log_.errors[6], text);
    EXPECT_EQ(counter("lasterrcount"), 0);
}

// The boxes stop after eleven reports; the later ones still reach the log.
TEST_F(ErrorReportTest, StopsAfterElevenReportsButKeepsCounting)
{
    for (int i = 1; i <= 13; ++i)
        qel_report_error("error " + std::to_string(i));
    ASSERT_EQ(log_.errors.size(), 11u);
    EXPECT_EQ(log_.errors[9], "error 10");
    EXPECT_EQ(log_.errors[10], "error 11  / reported 10 errors, stop reporting now");
    EXPECT_EQ(log_.log_only, (std::vector<std::string>{"error 12", "error 13"}));
    EXPECT_EQ(counter("allerrcount"), 13);
    EXPECT_EQ(last_error(), "error 13");
}

TEST_F(ErrorReportTest, SuppressedRepeatsCountTowardsTheTotal)
{
    for (int i = 0; i < 7; ++i)  // five shown, two silent
        qel_report_error("same");
    for (int i = 1; i <= 5; ++i)
        qel_report_error("new " + std::to_string(i));
    ASSERT_EQ(log_.errors.size(), 9u);
    EXPECT_EQ(log_.errors[7], "new 3");
    EXPECT_EQ(log_.errors[8], "new 4  / reported 10 errors, stop reporting now");
    EXPECT_EQ(log_.log_only, std::vector<std::string>{"new 5"});
}

TEST_F(ErrorReportTest, SilentAtLogLevelZeroAndInKioskModeWithoutCounting)
{
    struct gate { const char* path; const char* key; };
    for (const gate g : {gate{"/stability/", "loglevel"}, gate{"/windows/misc/", "kiosk_mode"}}) {
        qel_reset_error_counters();
        {
            qel_configref config;
            config->set_int("/stability/", "loglevel", 1);
            config->set_int("/windows/misc/", "kiosk_mode", 0);
            config->set_int(g.path, g.key, std::string(g.key) == "loglevel" ? 0 : 1);
        }
        qel_report_error("hidden");
        EXPECT_TRUE(log_.errors.empty()) << g.key;
        EXPECT_EQ(counter("allerrcount"), 0) << g.key;
        EXPECT_EQ(last_error(), "noerror") << g.key;
    }
}

TEST_F(ErrorReportTest, AbsentTextIsReportedAsEmpty)
{
    qel_report_error(static_cast<const char*>(nullptr));
    EXPECT_EQ(log_.errors, std::vector<std::string>{""});
    EXPECT_EQ(counter("allerrcount"), 1);
}

TEST_F(ErrorReportTest, LeavesAModalFlagItDidNotSetAlone)
{
    qel_modal_open = true;
    qel_report_error("during a dialog");
    EXPECT_TRUE(qel_modal_open);
    qel_modal_open = false;
    qel_report_error("no dialog");
    EXPECT_FALSE(qel_modal_open);
}

TEST_F(ErrorReportTest, WorkerThreadReportIsShownByTheMainThread)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no display for the toolkit";
    qel_modal_open = true;  // a dialog on the main thread holds the flag
    std::thread worker([] { qel_report_error("decoder failed"); });
    worker.join();
    EXPECT_TRUE(qel_modal_open);
    EXPECT_TRUE(log_.errors.empty());
    EXPECT_EQ(counter("allerrcount"), 1);
    wxLog::FlushActive();
    EXPECT_EQ(log_.errors, std::vector<std::string>{"decoder failed"});
}

// What another machine started reports to the remote log, one line per
// scope kind and interval, and uses up none of the run's reports; nested
// scopes name the innermost kind; a worker thread's report during a scope
// on the main thread, and every report after the scope, count as before.
TEST_F(ErrorReportTest, ReportsInsideARemoteCauseGoToTheRemoteLogWithoutCounting)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no display for the toolkit";  // a worker thread logs
    qel_remote_log::instance().forget();
    {
        const qel_remote_cause show("OSC load_showfile");
        for (int i = 0; i < 12; ++i)
            qel_report_error("Could not load file, please restart");
        {
            const qel_remote_cause keystone("OSC load_keystonefile");
            qel_report_error("not a keystone file: k");
        }
        // The scope is its thread's only.
        std::thread worker([] { qel_report_error("decoder failed"); });
        worker.join();
        EXPECT_STREQ(qel_remote_cause::current(), "OSC load_showfile");
    }
    EXPECT_EQ(qel_remote_cause::current(), nullptr);
    EXPECT_EQ(log_.messages, (std::vector<std::string>{"OSC load_showfile: Could not load file, please restart",
                                                       "OSC load_keystonefile: not a keystone file: k"}));
    EXPECT_EQ(counter("allerrcount"), 1);
    EXPECT_EQ(last_error(), "decoder failed");
    qel_report_error("cannot load skin texture");
    EXPECT_EQ(counter("allerrcount"), 2);
    EXPECT_EQ(last_error(), "cannot load skin texture");
    qel_remote_log::instance().forget();
}

// One remote command is one turn of its kind: once its first report is let
// out, every other text it reports follows, each once and up to a bound
// (a show names each refused member); the next command of the kind within
// the interval writes nothing, so a flood of commands stays one command's
// lines an interval.
TEST_F(ErrorReportTest, ARemoteCommandsReportsAllGoOutAndTheNextCommandWaitsForTheInterval)
{
    qel_remote_log::instance().forget();
    const std::vector<std::string> members = {"Could not load set a.qes: too deep",
                                              "Could not load preload b.qelpreload: too deep",
                                              "not a keystone file: c.qelkeystone2 (too deep)"};
    std::vector<std::string> expected;
    {
        const qel_remote_cause show("OSC load_showfile");
        for (const std::string& text : members) {
            qel_report_error(text);
            qel_report_error(text);
            expected.push_back("OSC load_showfile: " + text);
        }
    }
    EXPECT_EQ(log_.messages, expected);
    {
        const qel_remote_cause again("OSC load_showfile");
        qel_report_error("Could not load set d.qes: too deep");
    }
    EXPECT_EQ(log_.messages, expected) << "the same kind within its interval";
    qel_remote_log::instance().forget();
    log_.messages.clear();
    {
        const qel_remote_cause flood("OSC load_showfile");
        for (size_t i = 0; i < qel_remote_cause::max_lines * 3; ++i)
            qel_report_error("refused member " + std::to_string(i));
    }
    EXPECT_EQ(log_.messages.size(), qel_remote_cause::max_lines);
    EXPECT_EQ(counter("allerrcount"), 0);
    qel_remote_log::instance().forget();
}

namespace {
// The program's own log target, writing into a file of the test's, as the
// active target for as long as it lives.
class file_target {
public:
    explicit file_target(const std::string& path) : file_(std::fopen(path.c_str(), "w")), target_(file_) {}
    ~file_target()
    {
        if (file_)
            std::fclose(file_);
    }
    qel_logtarget& target() { return target_; }
    // What was written so far.
    std::string written()
    {
        std::fflush(file_);
        return qel_read_text_file(path_of(file_));
    }

private:
    static std::string path_of(FILE* f) { return "/proc/self/fd/" + std::to_string(::fileno(f)); }
    FILE* file_;
    qel_logtarget target_;
};

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// A write that fails as the toolkit reports it: one line per attempt, with
// the system's reason.
void toolkit_write_failure()
{
    errno = ENOSPC;
    wxLogSysError("can't write to file descriptor %d", 12);
}
}

// One failed operation is one report: its own reports, its inner
// operations' and the toolkit's error lines on its thread (one per failed
// write) become one report, each text once, that counts once and opens one
// box. A text the operation takes for a box of its own is not reported.
TEST_F(ErrorReportTest, AFailedOperationIsOneReportWithTheToolkitsLinesFoldedIn)
{
    file_target log((dir_.path() / "log.txt").string());
    wxLog* previous = wxLog::SetActiveTarget(&log.target());
    {
        qel_report_gathering save;
        for (int i = 0; i < 11; ++i)
            toolkit_write_failure();
        qel_report_error("Cannot save set s.qes: No space left on device");
        {
            qel_report_gathering member;
            qel_report_error("cannot save keystone2 bitmask");
        }
        EXPECT_EQ(counter("allerrcount"), 0) << "nothing is reported while the operation runs";
    }
    {
        qel_report_gathering asked;
        toolkit_write_failure();
        EXPECT_EQ(asked.take(), "can't write to file descriptor 12 (error 28: No space left on device)");
    }
    wxLog::SetActiveTarget(previous);

    EXPECT_EQ(counter("allerrcount"), 1);
    const std::string one = "can't write to file descriptor 12 (error 28: No space left on device); "
                            "Cannot save set s.qes: No space left on device; cannot save keystone2 bitmask";
    EXPECT_EQ(last_error(), one);
    ASSERT_EQ(log.target().waiting_errors().size(), 1u);
    EXPECT_EQ(log.target().waiting_errors()[0], one);
    EXPECT_EQ(occurrences(log.written(), "can't write to file descriptor"), 1u) << log.written();
}

// A box names each failure once: one missing movie met by a bank place and
// by each layer that plays it is one line, one report of the run's, one
// line in the log, whether the log window stands before the program's
// target or not; once the box has taken its lines, the text is reported
// again.
TEST_F(ErrorReportTest, ABoxNamesEachTextOnce)
{
    const std::string red = "not opening /show/red.mp4 / file does not exist";
    const std::string blue = "not opening /show/blue.mp4 / file does not exist";
    for (const bool through_window : {false, true}) {
        SCOPED_TRACE(through_window ? "through the log window" : "the program's target alone");
        if (through_window && !qel_test_toolkit_ready())
            GTEST_SKIP() << "no display for the toolkit";
        wxLog::FlushActive();  // lines other tests' workers left waiting
        qel_reset_error_counters();
        file_target log((dir_.path() / "log.txt").string());
        wxLog* previous = wxLog::SetActiveTarget(&log.target());
        qel_logwindow* window = through_window ? new qel_logwindow(nullptr, "QEL Log Window") : nullptr;

        for (const std::string& text : {red, red, blue, red, red})
            qel_report_error(text);
        const wxArrayString& boxed = log.target().waiting_errors();
        ASSERT_EQ(boxed.size(), 2u);
        EXPECT_EQ(boxed[0], red);
        EXPECT_EQ(boxed[1], blue);
        EXPECT_EQ(counter("allerrcount"), 2);
        EXPECT_EQ(occurrences(log.written(), red), 1u) << log.written();

        // The box takes its lines (as shutting down does, without a screen).
        qel_shutting_down = true;
        log.target().Flush();
        qel_shutting_down = false;
        qel_report_error(red);
        ASSERT_EQ(boxed.size(), 1u);
        EXPECT_EQ(boxed[0], red);
        EXPECT_EQ(counter("allerrcount"), 3);
        delete window;
        wxLog::SetActiveTarget(previous);
    }
}

// The run's boxes stay limited to eleven, but every report after them still
// reaches the log window and the log; one failed save (a report and the
// toolkit's eleven write errors) spends one report of the ten, and another
// thread's report during it is its own.
TEST_F(ErrorReportTest, ReportsPastTheBoxLimitStillReachTheLogWindowAndTheLog)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no display for the toolkit";
    wxLog::FlushActive();  // lines other tests' workers left waiting
    file_target log((dir_.path() / "log.txt").string());
    wxLog* previous = wxLog::SetActiveTarget(&log.target());
    auto* window = new qel_logwindow(nullptr, "QEL Log Window");

    for (int i = 1; i <= 8; ++i)
        qel_report_error("report " + std::to_string(i));
    {
        qel_report_gathering save;
        for (int i = 0; i < 11; ++i)
            toolkit_write_failure();
        qel_report_error("Could not save show s.qel: No space left on device");
        std::thread worker([] { qel_report_error("decoder failed"); });
        worker.join();
    }
    for (int i = 11; i <= 14; ++i)
        qel_report_error("report " + std::to_string(i));
    wxLog::FlushActive();  // the worker's line reaches the window's queue
    window->flush_pending();

    EXPECT_EQ(counter("allerrcount"), 14);
    const wxArrayString& boxed = log.target().waiting_errors();
    ASSERT_EQ(boxed.size(), 11u);
    EXPECT_EQ(boxed[8].utf8_string().rfind("can't write to file descriptor", 0), 0u) << boxed[8];
    EXPECT_EQ(boxed[9], "report 11  / reported 10 errors, stop reporting now");
    EXPECT_EQ(boxed[10], "decoder failed");  // queued until the frame's flush

    wxString shown;
    for (wxWindow* child : window->GetFrame()->GetChildren())
        if (auto* text = dynamic_cast<wxTextCtrl*>(child))
            shown = text->GetValue();
    for (const char* later : {"report 12", "report 13", "report 14"}) {
        EXPECT_NE(shown.utf8_string().find(later), std::string::npos) << later << " not in the window:\n" << shown;
        EXPECT_NE(log.written().find(later), std::string::npos) << later << " not in the log:\n" << log.written();
    }
    EXPECT_EQ(occurrences(log.written(), "can't write to file descriptor"), 1u) << log.written();
    delete window;
    wxLog::SetActiveTarget(previous);
}

// The log names each error line's level once: a report worded with the
// level's word already ("Error: Cannot open this media type: ..."), in any
// case, is written without the toolkit's second one, in the log and in the
// log window, and its box keeps the text as reported; any other line gets
// the word in front.
TEST_F(ErrorReportTest, EachLineNamesItsLevelOnceInTheLogAndTheLogWindow)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no display for the toolkit";
    wxLog::FlushActive();  // lines other tests' workers left waiting
    file_target log((dir_.path() / "log.txt").string());
    wxLog* previous = wxLog::SetActiveTarget(&log.target());
    auto* window = new qel_logwindow(nullptr, "QEL Log Window");

    struct line_case {
        std::function<void()> log;
        const char* written;  // as the log and the window show it
    };
    const line_case cases[] = {
        {[] { qel_report_error("Error: Cannot open this media type: /show/pictures"); },
         "Error: Cannot open this media type: /show/pictures"},
        {[] { qel_report_error("ERROR: in capitals"); }, "ERROR: in capitals"},
        {[] { qel_log_error("error: for the log alone"); }, "error: for the log alone"},
        {[] { qel_report_error("Could not load set s.qes: no such file"); },
         "Error: Could not load set s.qes: no such file"},
        {[] { qel_report_error("Errors found: 3"); }, "Error: Errors found: 3"},
        {[] { wxLogWarning("Warning: a warned warning"); }, "Warning: a warned warning"},
        {[] { wxLogWarning("GL task queue full"); }, "Warning: GL task queue full"},
    };
    for (const line_case& c : cases)
        c.log();

    wxString shown;
    for (wxWindow* child : window->GetFrame()->GetChildren())
        if (auto* text = dynamic_cast<wxTextCtrl*>(child))
            shown = text->GetValue();
    for (const std::string& where : {std::string("log"), std::string("window")}) {
        const std::string text = where == "log" ? log.written() : shown.utf8_string();
        for (const line_case& c : cases) {
            EXPECT_EQ(occurrences(text, c.written), 1u) << c.written << " in the " << where << ":\n" << text;
        }
        for (const char* twice : {"Error: Error:", "Error: ERROR:", "Error: error:", "Warning: Warning:"})
            EXPECT_EQ(occurrences(text, twice), 0u) << twice << " in the " << where << ":\n" << text;
    }
    // The box shows the report as it was made.
    const wxArrayString& boxed = log.target().waiting_errors();
    ASSERT_GE(boxed.size(), 1u);
    EXPECT_EQ(boxed[0], "Error: Cannot open this media type: /show/pictures");
    delete window;
    wxLog::SetActiveTarget(previous);
}
