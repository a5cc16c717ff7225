/*
 * Runs steps through a wrapper that turns an exception into a log line and a false result, so that
 * a failing step cannot stop the ones after it.
 */
#include "support/qel_test_log.h"
#include "core/qel_guarded.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {
using capture_log = qel_capture_log;
}

TEST(GuardedSteps, AFailingStepIsLoggedAndTheNextStillRuns)
{
    capture_log log;
    wxLog* previous = wxLog::SetActiveTarget(&log);
    std::vector<int> ran;
    bool ok1 = qel_run_guarded("step 1", [&] { ran.push_back(1); });
    bool ok2 = qel_run_guarded("step 2", [&] { throw std::runtime_error("cache thread stuck"); });
    // A thrown int carries no message, so the log line ends after "failed".
    bool ok3 = qel_run_guarded("step 3", [&] { throw 42; });
    bool ok4 = qel_run_guarded("step 4", [&] { ran.push_back(4); });
    // Restored before the checks because the capturing log is a local of this test.
    wxLog::SetActiveTarget(previous);

    EXPECT_TRUE(ok1);
    EXPECT_FALSE(ok2);
    EXPECT_FALSE(ok3);
    EXPECT_TRUE(ok4);
    EXPECT_EQ(ran, (std::vector<int>{1, 4}));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"step 2 failed: cache thread stuck", "step 3 failed"}));
}
