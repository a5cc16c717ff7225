#include "media/qel_memorypool.h"

#include "core/qel_globals.h"

#include <cstdlib>

void* qel_memorypool::allocate(size_t len)
{
    const size_t need = (len + block_step - 1) / block_step * block_step;
    const size_t want = need == 0 ? block_step : need;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = free_lists.lower_bound(want); it != free_lists.end(); ++it) {
            if (it->second.empty())
                continue;
            // A much larger block would waste more than half of itself; a
            // fresh block is cheaper than that waste for the block's life.
            if (it->first > 2 * want)
                break;
            void* block = it->second.back();
            it->second.pop_back();
            return block;
        }
    }
    // Page-aligned, so that a block can also back a pixel buffer the driver
    // reads in place (pinned memory).
    void* block = std::aligned_alloc(block_step, want);
    if (!block)
        return nullptr;
    // Every page is written once here, on the allocating thread: fresh pages
    // from the system fault on their first write, and a worker that met those
    // faults while copying a frame took many times its usual time for it.
    for (size_t at = 0; at < want; at += block_step)
        static_cast<volatile char*>(block)[at] = 0;
    std::lock_guard<std::mutex> lock(mutex);
    block_sizes[block] = want;
    block_times[block] = qel_clock_ms;
    return block;
}

void qel_memorypool::release(void* block)
{
    if (!block)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    auto size = block_sizes.find(block);
    if (size == block_sizes.end())
        size = block_sizes.emplace(block, 0).first;
    free_lists[size->second].push_back(block);
}

void qel_memorypool::trim(int ms)
{
    std::lock_guard<std::mutex> lock(mutex);
    free_older_than(qel_clock_ms - ms);
}

void qel_memorypool::free_older_than(int threshold_ms, bool every_one)
{
    for (auto& [size, list] : free_lists) {
        std::vector<void*> kept;
        kept.reserve(list.size());
        for (void* block : list) {
            auto time = block_times.find(block);
            const int taken = time == block_times.end() ? threshold_ms - 1 : time->second;
            if (!every_one && taken >= threshold_ms) {
                kept.push_back(block);
                continue;
            }
            if (size != 0)
                std::free(block);
            block_sizes.erase(block);
            if (time != block_times.end())
                block_times.erase(time);
        }
        list.swap(kept);
    }
}

size_t qel_memorypool::block_count()
{
    std::lock_guard<std::mutex> lock(mutex);
    return block_sizes.size();
}

size_t qel_memorypool::free_bytes()
{
    std::lock_guard<std::mutex> lock(mutex);
    size_t bytes = 0;
    for (const auto& [size, list] : free_lists)
        bytes += size * list.size();
    return bytes;
}

qel_memorypool::~qel_memorypool()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Everything free at the end goes, however young, and whatever the clock
    // says: a clock set back (a new show's clock, a test's) would otherwise
    // keep blocks taken "later" than now, and with the pool gone no one
    // could free them.
    free_older_than(0, true);
}
