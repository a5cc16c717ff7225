// The single-producer single-consumer byte ring: set-up rules, the full and
// empty edges, wrap-around, and a producer and consumer racing each other.
#include "platform/qel_byte_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ByteRing, AcceptsOnlyPowerOfTwoBuffers)
{
    std::vector<unsigned char> storage(64);
    struct row { size_t size; bool ok; };
    for (row r : {row{1, true}, row{2, true}, row{64, true}, row{0, false}, row{3, false}, row{48, false}}) {
        qel_byte_ring ring;
        EXPECT_EQ(ring.init(storage.data(), r.size), r.ok) << r.size;
        // A refused ring holds nothing and takes nothing.
        EXPECT_EQ(ring.write_available(), r.ok ? r.size : 0u) << r.size;
        EXPECT_EQ(ring.write("x", 1), r.ok ? 1u : 0u) << r.size;
    }
    qel_byte_ring ring;
    EXPECT_FALSE(ring.init(nullptr, 16));
}

TEST(ByteRing, StopsAtFullAndAtEmpty)
{
    std::vector<unsigned char> storage(16);
    qel_byte_ring ring;
    ASSERT_TRUE(ring.init(storage.data(), storage.size()));
    EXPECT_EQ(ring.read_available(), 0u);
    unsigned char out[32] = {};
    EXPECT_EQ(ring.read(out, sizeof out), 0u);

    std::vector<unsigned char> in(20);
    std::iota(in.begin(), in.end(), 1);
    EXPECT_EQ(ring.write(in.data(), in.size()), 16u);  // only what fits
    EXPECT_EQ(ring.write_available(), 0u);
    EXPECT_EQ(ring.read_available(), 16u);
    EXPECT_EQ(ring.write(in.data(), 1), 0u);

    EXPECT_EQ(ring.read(out, 10), 10u);
    EXPECT_EQ(ring.write_available(), 10u);
    EXPECT_EQ(ring.read(out + 10, sizeof out - 10), 6u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], i + 1) << i;
    EXPECT_EQ(ring.read_available(), 0u);
}

TEST(ByteRing, KeepsByteOrderAcrossTheBufferEnd)
{
    std::vector<unsigned char> storage(8);
    qel_byte_ring ring;
    ASSERT_TRUE(ring.init(storage.data(), storage.size()));
    // Writes of 5 against an 8-byte buffer land at every offset in turn, so
    // most of them are split at the end.
    unsigned char next_in = 0, next_out = 0;
    for (int round = 0; round < 40; ++round) {
        unsigned char in[5];
        for (auto& b : in)
            b = next_in++;
        ASSERT_EQ(ring.write(in, 5), 5u) << round;
        unsigned char out[5] = {};
        ASSERT_EQ(ring.read(out, 5), 5u) << round;
        for (unsigned char b : out)
            ASSERT_EQ(b, next_out++) << round;
    }
}

TEST(ByteRing, FlushDiscardsWhatWasReadable)
{
    std::vector<unsigned char> storage(8);
    qel_byte_ring ring;
    ASSERT_TRUE(ring.init(storage.data(), storage.size()));
    ring.write("abcdef", 6);
    ring.flush();
    EXPECT_EQ(ring.read_available(), 0u);
    EXPECT_EQ(ring.write_available(), 8u);
    ring.write("gh", 2);
    char out[2];
    ASSERT_EQ(ring.read(out, 2), 2u);
    EXPECT_EQ(std::string(out, 2), "gh");
}

// A producer writes a counting byte stream in uneven pieces while a consumer
// reads it in other uneven pieces; every byte must come out once, in order.
// Run under ThreadSanitizer too, where a missing fence shows as a race.
TEST(ByteRing, ProducerAndConsumerOnTwoThreadsLoseNothing)
{
    std::vector<unsigned char> storage(256);
    qel_byte_ring ring;
    ASSERT_TRUE(ring.init(storage.data(), storage.size()));
    const uint64_t total = 4'000'000;

    std::thread producer([&] {
        unsigned char piece[97];
        uint64_t sent = 0;
        size_t step = 1;
        while (sent < total) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(step, total - sent));
            for (size_t i = 0; i < want; ++i)
                piece[i] = static_cast<unsigned char>((sent + i) * 31 + 7);
            size_t done = 0;
            while (done < want) {
                const size_t n = ring.write(piece + done, want - done);
                if (n == 0)
                    std::this_thread::yield();
                done += n;
            }
            sent += want;
            step = step % 97 + 1;
        }
    });

    uint64_t received = 0, wrong = 0;
    unsigned char piece[61];
    size_t step = 1;
    while (received < total) {
        const size_t n = ring.read(piece, step);
        if (n == 0)
            std::this_thread::yield();
        for (size_t i = 0; i < n; ++i)
            wrong += piece[i] != static_cast<unsigned char>((received + i) * 31 + 7);
        received += n;
        step = step % 61 + 1;
    }
    producer.join();
    EXPECT_EQ(received, total);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(ring.read_available(), 0u);
}

}  // namespace
