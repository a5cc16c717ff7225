/*
 * Checks that GL work handed in from any thread runs on the main thread only. A task given on the
 * main thread runs inside the call, while one given on a worker waits until the main thread drains
 * the queue, in the order it came. Failures and refused tasks show up as log lines, which the
 * fixture captures by making its own log target active for the length of a test. Which thread
 * counts as the main one is a shared record that the last test changes and must put back.
 */
#include "support/qel_test_log.h"
#include "core/qel_gl.h"
#include "core/qel_gl_task_queue.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {
class GLTaskQueue : public ::testing::Test {
protected:
    void SetUp() override { previous_ = wxLog::SetActiveTarget(&log_); }
    void TearDown() override { wxLog::SetActiveTarget(previous_); }

    // Runs f on a worker thread and waits for it.
    template <class F>
    static void on_worker(F&& f)
    {
        // Joining before returning means the worker's writes to captured locals are complete and
        // visible to the test, so these need no lock.
        std::thread worker(std::forward<F>(f));
        worker.join();
    }

    qel_capture_log log_;
    wxLog* previous_ = nullptr;
};
}

TEST_F(GLTaskQueue, OnTheMainThreadATaskRunsAtOnce)
{
    qel_gl_task_queue tasks;
    bool ran = false;
    EXPECT_TRUE(tasks.run_or_queue([&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(tasks.waiting(), 0u);
    EXPECT_EQ(tasks.drain(), 0u);
    // Running a task opens a context scope around it; a nesting count other than zero would mean
    // that scope was left open.
    EXPECT_EQ(qel_gl_nesting(), 0);  // the context scope was closed
}

TEST_F(GLTaskQueue, AWorkersTasksRunOnlyAtTheDrainOnTheMainThreadInOrder)
{
    qel_gl_task_queue tasks;
    const std::thread::id main_id = std::this_thread::get_id();
    std::vector<int> ran;
    std::vector<bool> on_main;
    bool accepted = true;
    on_worker([&] {
        for (int i = 0; i < 3; ++i) {
            // The call stands before the && so that every task is offered, even after a refusal.
            // The index is captured by value because the loop variable is gone by the time of the
            // drain.
            accepted = tasks.run_or_queue([&, i] {
                ran.push_back(i);
                on_main.push_back(std::this_thread::get_id() == main_id);
            }) && accepted;
        }
    });
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(tasks.waiting(), 3u);

    EXPECT_EQ(tasks.drain(), 3u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(on_main, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(qel_gl_nesting(), 0);
    EXPECT_EQ(tasks.drain(), 0u);
    EXPECT_TRUE(log_.lines.empty());
}

TEST_F(GLTaskQueue, AThrowingTaskIsLoggedAndTheOthersStillRun)
{
    qel_gl_task_queue tasks;
    std::vector<int> ran;
    on_worker([&] {
        tasks.run_or_queue([&] { ran.push_back(1); });
        tasks.run_or_queue([] { throw std::runtime_error("texture gone"); });
        tasks.run_or_queue([] { throw 7; });
        tasks.run_or_queue([&] { ran.push_back(4); });
    });
    // The count covers tasks taken off the queue, including the two that threw.
    EXPECT_EQ(tasks.drain(), 4u);
    // At once on the main thread, too: the caller does not see the throw.
    EXPECT_TRUE(tasks.run_or_queue([] { throw std::runtime_error("no context"); }));
    tasks.run_or_queue([&] { ran.push_back(5); });

    EXPECT_EQ(ran, (std::vector<int>{1, 4, 5}));
    // Only exceptions derived from std::exception have a text to add; the thrown 7 gives the bare
    // message.
    EXPECT_EQ(log_.lines, (std::vector<std::string>{"GL task failed: texture gone", "GL task failed",
                                                     "GL task failed: no context"}));
    EXPECT_EQ(qel_gl_nesting(), 0);
}

TEST_F(GLTaskQueue, AFullQueueRefusesTheTaskAndTheDrainLogsHowManyWereDropped)
{
    // With room for two, five offers give two accepted and three refused, and the drain reports
    // those three in a single line.
    qel_gl_task_queue tasks(2);
    int ran = 0;
    std::vector<bool> accepted;
    on_worker([&] {
        for (int i = 0; i < 5; ++i)
            accepted.push_back(tasks.run_or_queue([&] { ++ran; }));
    });
    EXPECT_EQ(accepted, (std::vector<bool>{true, true, false, false, false}));
    EXPECT_EQ(tasks.drain(), 2u);
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(log_.lines, std::vector<std::string>{"GL task queue full: 3 tasks dropped"});
    log_.lines.clear();
    tasks.drain();
    EXPECT_TRUE(log_.lines.empty());  // reported once
}

namespace {
int assert_count = 0;
void count_assert(const wxString&, int, const wxString&, const wxString&, const wxString&)
{
    ++assert_count;
}
}

TEST_F(GLTaskQueue, AWorkerCannotDrain)
{
    qel_gl_task_queue tasks;
    bool ran = false;
    // Starts at 1 so that the 0 expected below proves the refused drain returned it.
    size_t drained = 1;
    auto previous = wxSetAssertHandler(count_assert);
    assert_count = 0;
    on_worker([&] {
        tasks.run_or_queue([&] { ran = true; });
        drained = tasks.drain();
    });
    wxSetAssertHandler(previous);
    EXPECT_EQ(drained, 0u);
    EXPECT_FALSE(ran);
    EXPECT_EQ(assert_count, 1);
    // The refused drain left the task in the queue, so the main thread can still run it.
    EXPECT_EQ(tasks.drain(), 1u);
    EXPECT_TRUE(ran);
}

TEST_F(GLTaskQueue, TheQueueAndTheContextFollowTheRecordedMainThread)
{
    // Start-up may run on a thread other than the one that loaded the
    // program; both the context owner and the queue must then ask the same
    // record.
    qel_gl_task_queue tasks;
    bool ran = false;
    auto previous = wxSetAssertHandler(count_assert);
    assert_count = 0;
    // From here on the worker is the recorded main thread, although it has already ended, so the
    // test's own thread is treated as a worker.
    on_worker([] { qel_record_main_thread(); });
    const bool made_current = qel_gl_make_current();
    const bool accepted = tasks.run_or_queue([&] { ran = true; });
    // Copied before the drain, which sets ran as well and would hide whether the task ran too
    // early.
    const bool ran_at_once = ran;
    qel_record_main_thread();  // back to the test's thread
    const size_t drained = tasks.drain();
    wxSetAssertHandler(previous);

    EXPECT_FALSE(made_current);
    EXPECT_EQ(assert_count, 1);
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(ran_at_once);
    EXPECT_EQ(drained, 1u);
    EXPECT_TRUE(ran);
}
