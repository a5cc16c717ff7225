// The limiter of reports caused by other machines: one report per key per
// interval, a bounded number of reports per interval over all keys (said
// once when reached), and keys cut to a bounded length.
#include "control/qel_log_limiter.h"
#include "support/qel_test_log.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::chrono_literals;

TEST(LogLimiter, OneReportPerKeyPerIntervalAndABoundedNumberInAll)
{
    qel_log_limiter limiter(10s);
    const auto t0 = qel_log_limiter::clock::time_point{} + 1h;
    EXPECT_TRUE(limiter.allow("a", t0));
    EXPECT_FALSE(limiter.allow("a", t0 + 9s));
    EXPECT_TRUE(limiter.allow("b", t0 + 9s)) << "keys are apart";
    EXPECT_TRUE(limiter.allow("a", t0 + 10s)) << "the interval is over";
    EXPECT_FALSE(limiter.allow("b", t0 + 10s));

    // A sender that makes up a new key for every packet gets a bounded
    // number of reports per interval; the next interval takes new ones.
    qel_log_limiter made_up(10s);
    size_t allowed = 0;
    for (size_t i = 0; i < 10 * qel_log_limiter::reports_per_interval; ++i)
        allowed += made_up.allow("key " + std::to_string(i), t0 + std::chrono::milliseconds(i));
    EXPECT_EQ(allowed, qel_log_limiter::reports_per_interval);
    EXPECT_TRUE(made_up.allow("later", t0 + 10s));
    EXPECT_FALSE(made_up.allow("key 99", t0 + 10s)) << "still within its own interval";

    // Long keys are told apart by their beginning only, so a sender's long
    // made-up addresses cannot make the table large.
    qel_log_limiter cut(10s);
    const std::string head(qel_log_limiter::key_bytes, 'x');
    EXPECT_TRUE(cut.allow(head + "1", t0));
    EXPECT_FALSE(cut.allow(head + "2", t0));
    EXPECT_TRUE(cut.allow(head.substr(1) + "2", t0));
}

TEST(LogLimiter, ReportsHeldBackAreSaidOnce)
{
    qel_report_capture capture;
    qel_log_limiter limiter(10s);
    const size_t n = qel_log_limiter::reports_per_interval;
    for (size_t i = 0; i < 3 * n; ++i)
        limiter.log("could not resolve /x/" + std::to_string(i), "could not resolve /x/" + std::to_string(i));
    ASSERT_EQ(capture.lines().size(), n + 1);
    EXPECT_EQ(capture.lines()[0], "could not resolve /x/0");
    EXPECT_EQ(capture.lines()[n - 1], "could not resolve /x/" + std::to_string(n - 1));
    EXPECT_NE(capture.lines()[n].find("held back"), std::string::npos) << capture.lines()[n];
}
