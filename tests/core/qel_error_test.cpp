#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_globals.h"
#include "core/qel_remote_log.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <string>
#include <thread>
#include <vector>

namespace {
// Keeps what reaches the toolkit's error log.
class capture_log : public wxLog {
public:
    std::vector<std::string> errors;
    std::vector<std::string> messages;  // every other level

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        (level == wxLOG_Error ? errors : messages).push_back(msg.utf8_string());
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

TEST_F(ErrorReportTest, StopsAfterElevenReportsButKeepsCounting)
{
    for (int i = 1; i <= 13; ++i)
        qel_report_error("error " + std::to_string(i));
    ASSERT_EQ(log_.errors.size(), 11u);
    EXPECT_EQ(log_.errors[9], "error 10");
    EXPECT_EQ(log_.errors[10], "error 11  / reported 10 errors, stop reporting now");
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
