/*
 * Checks a queue where log lines wait until a flush hands them, oldest first, to a writer
 * callback. Two bounds work together: how many lines may wait between flushes, and how many
 * entries may be written over the log's whole life, where the 1000th is a stop line. A
 * dropped-lines note counts as an entry too, so the cases look closely at the places where the
 * bounds meet. The last case pushes from several threads while the main one flushes.
 */
#include "core/qel_pending_log.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {
// Keeps the texts only; cases that look at level or time pass their own callback to flush.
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
    // Only the 1000th entry has level 1, so the stop line can have taken its level from nowhere
    // else.
    for (int i = 0; i < 1000; ++i)
        log.push({i == 999 ? 1ul : 3ul, "x", i});
    qel_pending_log::entry last;
    log.flush([&](const qel_pending_log::entry& e) { last = e; });
    EXPECT_EQ(last.level, 1ul);
    EXPECT_EQ(last.time_ms, 999);
}

TEST(PendingLog, WaitingLinesAreBoundedAndTheDropCountFollowsTheKeptLines)
{
    // No frame flushes while a modal dialog is open; a worker logging in a
    // loop meanwhile must not grow the queue.
    qel_pending_log by_default;
    push_lines(by_default, 0, 5000);
    EXPECT_EQ(by_default.size(), static_cast<size_t>(qel_pending_log::limit));

    qel_pending_log log(100);
    push_lines(log, 0, 250);
    EXPECT_EQ(log.size(), 100u);
    std::vector<qel_pending_log::entry> written;
    log.flush([&](const qel_pending_log::entry& e) { written.push_back(e); });
    ASSERT_EQ(written.size(), 101u);
    EXPECT_EQ(written[99].text, "line 99");
    EXPECT_EQ(written[100].text, "--- 150 log lines dropped: more than 100 waited for one frame");
    EXPECT_EQ(written[100].time_ms, 99);
    EXPECT_EQ(written[100].level, static_cast<unsigned long>(wxLOG_Message));

    // Counted once; the next frame writes only what came since.
    push_lines(log, 300, 2);
    EXPECT_EQ(flush(log), (std::vector<std::string>{"line 300", "line 301"}));
}

TEST(PendingLog, TheDropCountIsAnEntryTowardsTheLimit)
{
    struct row {
        int written_before;  // lines flushed earlier in the run
        int pushed;          // lines pushed before the next flush
        std::vector<std::string> tail;
    };
    const std::string stop = "--- last entry, stop logging after 1000 entries";
    const std::string note = "--- 5 log lines dropped: more than 100 waited for one frame";
    // Each row pushes 105 lines into room for 100, so 100 are kept and a note about 5 is due. 898
    // + 100 makes the note entry 999, 899 + 100 makes it entry 1000, and with 900 the last kept
    // line is itself entry 1000.
    const row table[] = {
        // The note is the 999th entry: written, the limit not yet reached.
        {898, 105, {"line 997", note}},
        // The note would be the 1000th: it becomes the stop line.
        {899, 105, {"line 998", stop}},
        // The stop came first: the note is not written.
        {900, 105, {"line 998", stop}},
    };
    for (const row& r : table) {
        qel_pending_log log(100);
        // Batches of 50 stay under the 100 that may wait, so no note uses up an entry before the
        // flush under test.
        for (int done = 0; done < r.written_before; done += 50) {
            push_lines(log, done, std::min(50, r.written_before - done));
            flush(log);
        }
        push_lines(log, r.written_before, r.pushed);
        std::vector<std::string> written = flush(log);
        ASSERT_GE(written.size(), 2u) << r.written_before;
        EXPECT_EQ(std::vector<std::string>(written.end() - 2, written.end()), r.tail) << r.written_before;
    }
}

TEST(PendingLog, WorkersPushWhileTheMainThreadFlushes)
{
    qel_pending_log log;
    // 4 times 200 is 800 lines, below the 1000 at which the stop line would replace one.
    constexpr int workers = 4;
    constexpr int per_worker = 200;
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&log, w] {
            for (int i = 0; i < per_worker; ++i)
                log.push({3, std::to_string(w) + " " + std::to_string(i), i});
        });
    }
    std::vector<int> next(workers, 0);
    bool in_order = true;
    int written = 0;
    // The first character is the worker's index, which holds while there are at most ten workers.
    // The time carries that worker's own counter, so order is checked within each worker and not
    // between them.
    auto write = [&](const qel_pending_log::entry& e) {
        const int w = e.text[0] - '0';
        in_order = in_order && e.time_ms == next[w];
        next[w] = static_cast<int>(e.time_ms) + 1;
        ++written;
    };
    // The join comes after this loop, so that flushes overlap with the pushes.
    while (written < workers * per_worker)
        log.flush(write);
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(written, workers * per_worker);
    EXPECT_EQ(log.size(), 0u);
}
