// A lock-free byte ring for exactly one producer thread and one consumer
// thread, over a power-of-two buffer the owner provides (and keeps alive).
//
// Threads:
// - write and write_available: the producer only.
// - read, read_available and flush: the consumer only.
// - init: before either side uses the ring (no other thread may touch it).
//
// Memory order: each side owns one running index and only reads the other's.
// The producer copies bytes in, then publishes its index with a release
// store; the consumer reads that index with an acquire load before it copies
// the bytes out, so it never sees a byte before it was written. The same pair
// runs the other way for the space the consumer gives back. The indices run
// freely and wrap at the size_t range; their difference is the fill level,
// because the buffer size is a power of two (and so divides 2^N).
#pragma once
#include <atomic>
#include <cstddef>

class qel_byte_ring {
public:
    qel_byte_ring() = default;
    qel_byte_ring(const qel_byte_ring&) = delete;
    qel_byte_ring& operator=(const qel_byte_ring&) = delete;

    // Uses `size` bytes at `buffer`, empty. False (and the ring unusable,
    // holding nothing) when size is not a power of two or buffer is null.
    bool init(void* buffer, size_t size);

    // Bytes that can be written now without overwriting unread ones.
    size_t write_available() const;
    // Bytes that can be read now.
    size_t read_available() const;
    // Discards everything readable now.
    void flush();
    // Copies at most `count` bytes in; returns how many were taken.
    size_t write(const void* data, size_t count);
    // Copies at most `count` bytes out; returns how many were given.
    size_t read(void* data, size_t count);

    size_t size() const { return size_; }

private:
    unsigned char* buffer_ = nullptr;
    size_t size_ = 0;
    size_t mask_ = 0;
    // Written by the producer, read by the consumer.
    std::atomic<size_t> write_index_{0};
    // Written by the consumer, read by the producer.
    std::atomic<size_t> read_index_{0};
};
