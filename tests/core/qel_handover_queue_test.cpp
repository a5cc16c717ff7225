/*
 * Checks a bounded queue that passes items from producer threads to a consumer. A push either
 * stores the item or refuses and counts it; the consumer drains what is waiting through a handler
 * and collects the refused count separately. The tests cover a full queue, pushes made from inside
 * the handler, a handler that throws, and several producers at once. Throughout, each accepted
 * item is handed over at most once and in order.
 */
#include "core/qel_handover_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
std::vector<int> drain_values(qel_handover_queue<std::unique_ptr<int>>& q)
{
    std::vector<int> out;
    q.drain([&](std::unique_ptr<int>& item) { out.push_back(*item); });
    return out;
}
}

TEST(HandoverQueue, AFullQueueDropsAndCountsUntilTheNextDrain)
{
    // Move-only items: a decoder hands over frames it owns.
    qel_handover_queue<std::unique_ptr<int>> q(3);
    std::vector<bool> accepted;
    for (int i = 0; i < 5; ++i)
        accepted.push_back(q.push(std::make_unique<int>(i)));
    EXPECT_EQ(accepted, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(q.waiting(), 3u);
    EXPECT_EQ(q.take_dropped(), 2u);
    EXPECT_EQ(q.take_dropped(), 0u);  // taking resets the count

    EXPECT_EQ(drain_values(q), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(q.waiting(), 0u);
    EXPECT_TRUE(drain_values(q).empty());

    // Drained, the queue takes a full capacity again.
    for (int i = 10; i < 14; ++i)
        q.push(std::make_unique<int>(i));
    // Four pushes meet a capacity of three, so 13 is the one refused.
    EXPECT_EQ(q.take_dropped(), 1u);
    EXPECT_EQ(drain_values(q), (std::vector<int>{10, 11, 12}));
}

TEST(HandoverQueue, OneDrainHandsOnlyWhatWasWaitingWhenItBegan)
{
    qel_handover_queue<int> q(8);
    q.push(1);
    q.push(2);
    std::vector<int> seen;
    // Handling an item may queue more (a reply, a retry): those wait.
    const size_t handed = q.drain([&](int& v) {
        seen.push_back(v);
        q.push(v * 10);
    });
    EXPECT_EQ(handed, 2u);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(q.waiting(), 2u);
    seen.clear();
    q.drain([&](int& v) { seen.push_back(v); });
    EXPECT_EQ(seen, (std::vector<int>{10, 20}));
}

TEST(HandoverQueue, AThrowingHandlerLosesItsItemOnlyAndTheRestComeFirstNextTime)
{
    qel_handover_queue<int> q(8);
    for (int i = 1; i <= 4; ++i)
        q.push(i);
    std::vector<int> seen;
    EXPECT_THROW(q.drain([&](int& v) {
        if (v == 2)
            throw std::runtime_error("bad packet");
        seen.push_back(v);
    }),
                 std::runtime_error);
    // Item 1 was handled and 2 was lost with the throw, which leaves 3 and 4.
    EXPECT_EQ(q.waiting(), 2u);
    q.push(5);  // pushed after the throw: behind the two left over
    // Draining twice makes the result independent of whether the leftovers and item 5 come out in
    // one drain or in two.
    q.drain([&](int& v) { seen.push_back(v); });
    q.drain([&](int& v) { seen.push_back(v); });
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(q.waiting(), 0u);
}

TEST(HandoverQueue, ManyProducersKeepTheirOrderAndEveryItemIsHandedOrCounted)
{
    struct item {
        int producer;
        int seq;
    };
    constexpr int producers = 6;
    constexpr int per_producer = 20000;
    // Small enough that producers outrun the consumer and some items drop.
    qel_handover_queue<item> q(64);

    std::atomic<int> refused{0};
    std::atomic<int> running{producers};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int s = 0; s < per_producer; ++s) {
                if (!q.push({p, s}))
                    refused.fetch_add(1);
            }
            // Counted down after the producer's last push, so a zero seen by the consumer means
            // that no more items can arrive.
            running.fetch_sub(1);
        });
    }

    std::vector<int> last(producers, -1);
    size_t handed = 0;
    size_t dropped = 0;
    bool in_order = true;
    auto consume = [&](item& it) {
        // Gaps are allowed, since items may be refused, but a number that repeats or goes back is
        // an error. Starting at -1 lets sequence 0 pass.
        if (it.seq <= last[it.producer])
            in_order = false;
        last[it.producer] = it.seq;
        ++handed;
    };
    while (running.load() > 0) {
        q.drain(consume);
        dropped += q.take_dropped();
    }
    for (auto& t : threads)
        t.join();
    // Picks up items pushed between the loop's last drain and the end of the last producer.
    q.drain(consume);
    dropped += q.take_dropped();

    EXPECT_TRUE(in_order);
    EXPECT_EQ(dropped, static_cast<size_t>(refused.load()));
    // 6 * 20000 = 120000 pushes, and each must turn up either as handed over or as dropped.
    EXPECT_EQ(handed + dropped, static_cast<size_t>(producers) * per_producer);
    EXPECT_GT(handed, 0u);
    EXPECT_EQ(q.waiting(), 0u);
}
