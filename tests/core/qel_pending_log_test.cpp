#include "core/qel_pending_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::vector<std::string> flush(qel_pending_log& log)
{
    std::vector<std::string> written;
    log.flush([&](const qel_pending_log::entry& e) { written.push_back(e.text); });
    return written;
}

void push_lines(qel_pending_log& log, int first, int count)
{
    for (int i = first; i < first + count; ++i)
        log.push({3, "line " + std::to_string(i), i});
}
}

TEST(PendingLog, WritesOldestFirstAndEmptiesTheQueue)
{
    qel_pending_log log;
    push_lines(log, 0, 3);
    EXPECT_EQ(flush(log), (std::vector<std::string>{"line 0", "line 1", "line 2"}));
    EXPECT_EQ(log.size(), 0u);
    EXPECT_TRUE(flush(log).empty());
}

TEST(PendingLog, StopsAfter999LinesAndDropsLaterOnesAtOnce)
{
    qel_pending_log log;
    push_lines(log, 0, 1200);
    std::vector<std::string> written = flush(log);
    ASSERT_EQ(written.size(), 1000u);
    EXPECT_EQ(written[998], "line 998");
    EXPECT_EQ(written[999], "--- last entry, stop logging after 1000 entries");
    EXPECT_EQ(log.size(), 0u);

    // Lines keep coming from a failing worker: none is kept or written.
    push_lines(log, 2000, 50);
    EXPECT_EQ(log.size(), 0u);
    EXPECT_TRUE(flush(log).empty());
}

TEST(PendingLog, TheLimitCountsAcrossFlushes)
{
    qel_pending_log log;
    push_lines(log, 0, 600);
    EXPECT_EQ(flush(log).size(), 600u);
    push_lines(log, 600, 600);
    std::vector<std::string> written = flush(log);
    ASSERT_EQ(written.size(), 400u);
    EXPECT_EQ(written[398], "line 998");
    EXPECT_EQ(written.back(), "--- last entry, stop logging after 1000 entries");
}

TEST(PendingLog, StopLineKeepsTheLevelAndTimeOfTheEntryItReplaces)
{
    qel_pending_log log;
    for (int i = 0; i < 1000; ++i)
        log.push({i == 999 ? 1ul : 3ul, "x", i});
    qel_pending_log::entry last;
    log.flush([&](const qel_pending_log::entry& e) { last = e; });
    EXPECT_EQ(last.level, 1ul);
    EXPECT_EQ(last.time_ms, 999);
}
