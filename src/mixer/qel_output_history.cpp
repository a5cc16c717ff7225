/*
 * Keeps a queue of held textures that grows on demand: lookup raises the depth, and later
 * next_target calls fill it by one texture each. The luminance average below shares no state with
 * it.
 */
#include "mixer/qel_output_history.h"

#include <algorithm>

qel_output_history::~qel_output_history()
{
    release_all();
}

void qel_output_history::release_all()
{
    for (unsigned& texture : entries_)
        if (pool_.release)
            pool_.release(texture);
    entries_.clear();
}

unsigned qel_output_history::next_target(int w, int h)
{
    if (depth_ == 0)
        return 0;
    if (w != w_ || h != h_) {
        // Past pictures of another size cannot take this one's copy.
        release_all();
        w_ = w;
        h_ = h;
    }
    // A failed take appends nothing, so 0 never enters the history.
    const unsigned texture = pool_.take_held ? pool_.take_held(w, h) : 0u;
    if (!texture)
        return 0;
    entries_.push_back(texture);
    // One in, at most one out: a depth raised by a request fills up over the
    // following frames.
    if (entries_.size() > depth_) {
        unsigned oldest = entries_.front();
        entries_.pop_front();
        if (pool_.release)
            pool_.release(oldest);
    }
    return entries_.back();
}

unsigned qel_output_history::lookup(int n, unsigned output, unsigned max_depth, bool* capped)
{
    if (capped)
        *capped = false;
    if (n >= 0)
        return output;
    // 1 - n without overflow for the most negative n.
    const unsigned long long wanted = 1ull + static_cast<unsigned long long>(-(static_cast<long long>(n)));
    // n = -3 wants 4: the newest picture and three before it.
    unsigned long long granted = wanted;
    if (granted > max_depth) {
        granted = max_depth;
        if (capped)
            *capped = true;
    }
    depth_ = std::max(depth_, static_cast<unsigned>(granted));
    if (entries_.empty())
        return output;
    // With 4 entries, n = -1 gives index 2; n = -9 gives -6, raised to 0, the oldest.
    const long long index = static_cast<long long>(entries_.size()) - 1 + n;
    return entries_[static_cast<size_t>(std::max(index, 0ll))];
}

float qel_luminance_average::add(float l, int length)
{
    const size_t kept = static_cast<size_t>(std::max(length, 1));
    values_.push_back(l);
    // With 10 values kept and length lowered to 4, this call leaves 9, the next 8.
    for (int i = 0; i < 2 && values_.size() > kept; ++i)
        values_.pop_front();
    float sum = 0.0f;
    for (float v : values_)
        sum += v;
    // The value just added stays, so the divisor is at least 1.
    return sum / static_cast<float>(values_.size());
}
