/*
 * Moves bytes through a buffer using two indices that only grow and are masked just when the
 * buffer is accessed. Reads and writes follow the same steps: load both indices, limit the count,
 * copy in up to two pieces, then publish the own index.
 */
#include "platform/qel_byte_ring.h"

#include <algorithm>
#include <cstring>

bool qel_byte_ring::init(void* buffer, size_t size)
{
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while 12 & 11 is 8.
    const bool usable = buffer && size > 0 && (size & (size - 1)) == 0;
    buffer_ = usable ? static_cast<unsigned char*>(buffer) : nullptr;
    size_ = usable ? size : 0;
    mask_ = usable ? size - 1 : 0;
    write_index_.store(0, std::memory_order_relaxed);
    read_index_.store(0, std::memory_order_relaxed);
    return usable;
}

size_t qel_byte_ring::write_available() const
{
    const size_t w = write_index_.load(std::memory_order_relaxed);
    const size_t r = read_index_.load(std::memory_order_acquire);
    return size_ - (w - r);
}

size_t qel_byte_ring::read_available() const
{
    const size_t w = write_index_.load(std::memory_order_acquire);
    const size_t r = read_index_.load(std::memory_order_relaxed);
    return w - r;
}

void qel_byte_ring::flush()
{
    // Bytes the producer publishes after this load stay readable.
    read_index_.store(write_index_.load(std::memory_order_acquire), std::memory_order_release);
}

size_t qel_byte_ring::write(const void* data, size_t count)
{
    const size_t w = write_index_.load(std::memory_order_relaxed);
    const size_t r = read_index_.load(std::memory_order_acquire);
    count = std::min(count, size_ - (w - r));
    // Also catches a ring that failed init: its size is 0, so the null buffer is never touched.
    if (count == 0)
        return 0;
    // At most two pieces: up to the buffer's end, then from its start.
    const size_t at = w & mask_;
    // With size 8, w at 14 and 5 bytes to write, at is 6: 2 bytes go to the end and 3 to the
    // start.
    const size_t first = std::min(count, size_ - at);
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::memcpy(buffer_ + at, bytes, first);
    std::memcpy(buffer_, bytes + first, count - first);
    write_index_.store(w + count, std::memory_order_release);
    return count;
}

size_t qel_byte_ring::read(void* data, size_t count)
{
    const size_t r = read_index_.load(std::memory_order_relaxed);
    const size_t w = write_index_.load(std::memory_order_acquire);
    count = std::min(count, w - r);
    if (count == 0)
        return 0;
    const size_t at = r & mask_;
    const size_t first = std::min(count, size_ - at);
    auto* bytes = static_cast<unsigned char*>(data);
    std::memcpy(bytes, buffer_ + at, first);
    std::memcpy(bytes + first, buffer_, count - first);
    // Published after the copies; sooner, the producer could overwrite bytes still being read.
    read_index_.store(r + count, std::memory_order_release);
    return count;
}
