// The limiter of reports caused by other machines: one report per key per
// interval, a bounded number of keys (cut to a bounded length), and keys
// forgotten once their interval is over.
#include "control/qel_log_limiter.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::chrono_literals;

TEST(LogLimiter, OneReportPerKeyPerIntervalWithBoundedKeys)
{
    qel_log_limiter limiter(10s);
    const auto t0 = qel_log_limiter::clock::time_point{} + 1h;
    EXPECT_TRUE(limiter.allow("a", t0));
    EXPECT_FALSE(limiter.allow("a", t0 + 9s));
    EXPECT_TRUE(limiter.allow("b", t0 + 9s)) << "keys are apart";
    EXPECT_TRUE(limiter.allow("a", t0 + 10s)) << "the interval is over";
    EXPECT_FALSE(limiter.allow("b", t0 + 10s));

    // Filled with fresh keys, it stays quiet for new ones until the oldest
    // interval ends; then it takes new keys again, one per key forgotten.
    qel_log_limiter full(10s);
    for (size_t i = 0; i < qel_log_limiter::key_limit; ++i)
        ASSERT_TRUE(full.allow("key " + std::to_string(i), t0 + std::chrono::milliseconds(i)));
    EXPECT_FALSE(full.allow("new", t0 + 5s));
    EXPECT_FALSE(full.allow("key 7", t0 + 5s));
    EXPECT_TRUE(full.allow("new", t0 + 10s)) << "key 0 is forgotten";
    EXPECT_FALSE(full.allow("newer", t0 + 10s)) << "only key 0 was over";
    EXPECT_TRUE(full.allow("newer", t0 + 10s + 1ms));
    EXPECT_TRUE(full.allow("key 7", t0 + 10s + 7ms));

    // Long keys are told apart by their beginning only, so a sender's long
    // made-up addresses cannot make the table large.
    qel_log_limiter cut(10s);
    const std::string head(qel_log_limiter::key_bytes, 'x');
    EXPECT_TRUE(cut.allow(head + "1", t0));
    EXPECT_FALSE(cut.allow(head + "2", t0));
    EXPECT_TRUE(cut.allow(head.substr(1) + "2", t0));
}
