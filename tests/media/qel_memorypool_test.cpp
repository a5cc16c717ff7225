// The frame memory pool: block sizes, reuse rules, trimming by age.
#include "core/qel_globals.h"
#include "media/qel_memorypool.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace {

// A fresh pool for each test (no other holder keeps one alive), the program
// clock at a known time.
class MemoryPool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(qel_memorypool::use_count(), 0) << "a reference leaked from an earlier test";
        qel_clock_ms = 0;
        pool = qel_memorypool::acquire();
    }
    void TearDown() override
    {
        qel_memorypool::release();
        qel_clock_ms = 0;
    }

    qel_memorypool* pool = nullptr;
};

TEST_F(MemoryPool, RoundsRequestsUpToWholePages)
{
    struct row { size_t asked, block; };
    for (row r : {row{1, 4096}, row{4096, 4096}, row{4097, 8192}, row{0, 4096}}) {
        void* a = pool->allocate(r.asked);
        ASSERT_NE(a, nullptr);
        pool->release(a);
        // Only a block of exactly that size comes back for a request of it.
        EXPECT_EQ(pool->allocate(r.block), a) << r.asked;
        pool->release(a);
        pool->trim(-1000);
    }
}

TEST_F(MemoryPool, FreshBlocksArePageAlignedWithEveryPageInMemory)
{
    // A worker copying a frame into a block must not meet the page faults of
    // fresh memory, and a pixel buffer can only be pinned on whole pages.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (size_t len : {size_t{1}, size_t{4096}, size_t{3 << 20}, size_t{8294400}}) {
        void* block = pool->allocate(len);
        ASSERT_NE(block, nullptr) << len;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4096, 0u) << len;
        const size_t bytes = (len + 4095) / 4096 * 4096;
        std::vector<unsigned char> resident((bytes + page - 1) / page);
        if (reinterpret_cast<uintptr_t>(block) % page == 0) {
            ASSERT_EQ(mincore(block, bytes, resident.data()), 0) << len;
            size_t missing = 0;
            for (unsigned char r : resident)
                missing += (r & 1) == 0;
            EXPECT_EQ(missing, 0u) << len;
        }
        pool->release(block);
    }
}

TEST_F(MemoryPool, ReusesOnlyBlocksAtMostTwiceTheNeed)
{
    void* big = pool->allocate(16384);
    pool->release(big);
    EXPECT_EQ(pool->allocate(8192), big);
    pool->release(big);
    EXPECT_EQ(pool->allocate(5000), big);
    pool->release(big);

    // 16384 is more than twice 4096: a new block, and the big one stays free.
    void* small = pool->allocate(4096);
    EXPECT_NE(small, big);
    EXPECT_EQ(pool->block_count(), 2u);
    EXPECT_EQ(pool->free_bytes(), 16384u);
    pool->release(small);
}

TEST_F(MemoryPool, DoesNotLookPastTheFirstTooLargeList)
{
    void* a = pool->allocate(20480);
    void* b = pool->allocate(9000);  // 12288, fits 8192 * 2 = 16384
    pool->release(a);
    // With only a 20480 block free, 8192 gets a fresh block.
    void* c = pool->allocate(8192);
    EXPECT_NE(c, a);
    pool->release(c);
    pool->release(b);
    // Now 8192 (exact) comes first in size order.
    EXPECT_EQ(pool->allocate(8192), c);
    pool->release(c);
}

TEST_F(MemoryPool, HandsOutTheLastReleasedBlockFirst)
{
    void* a = pool->allocate(4096);
    void* b = pool->allocate(4096);
    pool->release(a);
    pool->release(b);
    EXPECT_EQ(pool->allocate(4096), b);
    EXPECT_EQ(pool->allocate(4096), a);
    pool->release(a);
    pool->release(b);
}

TEST_F(MemoryPool, TrimsFreeBlocksByTheTimeTheyWereTakenFromTheSystem)
{
    qel_clock_ms = 6999;
    void* old_block = pool->allocate(4096);
    qel_clock_ms = 7000;
    void* young_block = pool->allocate(8192);
    void* handed_out = pool->allocate(12288);
    qel_clock_ms = 9999;
    pool->release(old_block);  // released recently, taken long ago
    pool->release(young_block);

    qel_clock_ms = 10000;
    pool->trim(3000);
    EXPECT_EQ(pool->block_count(), 2u);  // the young one and the handed-out one
    EXPECT_EQ(pool->free_bytes(), 8192u);
    EXPECT_EQ(pool->allocate(8192), young_block);
    pool->release(young_block);
    pool->release(handed_out);
}

// The pool's end frees every free block, also those whose taking time lies
// after the clock's present (a clock set back). Nothing in the plain build
// sees a block that is never freed; the leak check of the sanitizer build
// fails this test when one is.
TEST(MemoryPoolSingleton, TheLastReleaseFreesBlocksTakenAfterTheClocksPresent)
{
    ASSERT_EQ(qel_memorypool::use_count(), 0);
    {
        qel_poolref pool;
        qel_clock_ms = 5000;
        void* block = pool->allocate(4096);
        pool->release(block);
        qel_clock_ms = 0;
    }
    EXPECT_EQ(qel_memorypool::peek(), nullptr);
}

TEST_F(MemoryPool, ForeignAndNullAddressesDoNotCorruptThePool)
{
    pool->release(nullptr);
    EXPECT_EQ(pool->block_count(), 0u);

    int on_stack = 0;
    pool->release(&on_stack);
    // Filed with size 0: never handed out for a real request...
    void* a = pool->allocate(1);
    EXPECT_NE(a, static_cast<void*>(&on_stack));
    pool->release(a);
    // ...and forgotten (not freed) by the next trim.
    qel_clock_ms = 100000;
    pool->trim(0);
    EXPECT_EQ(pool->block_count(), 0u);
}

TEST(MemoryPoolSingleton, LastReleaseDestroysTheInstance)
{
    ASSERT_EQ(qel_memorypool::use_count(), 0);
    {
        qel_poolref outer;
        {
            qel_poolref inner;
            EXPECT_EQ(qel_memorypool::use_count(), 2);
            EXPECT_EQ(inner.get(), outer.get());
        }
        EXPECT_EQ(qel_memorypool::use_count(), 1);
        EXPECT_NE(qel_memorypool::peek(), nullptr);
    }
    EXPECT_EQ(qel_memorypool::peek(), nullptr);
    qel_memorypool::release();  // at 0: nothing
    EXPECT_EQ(qel_memorypool::use_count(), 0);
}

}
